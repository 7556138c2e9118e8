/*
 * Turns starting with the desktop session on and off through an XDG autostart desktop entry.
 * entryPath places the entry under the generic config location, and isEnabled only checks that the
 * file exists. enable creates the folder and writes the whole entry text at once through
 * QSaveFile. disable deletes it, and both report failures through the optional error string.
 */
#include "shell/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace rc::shell {

namespace {

// A path as one argument of a desktop entry's Exec line: quoted, with the characters the entry format
// reserves escaped, and "%" doubled (field codes).
QString execArgument(const QString& path)
{
    // Each reserved character gets a backslash, e.g. /opt/a$b becomes /opt/a\$b; the step below
    // turns that into /opt/a\\$b in the file.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // Doubling "%" keeps it from being read as a field code such as %f.
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    // The entry format reads "\\" as one backslash in a string value: each one written is doubled again.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString Autostart::entryPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/") + fileName());
}

bool Autostart::isEnabled()
{
    return QFileInfo::exists(entryPath());
}

QByteArray Autostart::entryText(const QString& programPath)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Центр управления \"Магистраль-N4\"\n"
                                  "Comment=Работа с оптическими кольцами\n"
                                  "Exec=%1\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(execArgument(QFileInfo(programPath).absoluteFilePath()));
    return text.toUtf8();
}

bool Autostart::enable(const QString& programPath, QString* error)
{
    const QString path = entryPath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("Не удалось создать папку %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    // QSaveFile replaces the entry only on commit, so a failed write leaves any earlier entry as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(programPath)) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("Не удалось записать %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool Autostart::disable(QString* error)
{
    const QString path = entryPath();
    // A missing entry already counts as disabled and succeeds.
    if (!QFileInfo::exists(path) || QFile::remove(path))
        return true;
    if (error)
        *error = QStringLiteral("Не удалось удалить %1").arg(path);
    return false;
}

} // namespace rc::shell
