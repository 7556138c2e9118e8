/*
 * Holds the two shape colours in memory and reads or writes them, together with the poll interval,
 * under the per-user native settings key. Colours pass through toStored() and fromStored(), which
 * put red in the low byte and blue in the third byte. load() and the setters emit changed() only
 * when a stored value really differs. The poll interval is not cached: each call opens the key
 * afresh.
 */
#include "shell/ProgramSettings.h"

#include <QSettings>

namespace rc::shell {

namespace {

QSettings openKey()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(ProgramSettings::keyName));
}

quint32 readColor(const QSettings& key, const QString& name, quint32 fallback)
{
    // A missing name returns the caller's value, so load() leaves that colour as it was.
    if (!key.contains(name))
        return fallback;
    bool ok = false;
    const qlonglong value = key.value(name).toLongLong(&ok);
    // Only 0..0x00FFFFFF is accepted; for example a stored -1 or 0x01000000 falls back, as does
    // text that is not a number.
    if (!ok || value < 0 || value > 0x00FFFFFF)
        return fallback;
    return static_cast<quint32>(value);
}

} // namespace

ProgramSettings::ProgramSettings(QObject* parent)
    : QObject(parent)
{}

void ProgramSettings::setShapeRed(const QColor& color)
{
    const quint32 stored = toStored(color);
    if (stored == m_shapeRed)
        return;
    m_shapeRed = stored;
    emit changed();
}

void ProgramSettings::setShapeGreen(const QColor& color)
{
    const quint32 stored = toStored(color);
    if (stored == m_shapeGreen)
        return;
    m_shapeGreen = stored;
    emit changed();
}

void ProgramSettings::load()
{
    const QSettings key = openKey();
    const quint32 red = readColor(key, QStringLiteral("ShapeRed"), m_shapeRed);
    const quint32 green = readColor(key, QStringLiteral("ShapeGreen"), m_shapeGreen);
    // Both colours are assigned before a single changed() emission, and there is no emission at
    // all when neither differed.
    if (red == m_shapeRed && green == m_shapeGreen)
        return;
    m_shapeRed = red;
    m_shapeGreen = green;
    emit changed();
}

void ProgramSettings::save() const
{
    QSettings key = openKey();
    key.setValue(QStringLiteral("ShapeRed"), static_cast<qlonglong>(m_shapeRed));
    key.setValue(QStringLiteral("ShapeGreen"), static_cast<qlonglong>(m_shapeGreen));
    key.sync();
}

qint64 ProgramSettings::pollIntervalMs()
{
    const QSettings key = openKey();
    bool ok = false;
    const double seconds = key.value(QStringLiteral("PollInterval")).toDouble(&ok);
    // The negated comparison also rejects NaN. Example: a stored 2.5 gives 2500 ms, and 90000
    // falls back to 1000 ms.
    if (!ok || !(seconds >= 0) || seconds > 86400)
        return defaultPollIntervalMs;
    return qRound64(seconds * 1000);
}

void ProgramSettings::setPollIntervalMs(qint64 ms)
{
    QSettings key = openKey();
    // Negative values are written as 0; 1500 ms is written as 1.5 seconds.
    key.setValue(QStringLiteral("PollInterval"), double(qMax<qint64>(0, ms)) / 1000);
    key.sync();
}

QColor ProgramSettings::fromStored(quint32 value)
{
    // Example: 0x0000FF00 gives red 0, green 255, blue 0.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

quint32 ProgramSettings::toStored(const QColor& color)
{
    const QColor rgb = color.toRgb();
    // The colour is converted to RGB first, so colours given in other colour specs are packed by
    // their RGB components.
    return static_cast<quint32>(rgb.red()) | (static_cast<quint32>(rgb.green()) << 8) |
           (static_cast<quint32>(rgb.blue()) << 16);
}

} // namespace rc::shell
