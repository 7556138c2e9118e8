/*
 * Chooses and creates the folder that holds the program's data. resolve() tries three places in
 * order: the --data option, a Data folder beside the executable unless that program folder lies
 * under /usr/, and ringcenter/Data in the user's generic data location. A candidate is accepted
 * only if it can be created and is writable. When resolve() fails it returns an empty string and
 * passes a message through the optional error pointer.
 */
#include "db/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace rc::db {

namespace {

const QString dataOption = QStringLiteral("--data");

// create() also reports success for an existing folder, so the folder's type and writability are
// checked separately here.
bool makeWritableFolder(const QString& path)
{
    if (!DataFolder::create(path))
        return false;
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

} // namespace

bool DataFolder::isSystemFolder(const QString& programFolder)
{
    // The path is cleaned first, so "/usr//bin/" becomes "/usr/bin" and matches, while "/usr"
    // alone does not start with "/usr/".
    return QDir::cleanPath(programFolder).startsWith(QStringLiteral("/usr/"));
}

bool DataFolder::create(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true; // an existing folder keeps its permissions
    const QString parent = QFileInfo(path).absolutePath();
    // mkpath creates any missing parents with default permissions; only the final folder gets the
    // owner-only mode.
    if (!QDir().mkpath(parent))
        return false;
    // The folder holds the users' password hashes: the owner's alone.
    return QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(path).isDir();
}

std::optional<QString> DataFolder::optionValue(const QStringList& arguments)
{
    std::optional<QString> value;
    // Index 0 is the program name. A later occurrence overrides an earlier one, so "--data a
    // --data=b" gives "b".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == dataOption) {
            // A trailing "--data" with nothing after it yields an empty value, which resolve()
            // rejects.
            value = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
            ++i;
        } else if (arg.startsWith(dataOption + QLatin1Char('='))) {
            value = arg.mid(dataOption.size() + 1);
        }
    }
    return value;
}

QString DataFolder::besideProgram()
{
    const QString programDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(programDir).filePath(QStringLiteral("Data"));
}

QString DataFolder::userFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("ringcenter/Data"));
}

QString DataFolder::resolve(const QStringList& arguments, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return QString();
    };
    if (const auto given = optionValue(arguments)) {
        if (given->isEmpty())
            return fail(QStringLiteral("the option --data needs a folder"));
        // A relative path is resolved against the current directory.
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(*given));
        if (!makeWritableFolder(path))
            return fail(QStringLiteral("cannot create or write the data folder %1").arg(path));
        return path;
    }
    const QString beside = QDir::cleanPath(besideProgram());
    // The path tested is the parent of Data, that is the program folder itself.
    if (!isSystemFolder(QFileInfo(beside).absolutePath()) && makeWritableFolder(beside))
        return beside;
    const QString user = QDir::cleanPath(userFolder());
    if (makeWritableFolder(user))
        return user;
    return fail(QStringLiteral("cannot create or write the data folder %1 nor %2").arg(beside, user));
}

QString DataFolder::resolve(QString* error)
{
    return resolve(QCoreApplication::arguments(), error);
}

} // namespace rc::db
