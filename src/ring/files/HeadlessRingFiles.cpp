/*
 * Runs the ring file's save and load from the command line. Each opens the database in the data
 * folder under its own connection name. Each does the work through RingFile and RingImporter,
 * writes journal entries, reports on standard error and returns an ExitCode. Exceptions are caught
 * per stage, so the same exception type maps to different codes depending on whether the file or
 * the database failed.
 */
#include "ring/files/HeadlessRingFiles.h"

#include "db/Database.h"
#include "db/SqlUtil.h"
#include "ring/files/RingFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>

namespace rc::files {

namespace {

// Each message gets the program prefix, and Qt::endl flushes it at once.
void say(const QString& text)
{
    QTextStream err(stderr);
    err << "ringcenter: " << text << Qt::endl;
}

// Journal of the operator actions, for no user: the program runs without a login here.
constexpr int ringsOption = 70; // "Работа с оптическими кольцами"

} // namespace

QString HeadlessRingFiles::workFolder(const QString& dataFolder, const QString& name)
{
    // Example: data folder ".../Data" with name "Loop" gives ".../Loop". mkpath also succeeds when
    // the folder exists. When there is no parent or the folder cannot be made, the data folder is
    // returned.
    QDir dir(dataFolder);
    if (dir.cdUp()) {
        const QString folder = dir.absoluteFilePath(name);
        if (QDir().mkpath(folder))
            return folder;
    }
    return dataFolder;
}

int HeadlessRingFiles::saveRing(const QString& dataFolder, const QString& ringName, const QString& file)
{
    try {
        // Opening can throw DbError, which the last catch turns into DatabaseFailed.
        rc::db::Database database(dataFolder, QStringLiteral("HeadlessRingFile"));
        QSqlQuery ring = rc::db::execOrThrow(
            database.database(), QStringLiteral("select kod from namering where visible=true and name=?"),
            {ringName});
        if (!ring.next()) {
            say(QStringLiteral("no live ring is named \"%1\"").arg(ringName));
            return NoSuchRing;
        }
        const int kod = ring.value(0).toInt();
        // Ends the active select before the same connection is used for the export and the
        // journal.
        ring.finish();
        const QByteArray bytes = RingFile::write(database.database(), kod);
        // Any FileRefused from here on is reported as FileFailed. The journal entry is written
        // only after the file has been.
        writeFileBytes(file, bytes);
        database.journal().write(ringsOption, 0, 0, kod, QStringLiteral("Сохранение кольцо в файл"));
        say(QStringLiteral("ring \"%1\" saved to %2").arg(ringName, QFileInfo(file).absoluteFilePath()));
        return Done;
    } catch (const rc::files::FileRefused& e) {
        say(e.message());
        return FileFailed;
    } catch (const rc::db::DbError& e) {
        say(e.message());
        return DatabaseFailed;
    }
}

int HeadlessRingFiles::loadRing(const QString& dataFolder, const QString& file, const QString& ringName)
{
    ConfigFileContents contents;
    try {
        const QByteArray bytes = readFileBytes(file);
        contents = RingFile::read(bytes, QFileInfo(file).fileName());
    } catch (const rc::files::FileRefused& e) {
        say(e.message());
        // The same exception means a rejected file when the file exists, and a file that could not
        // be read when it does not.
        return QFileInfo::exists(file) ? FileRefused : FileFailed;
    }
    // The name is taken from --ring-name, then from the name inside the file, then from the file
    // name. Example: "backup.2.n4lp" with neither gives "backup.2".
    QString name = ringName.trimmed();
    if (name.isEmpty())
        name = RingFile::ringName(contents);
    if (name.isEmpty())
        name = QFileInfo(file).completeBaseName();
    try {
        rc::db::Database database(dataFolder, QStringLiteral("HeadlessRingFile"));
        // Checked here only to add the --ring-name hint. apply checks again inside its
        // transaction, and its FileRefused is also reported as NameTaken.
        if (rc::db::execOrThrow(database.database(),
                                QStringLiteral("select kod from namering where visible=true and name=?"),
                                {name})
                .next()) {
            say(RingImporter::nameTakenMessage(name) +
                QStringLiteral(" Give another name with --ring-name."));
            return NameTaken;
        }
        const RingImportResult result = RingImporter::apply(database.database(), contents, name);
        // Both journal entries name the new ring's code and are written only after apply has
        // committed.
        database.journal().write(ringsOption, 0, 0, result.ring, QStringLiteral("Создание кольца из файла"));
        database.journal().write(ringsOption, 0, 0, result.ring,
                                 QStringLiteral("Добавление нового оптического кольца:") + name);
        for (const QString& notice : result.notices)
            say(notice);
        say(QStringLiteral("ring \"%1\" created from %2: %3 half-sets, %4 links, %5 link-setup rows")
                .arg(name, QFileInfo(file).absoluteFilePath())
                .arg(result.halfSets)
                .arg(result.links)
                .arg(result.linkSetupRows));
        return Done;
    } catch (const rc::files::FileRefused& e) {
        say(e.message());
        return NameTaken;
    } catch (const rc::db::DbError& e) {
        say(e.message());
        return DatabaseFailed;
    }
}

} // namespace rc::files
