#pragma once

#include <QString>
#include <QStringList>

namespace rc::files {

// "ringcenter --data DIR --save-ring NAME FILE" and "--load-ring FILE [--ring-name NAME]": the ring
// file's export and import without a display, for scheduled backups. They do what the frame's
// "Сохранить кольцо в файл" and "Создать кольцо из файла" do (journal included, for no user) and write
// their messages to standard error. The data folder may be in use by a running control centre.
class HeadlessRingFiles
{
public:
    enum ExitCode
    {
        Done = 0,
        DatabaseFailed = 1, // the database cannot be opened, or failed (nothing imported)
        WrongArguments = 2,
        NoSuchRing = 3,  // --save-ring: no live ring has the name
        FileFailed = 4,  // the file cannot be read or written
        FileRefused = 5, // --load-ring: not a ring file, damaged or cut short
        NameTaken = 6,   // --load-ring: a live ring has the name (give another with --ring-name)
    };

    // The folder beside the data folder that the file dialogs start in ("Loop", "Device", ...),
    // created when missing; the data folder itself when it cannot be.
    static QString workFolder(const QString& dataFolder, const QString& name);

    static int saveRing(const QString& dataFolder, const QString& ringName, const QString& file);
    static int loadRing(const QString& dataFolder, const QString& file, const QString& ringName = {});
};

} // namespace rc::files
