#pragma once

#include "config/model/Channels.h"
#include "config/model/DevicePropertiesStore.h"
#include "config/model/RingSettings.h"
#include "config/model/TableSet.h"
#include "config/model/TransitMap.h"
#include "link/Commands.h"

#include <QSqlDatabase>
#include <QString>
#include <array>
#include <functional>
#include <optional>

// The settings scripts that write what the control centre keeps about a half-set into the half-set: the
// device settings script of a ring write (from the saved tables), the port matrix write (from the matrix's
// working copies and its ring settings) and the write of one half-set from its properties window (from the
// window's values). Every value that goes into a command is checked first: a script is built whole or not
// at all, and a value the equipment could not take refuses it with the half-set and the field named.
namespace rc::link::write {

// A value that cannot be sent: which half-set, which field, and why.
struct ScriptProblem
{
    QString halfSet; // "Узел 2 (100002)" or the ring's name for a ring setting
    QString field;   // "J0IDW", "ethw", "C1.5 J2ID", ...
    QString reason;

    // "Недопустимое значение поля <field> (<halfSet>): <reason>. Запись в оборудование не выполнена."
    QString message() const;
    friend bool operator==(const ScriptProblem&, const ScriptProblem&) = default;
};

// A script, or the first problem that stopped it.
struct BuiltScript
{
    Script script;
    std::optional<ScriptProblem> problem;

    bool ok() const { return !problem.has_value(); }
};

// The VC-12 streams of the two sides taken while the cross-connection and service sections are built; the
// streams left free on both sides are passed straight through at the end.
struct StreamUse
{
    rc::config::ChannelSet west;
    rc::config::ChannelSet east;
};

// The three VC-3 switches of the port matrix and its Ethernet transport, as the matrix window holds them.
struct MatrixSettings
{
    rc::config::RingSettings ring; // ethd, ethw/ethe, cceoff/cce11/cce12, vc3w/vc3e, and vc3Switch[0..2]
};

// What the write question of the properties window chose, and the window's own loop-back states.
struct PropertiesChoice
{
    bool settings = true;   // "Настройки": the general section and the board sections
    bool switching = false; // "Коммутатор": the cross-connection, protection and service sections
    // The window's loop-back state of a tract (slot, tract number); nullopt when the window does not know
    // it (the stored ZavorotTracts is used with "Коммутатор", the tract is left alone without it).
    std::function<std::optional<bool>(int slot, int tract)> loopBack;
};

// --- Sections (exposed for tests; every builder adds its problems to `problem` and stops at the first) -----

// Steps 1 to 11 of the device settings script: optics, VC-3, J0 and J1 identifiers, synchronisation sources,
// subnet, Ethernet mode, DCC modes, service telephone, alarm contacts.
// The synchronisation sources come from the settings' list, or, from the saved table, from the 16 stored
// fields as they are (`storedSources`: s1..s16, 0 = none; a 0 between two sources ends nothing there).
Script generalSection(const rc::config::DeviceSettings& settings, const QString& halfSet,
                      std::optional<ScriptProblem>& problem,
                      const std::optional<std::array<int, 16>>& storedSources = std::nullopt);
// The board section of one slot for its selected kind.
Script boardSection(const rc::config::PlateSlot& slot, const QString& halfSet,
                    std::optional<ScriptProblem>& problem);

// The device settings script of a ring write, from the saved tables: general section, board sections,
// cross-connections with the half-set's transit map, protection and service channels; with `commit` (the
// ring write test cycle) a final "cmmt". Throws rc::db::DbError.
BuiltScript deviceSettingsScript(const QSqlDatabase& db, int device, bool commit = false);
// The port matrix write of one half-set, from the working copies (TempLinkSetup K, TempDevices) and the
// matrix's ring settings. Throws rc::db::DbError.
BuiltScript matrixWriteScript(const QSqlDatabase& db, int ring, int device, const MatrixSettings& settings);
// The write of one half-set from its properties window: the window's values, its choices, ending with
// "cmmt". Throws rc::db::DbError.
BuiltScript propertiesWriteScript(const QSqlDatabase& db, const rc::config::DeviceProperties& values,
                                  const PropertiesChoice& choice);

// The whole ring: the first problem of any half-set's script (nothing is sent when there is one). Throws
// rc::db::DbError.
std::optional<ScriptProblem> checkRing(const QSqlDatabase& db, int ring);

// --- Reading the settings back (the properties window's read) ----------------------------------------------

// The fixed part: "vcfg", the optics, identifiers and the general settings, in the order they are read.
Script settingsReadScript();
// The kind of board "vcfg" reported for a slot, as its plate kind (1, 6, 7, 8, 9), 11 for none; nullopt when
// the report does not name the slot.
std::optional<int> reportedPlateKind(QStringView vcfgReport, int slot);
// The commands that read one installed board.
Script boardReadScript(int slot, int kind);

} // namespace rc::link::write
