#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace rc::db {

// Chooses the data folder that holds the database: the folder given by "--data DIR" (or
// "--data=DIR") on the command line; without it "Data" beside the program when that can be
// created and written and the program is not installed under /usr, otherwise "ringcenter/Data" under the
// user's XDG data folder
// ($XDG_DATA_HOME, usually ~/.local/share). The chosen folder is created when missing, for its
// owner alone.
// Every program and test of the project takes its data folder through this class.
class DataFolder
{
public:
    // The value of "--data", if given. arguments[0] is the program and is skipped. A "--data"
    // without a value gives an empty string.
    static std::optional<QString> optionValue(const QStringList& arguments);

    // Resolves and creates the folder; returns its absolute path, or an empty string with
    // *error set when it cannot be created or "--data" has no value.
    static QString resolve(const QStringList& arguments, QString* error = nullptr);
    // The same with QCoreApplication::arguments().
    static QString resolve(QString* error = nullptr);

    // Creates `path` (and its parents) unless it exists; the folder itself is made for its owner
    // alone (0700). False when it cannot be created.
    static bool create(const QString& path);

    // A folder of programs installed with the system's packages (/usr/...): the data folder is
    // never made beside such a program, even when it may write there (as root).
    static bool isSystemFolder(const QString& programFolder);

    static QString besideProgram(); // <program folder>/Data
    static QString userFolder();    // <XDG data>/ringcenter/Data
};

} // namespace rc::db
