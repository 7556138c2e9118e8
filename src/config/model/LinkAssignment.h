#pragma once

#include "config/model/Channels.h"
#include "config/model/RingSettings.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <array>
#include <optional>

// The link assignment of one port matrix cell without its windows: which ports of the row half-set (A) are
// linked to which ports of the column half-set (B), with the channels and protection modes of both tract
// ends, on the port matrix's working copies (TempLinkSetup K). Nothing permanent changes here: the matrix's
// save copies the working rows back.
//
//     LinkAssignment cell(db, ring, a, b, matrix.request(...), matrix.settings());
//     cell.open();                                  // unlinked ends lose their channels, the rows are read
//     cell.choosePartner(node, candidate.kod);      // a refusal text, or nothing
//     auto chooser = cell.chooser(node, LinkEnd::A, ChannelField::Working);
//     cell.apply(*chooser, 5, Side::West);          // stored at once
//     cell.close();
//
// Entries are the nodes of the window's tree: plates, A's ports, and the streams of A's Ethernet and serial
// ports; they are known by their node key. Every function throws rc::db::DbError on a database failure.
namespace rc::config {

inline const QString ProtectionNone = QStringLiteral("отсутствует");
// The protection modes offered, in their order.
const QStringList& protectionModes();

// One node of the tree.
struct LinkEntry
{
    int id = 0;       // plate: slot; port: nPort + 100 + 22 (slot - 1); stream: nPotok + 200 + 22 (slot - 1)
    int parentId = 0; // 0, the slot, or the port node of a stream
    QString name1;    // "1 плата", "C1.5", "ETH2.1", "D3.1", stream "C2.7"
    int kod = 0;      // A's row (0 for plates)
    int slot = 0;
    int nPort1 = 0;
    int plateTo = 0;
    int nThread = 0;
    int plateFrom = 0; // partner row, 0 = none
    int plate1 = 0;    // partner's slot
    int device1 = 0;
    int device2 = 0; // partner's half-set
    bool we = true;
    int w1 = 0;
    int p1 = 0;
    QString prmd1;
    bool we2 = true;
    int w2 = 0;
    int p2 = 0;
    QString prmd2;
    QString name2;          // partner's name, "" when none
    bool linkedToB = false; // a port row of B names this row
    int plateType = 1;      // Plate.Type of the port's plate; 1 for streams and plates
    bool adjust = true;     // port node (false: stream node)

    bool isPlate() const { return kod == 0; }
    bool isStream() const { return id >= 200; }
    bool isPort() const { return !isPlate() && !isStream(); }
    // Ethernet or serial port (types 4, 5, 10, 11): its tracts are its streams.
    bool carriesStreams() const
    {
        return plateType == 4 || plateType == 5 || plateType == 10 || plateType == 11;
    }
    bool hasPartner() const { return plateFrom != 0; }
    // "W." / "E." + the working channel's name by WE; the protection one with the other letter, shown only
    // when both channels are set.
    QString calcW1() const;
    QString calcP1() const;
    QString calcW2() const;
    QString calcP2() const;
};

// A free port of B that could become a partner.
struct PartnerCandidate
{
    int kod = 0;
    QString name; // "C1.4", "ETH2.1"
    int nPort = 0;
    int slot = 0;
    int plateType = 0;
    int nThread = 0;
    bool we = true;
};

enum class LinkEnd
{
    A,
    B
};
enum class ChannelField
{
    Working,
    Protection
};

// The channel chooser of one tract end, as it opens.
struct ChooserSetup
{
    int entry = 0; // node key
    LinkEnd end = LinkEnd::A;
    ChannelField field = ChannelField::Working;
    QString title; // "Связь", "Защита"
    int ownDevice = 0;
    int editedRow = 0;
    bool westEnabled = true;
    bool eastEnabled = true;
    Side pressed = Side::West;
    int current = 0; // the edited field's value when it opened
    // The values at opening.
    int w1 = 0;
    int p1 = 0;
    int w2 = 0;
    int p2 = 0;
    QString prmd1;
    QString prmd2;

    bool freeDirection() const { return westEnabled && eastEnabled; }
};

class LinkAssignment
{
public:
    LinkAssignment(QSqlDatabase db, int ring, int a, int b, int requested, RingSettings settings);

    // Unlinked tract ends lose their channels; the names and rows are read.
    void open();
    // Unlinked tract ends lose their channels again. Returns the number of A's ports linked to B.
    int close();

    const QString& nameA() const { return m_nameA; }
    const QString& nameB() const { return m_nameB; }
    const QList<LinkEntry>& entries() const { return m_entries; }
    const LinkEntry* entry(int id) const;

    // The status line: "Все порты назначены" (complete, blue) or what is missing (red).
    int linkedCount() const;
    const QString& status() const { return m_status; }
    bool isComplete() const { return m_complete; }
    static QString statusText(int missing); // "" for a number below 0

    // The free-stream balance of the ring's working copy with the matrix's settings.
    int balance() const;

    // --- partners ---
    bool canChoosePartner(int id) const;
    // B's free ports that fit the node's port (same joint, same streams per port), by kind, slot, number.
    QList<PartnerCandidate> candidates(int id) const;
    // Links the node's port to the candidate; the channels shown for the old partner pass to the new one, the
    // old partner keeps no link and no channel, streams are paired anew by rank and each new partner stream
    // takes the channels of the former one. Returns the refusal ("Остаток свободных потоков: " + balance) or
    // nothing.
    std::optional<QString> choosePartner(int id, int candidateKod);
    // The Delete key: a node linked to B loses its link and every channel on both ends, with its streams.
    bool removeLink(int id);

    // --- protection modes ---
    bool canEditMode(int id, LinkEnd end) const;
    void setMode(int id, LinkEnd end, const QString& mode);

    // --- channels ---
    bool canEditPartnerChannels(int id) const;
    // The chooser for a field of a tract end; nothing when it does not open there.
    std::optional<ChooserSetup> chooser(int id, LinkEnd end, ChannelField field) const;
    // Which choices are open in direction d (index 0 = none, 1..63 the channels). The value at opening is
    // open in the direction pressed at opening whatever the rules say.
    std::array<bool, ChannelCount + 1> available(const ChooserSetup& setup, Side d) const;
    // Applies a choice (channel 0 = none) in direction d and stores the entry.
    void apply(const ChooserSetup& setup, int channel, Side d);

private:
    void load();
    void updateStatus();
    void store(const LinkEntry& e);
    void clearOrphans();
    int westOf(int device) const;
    int eastOf(int device) const;

    QSqlDatabase m_db;
    int m_ring;
    int m_a;
    int m_b;
    int m_requested;
    RingSettings m_settings;
    QString m_nameA;
    QString m_nameB;
    QList<LinkEntry> m_entries;
    QString m_status;
    bool m_complete = false;
};

// The VC-3 switch window's rules on the matrix's working copy and settings.
namespace vc3switch {
// A VC-3 group (1..3) is in use when a working or protection channel of any working row lies in it, or the
// control channel (cce11, while on), the Ethernet channel (ethw, ethd 1) or the Ethernet VC-3 (vc3w, ethd 2).
std::array<bool, 3> inUse(const QSqlDatabase& db, int ring, const RingSettings& settings);
// Clears what collides with switching the group: the Ethernet channel or VC-3 and the control channels in
// it (returned settings), and both ends' channels of every link whose working (W and P) or protection (P)
// channel lies in it.
RingSettings clear(const QSqlDatabase& db, int ring, int group, RingSettings settings);
} // namespace vc3switch

} // namespace rc::config
