#pragma once

#include "link/Names.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace rc::ringsim {

// What is plugged into a board slot.
enum class SlotKind
{
    None,
    E1,
    Ethernet6,
    Ethernet1,
    Digital2,
    Digital1
};
QString slotKindName(SlotKind kind); // scenario name: none, e1, eth6, eth1, digital2, digital1
std::optional<SlotKind> parseSlotKind(QStringView name);
QString slotKindReport(SlotKind kind); // as the installed-boards report names it
int ethPortCount(SlotKind kind);
int digitalPortCount(SlotKind kind);

// An error counter of the equipment: a count of errors and the time (seconds) it has been counting. It grows
// by `rate` errors a second, or by one every second while `lost` (the signal is lost: every second errored).
class ErrorCounter
{
public:
    double rate = 0;
    bool lost = false;
    bool noTime = false; // the report line lacks its TIME part (a damaged reply)

    void advance(qint64 now);
    void clear(qint64 now);
    void setCount(qint64 count, qint64 now);
    void setTime(qint64 time, qint64 now);
    qint64 count(qint64 now);
    qint64 time(qint64 now);
    // "NAME=count<TAB>TIME=time", as the reports write a counter.
    QString line(const QString& name, qint64 now);

private:
    qint64 m_count = 0;
    qint64 m_startedAt = 0;
    qint64 m_updatedAt = 0;
    double m_carry = 0;
};

// One layer of a half-set's configuration. Settings are texts under keys (see sim/README.md); the
// cross-connections are kept as records in the form "ladd" takes them.
struct Configuration
{
    QMap<QString, QString> values;
    QStringList links;
    friend bool operator==(const Configuration&, const Configuration&) = default;
};

struct Firmware
{
    QString name; // the listing's title, e.g. "MAIN PROGRAM"
    int version = 1;
    QString date; // dd.mm.yyyy
    bool deleted = false;
};

// A simulated half-set: its boards, its configuration in three layers (permanent memory, working
// configuration, pending changes), the state of its lines (counters, received labels...) and its presence on
// the ring's control channel.
class HalfSet
{
public:
    explicit HalfSet(QString serial);

    QString serial;
    QString name;
    std::array<SlotKind, 3> boards{SlotKind::None, SlotKind::None, SlotKind::None};
    bool reachable = true;   // over the ring's control channel
    bool recoverable = true; // "dccm" brings an unreachable half-set back
    bool restarting = false;
    int notifySpaces = 2; // spaces after "serial:" in its notifications
    Configuration saved;
    Configuration working;
    Configuration pending;
    QMap<QString, QString> status;
    QMap<QString, ErrorCounter> counters;
    QList<Firmware> firmware;

    SlotKind slot(int board) const;
    bool isReachable() const { return reachable && !restarting; }

    // The pending (latest) value of a setting, or its default.
    QString config(const QString& key) const;
    // The value in effect (working configuration), or its default.
    QString workingConfig(const QString& key) const;
    void setConfig(const QString& key, const QString& value);
    // Sets a value in every layer, as if it had always been so (scenario and control changes).
    void setEverywhere(const QString& key, const QString& value);
    QString statusValue(const QString& key) const;
    ErrorCounter& counter(const QString& key);

    bool hasPendingChanges() const { return !(pending == working); }
    // "cmmt": the pending changes become the working configuration.
    void commit();
    // "cmmt save": they also become the permanent memory.
    void commitAndSave();
    // "rlbk": back to the permanent memory, dropping what was not saved, committed or not.
    void rollback();
    // A restart loads the permanent memory.
    void restart(qint64 now);

    // The standard firmware listing for the installed boards.
    void fillDefaultFirmware();
};

QString defaultConfigValue(const QString& key);
QString defaultStatusValue(const QString& key);
// Whether the setting under `key` is a trace identifier (kept as the half-set reports it).
bool isIdentifierKey(const QString& key);
// An identifier argument ("\"abc\"" or "12") as the half-set keeps and reports it ("\"ABC...\"" or "12").
QString normalizeIdentifier(QStringView argument);

} // namespace rc::ringsim
