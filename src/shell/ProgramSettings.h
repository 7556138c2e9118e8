#pragma once

#include <QColor>
#include <QObject>

namespace rc::shell {

// The control centre's own settings, kept per user under the settings key "N4Shell"
// (QSettings: organisation "N4Shell", no application name). The two colours are stored as
// integers in the form 0x00BBGGRR, so values written by other installations read the same.
class ProgramSettings : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 defaultShapeRed = 0x00FF00FF;   // fuchsia
    static constexpr quint32 defaultShapeGreen = 0x0000FF00; // lime
    static constexpr const char* keyName = "N4Shell";

    explicit ProgramSettings(QObject* parent = nullptr);

    // Colour of "- матрица не создана; порты не назначены".
    QColor shapeRed() const { return fromStored(m_shapeRed); }
    // Colour of "- матрица создана, но не прописана; порты назначены".
    QColor shapeGreen() const { return fromStored(m_shapeGreen); }
    void setShapeRed(const QColor& color);
    void setShapeGreen(const QColor& color);

    // Reads the stored values; a missing or unreadable value keeps its default.
    void load();
    // Writes both values back (the key is created when missing).
    void save() const;

    // The least time between two polling rounds of one ring, the value "PollInterval" in seconds (a decimal
    // number from 0 to 86400; 0 = back to back). Missing or unreadable: the default of one second.
    static constexpr qint64 defaultPollIntervalMs = 1000;
    static qint64 pollIntervalMs();
    static void setPollIntervalMs(qint64 ms);

    static QColor fromStored(quint32 value);
    static quint32 toStored(const QColor& color);

signals:
    void changed();

private:
    quint32 m_shapeRed = defaultShapeRed;
    quint32 m_shapeGreen = defaultShapeGreen;
};

} // namespace rc::shell
