#pragma once

#include "loader/NameLists.h"

#include <QString>
#include <QStringList>

class QSettings;

namespace loader {

inline const QString kNameListsFile = QStringLiteral("VLNLoader.ini");

// Where "VLNLoader.ini" lives: beside the program when that folder can be written, otherwise in the
// user's configuration folder.
struct NameListsLocation
{
    QString path;
    bool besideProgram = true;
};

NameListsLocation nameListsLocation(const QString& programFolder);

// Reads the three name lists, writing a missing section with its defaults first.
NameLists loadNameLists(const QString& iniPath);

// The chosen firmware files, kept in the user's settings (group "FileList", values File0, File1, ...).
QStringList readChosenFiles(QSettings& settings);
void writeChosenFiles(QSettings& settings, const QStringList& files);

// The active tab of the main window.
int readActiveTab(QSettings& settings);
void writeActiveTab(QSettings& settings, int index);

// How the program was started: "-p" alone changes the password, anything else runs the loader.
enum class StartMode
{
    Loader,
    ChangePassword
};
StartMode startModeFor(const QStringList& argumentsAfterProgram);

} // namespace loader
