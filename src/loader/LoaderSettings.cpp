/*
 * Finds, reads and writes the loader's stored settings. The name-list ini file goes beside the
 * program when that folder may be written, otherwise into the user's configuration folder. The
 * chosen file list and the active tab are kept in a QSettings the caller passes in. loadNameLists
 * starts from the built-in defaults: each ini section that has keys replaces its whole list, and
 * each empty section is filled with the defaults. The ini is then synced, so a first run creates
 * the file.
 */
#include "loader/LoaderSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace loader {

namespace {

const QString kFileListGroup = QStringLiteral("FileList");
const QString kFileKey = QStringLiteral("File");
const QString kActiveTabKey = QStringLiteral("ActivePage");

// An existing ini file's own write permission decides. Otherwise a temporary probe file is created
// in the folder and removed again when the probe goes out of scope.
bool folderWritable(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    const QFileInfo existing(QDir(folder).filePath(kNameListsFile));
    if (existing.exists())
        return existing.isWritable();
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("VLNLoader-XXXXXX.tmp")));
    return probe.open();
}

// A value holding commas comes back from an ini file as a list when it was written without quotes.
QString text(const QVariant& v)
{
    // Joining the split list back with commas restores a single name, so a name containing commas
    // survives the round trip.
    return v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(','))
                                                       : v.toString();
}

void loadSection(QSettings& ini, const QString& section, QMap<int, QString>& names)
{
    ini.beginGroup(section);
    const QStringList keys = ini.childKeys();
    // An empty or missing section keeps the default names and writes them out, so the user gets a
    // file to edit.
    if (keys.isEmpty()) {
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            ini.setValue(QString::number(it.key()), it.value());
    } else {
        // A present section replaces the list completely: a section holding only "3=X" leaves just
        // type 3, and keys that are not integers are dropped.
        QMap<int, QString> read;
        for (const QString& key : keys) {
            bool ok = false;
            const int number = key.toInt(&ok);
            if (ok)
                read.insert(number, text(ini.value(key)));
        }
        names = read;
    }
    ini.endGroup();
}

} // namespace

NameListsLocation nameListsLocation(const QString& programFolder)
{
    // A program installed with the system's packages writes nothing beside itself, even as root.
    const bool systemFolder = QDir::cleanPath(programFolder).startsWith(QStringLiteral("/usr/"));
    // Paths under /usr/ never get the ini beside the program, even when that folder could be
    // written.
    if (!systemFolder && folderWritable(programFolder))
        return {QDir(programFolder).filePath(kNameListsFile), true};
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString folder = QDir(config).filePath(QStringLiteral("VLNLoader"));
    // The folder is created so the later sync can write the file; a failed mkpath is not reported
    // here.
    QDir().mkpath(folder);
    return {QDir(folder).filePath(kNameListsFile), false};
}

NameLists loadNameLists(const QString& iniPath)
{
    NameLists names = NameLists::defaults();
    QSettings ini(iniPath, QSettings::IniFormat);
    loadSection(ini, QStringLiteral("Devices"), names.devices);
    loadSection(ini, QStringLiteral("Firmwares"), names.firmwares);
    loadSection(ini, QStringLiteral("Boards"), names.boards);
    ini.sync();
    return names;
}

QStringList readChosenFiles(QSettings& settings)
{
    QStringList files;
    settings.beginGroup(kFileListGroup);
    // Reading stops at the first missing index, so entries after a gap (File0, File2) are not
    // read.
    for (int i = 0;; ++i) {
        const QString key = kFileKey + QString::number(i);
        if (!settings.contains(key))
            break;
        files.append(settings.value(key).toString());
    }
    settings.endGroup();
    return files;
}

void writeChosenFiles(QSettings& settings, const QStringList& files)
{
    // Clearing the group first drops old entries past the new count: five stored files rewritten
    // as three would otherwise leave File3 and File4 to be read back.
    settings.remove(kFileListGroup);
    settings.beginGroup(kFileListGroup);
    for (int i = 0; i < files.size(); ++i)
        settings.setValue(kFileKey + QString::number(i), files[i]);
    settings.endGroup();
    settings.sync();
}

int readActiveTab(QSettings& settings)
{
    // A missing or non-numeric value gives tab 0.
    return settings.value(kActiveTabKey, 0).toInt();
}

void writeActiveTab(QSettings& settings, int index)
{
    settings.setValue(kActiveTabKey, index);
}

StartMode startModeFor(const QStringList& arguments)
{
    // Only an exact single "-p" selects password change; "-p" together with any other argument
    // runs the loader.
    return arguments == QStringList{QStringLiteral("-p")} ? StartMode::ChangePassword : StartMode::Loader;
}

} // namespace loader
