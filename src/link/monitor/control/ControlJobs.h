#pragma once

#include "link/Commands.h"
#include "link/Names.h"
#include "link/monitor/RequestBoard.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace rc::link {
class MonitoringEngine;
}

// The short jobs an operator runs on one half-set (SNCP control, half-set information, control channel
// restoration, reserve tract, reset, counter and error resets): their scripts, the texts their windows show
// and the journal keeps, and the records the engine sends to their windows. No widgets.
namespace rc::link::control {

// --- Texts ---------------------------------------------------------------------------------------------
namespace text {
inline const QString DeviceNotFound = QStringLiteral("Не найдено устройство");
inline const QString PleaseWait = QStringLiteral("Подождите, пожалуйста");
inline const QString PleaseWaitTres = QStringLiteral("Подождите, пожалуйста!");
inline const QString ResetDone = QStringLiteral("Сброс выполнен");
inline const QString RestoreDone = QStringLiteral("Выполнено");
inline const QString ReserveTractDone = QStringLiteral("Задание к резервному тракту выполнено");
inline const QString BrokenLink = QStringLiteral("Разрыв соединения");
inline const QString NotInstalled = QStringLiteral("Не установлена");
// Appended to the journal text of a reset or a reserve tract write that the equipment did not confirm.
inline const QString NotDoneSuffix = QStringLiteral(" (не выполнено)");
} // namespace text

// --- Records for the windows (WindowRecord::what and the keys of its values)
// ---------------------------------
namespace records {
// A text for the window's message panel: "text", "color" ("red", "green" or empty) and "bold".
inline const QString Message = QStringLiteral("message");
// Reserve tract: "board" 1..3 and "index" 0..21 as the half-set reported it.
inline const QString Board = QStringLiteral("board");
// Reserve tract or reset: the request could not be carried out ("write": it was a write).
inline const QString Failed = QStringLiteral("failed");
// Reserve tract: the write was confirmed and stored ("indexes": the three list indexes).
inline const QString Written = QStringLiteral("written");
// Reset: the half-set restarts.
inline const QString Restarting = QStringLiteral("restarting");
// Half-set information: "slot" 1..3, "name" and "kind" (-1, 0, 4, 5) of an installed board.
inline const QString Card = QStringLiteral("card");
// Half-set information: a firmware line, "row" ("main", "config", "board" with "slot", "eth"), "version",
// "date".
inline const QString Firmware = QStringLiteral("firmware");
} // namespace records

// --- SNCP control ------------------------------------------------------------------------------------------

// Which of the SNCP window's requests a job serves: when several are present the later one of this order
// wins (the window's tag 1..4, then saving, then cancelling).
enum class SncpJob
{
    None,
    ReadModes,      // Tag 1: "prmd C" b "." n for every tract whose mode list is enabled
    SetModes,       // Tag 2: every marked mode list, then "cmmt"
    ReadSelections, // Tag 3: "ssel C" b "." n for every enabled selection list of the page shown
    SetSelections,  // Tag 4: every marked selection list of the page shown, then "cmmt"
    Save,           // "cmmt save"
    Cancel,         // "rlbk"
};
SncpJob sncpJobOf(const SncpState& window);
Script sncpScript(const SncpState& window);

// --- Reserve tract -----------------------------------------------------------------------------------------

// List index 0 = "выключить", n = the tract "C" board "." n.
using ReserveTracts = std::array<int, BoardCount>;
// The text of a board's list at an index: "выключить" or "C2.7".
QString reserveTractItem(int board, int index);
// The write: per board "tres b off" or "tres cb.n", then "cmmt save" (marker "COMMITTED").
Script reserveTractScript(const ReserveTracts& indexes);
// The indexes a write script stands for; nothing for another script.
std::optional<ReserveTracts> reserveTractsOf(const Script& script);
// The journal text of a changed board: "включил резервный тракт для C2.7 на 2 плате" or
// "отключил резервный тракт на 2 плате".
QString reserveTractJournalText(int board, int index);

// --- Counter and error resets of a current-states window ---------------------------------------------------

// The reset buttons of the main module, in the order their commands are sent.
enum class CounterReset
{
    OpticsWest,
    OpticsEast,
    W100,
    W200,
    W300,
    E100,
    E200,
    E300,
    Bip8West,
    Bip8East,
    Count
};
Command counterResetCommand(CounterReset button);
QString counterResetJournalText(CounterReset button);
// The commands of the pressed buttons, in table order.
Script counterResetScript(const QList<CounterReset>& pressed);
// One "trer" command per tract, naming every kind in the order given, each followed by one blank.
Script tractResetScript(const QList<Tract>& tracts, const QList<TractErrorKind>& kinds,
                        const QString& serial);
Script portResetScript(const QList<EthPort>& ports, const QString& serial);
// The journal entries (option 80) a reset script stands for: one per counter command; one per kind list of
// the tract commands (the kinds each followed by a blank, a carriage return, the tracts separated by ",");
// one for the port commands (every port followed by a blank).
QStringList resetJournalTexts(const Script& script);

// --- The engine's hooks
// -------------------------------------------------------------------------------------

// Registers the script builders of SNCP control and the reserve tract with the engine.
void installControlJobs(MonitoringEngine& engine);

} // namespace rc::link::control
