#pragma once

#include <QSqlDatabase>
#include <QString>

namespace rc::db {
class Database;
} // namespace rc::db

namespace rc::link {
class RequestBoard;
} // namespace rc::link

namespace rc::shell {

class ChildWindowRegistry;
class EngineBridge;
class KeptWindows;
class MessageService;
class MonitoringThread;
class ProgramSettings;
class RightsService;
class TfmFrameForm;
class UserJournal;
class UserStore;

// What every window of the control centre works with. Filled by ShellApplication during start-up
// and valid until the program ends; windows keep a reference to it.
struct ShellContext
{
    QString dataFolder;
    // The GUI thread's data module ("Tdm"): its connection (db()), the general journal writer, the
    // journal notifier (rows added by either writer) and the program-wide current user.
    rc::db::Database* database = nullptr;
    UserJournal* journal = nullptr;     // operator actions, written for the current user
    MessageService* messages = nullptr; // every message box, question, file and colour dialog
    UserStore* users = nullptr;
    RightsService* rights = nullptr;         // rights checks, login, current user
    ProgramSettings* settings = nullptr;     // "ShapeRed", "ShapeGreen"
    ChildWindowRegistry* children = nullptr; // open child windows by kind and key
    KeptWindows* windows = nullptr;          // dialogs created once and kept
    MonitoringThread* monitoring = nullptr;  // the monitoring thread, its connection and work list
    TfmFrameForm* frame = nullptr;
    // The monitoring engine: windows post their requests and publish their state on the board, and take the
    // engine's results from the bridge's windowRecord() (GUI thread). Null without an engine.
    rc::link::RequestBoard* board = nullptr;
    EngineBridge* engine = nullptr;

    // The GUI thread's connection.
    QSqlDatabase db() const;
};

} // namespace rc::shell
