#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <array>

namespace rc::db {

struct Category
{
    int kod;
    int kodOptions; // option group offered for the category
    QString name;
};

struct Option
{
    int kod;
    int kodCateg; // option group
    QString name;
};

struct PlateType
{
    int kod;
    QString name;
    int port;
    bool interface_;
    int joint;
    int nThread;
    int type;
};

struct V35Command
{
    int group; // kod_kat, 1..10
    QString cmd;
    QString name; // NameCmd
};

// The built-in contents of the dictionary tables CategName, OptionsName, Plate and V35CmdName,
// in the order of their lists, and the option codes derived from port names.
class Dictionaries
{
public:
    static const QList<Category>& categories();
    static const QList<Option>& options();
    static const QList<PlateType>& plates();
    static const QList<V35Command>& v35Commands();

    static constexpr int userActionCategory = 15;
    // Option of tract "С"board"."n (board 1..3, n 1..21): 2 + 21 * (board - 1) + n.
    static int tractOption(int board, int n);
    // Option of Ethernet port "ETH"board"."port (board 1..3, port 1..6); 0 when out of range.
    static int ethernetOption(int board, int port);
};

// The ten groups of V.35 port setting values (V35CmdName.kod_kat).
enum class V35Group
{
    Sync = 1, // dbSync: field sync
    PortMode, // dbPortMode: portmode
    Intf,     // dbIntf: intf
    BrASync,  // dbBrASync: br in asynchronous mode
    BrSync,   // dbBrSync: br in synchronous mode
    Cts,      // dbCts: cts
    FC,       // dbFC: fc
    Par,      // dbpar: par
    SS,       // dbSS: ss
    LL        // dbLL: ll
};

// The ten V.35 look-up lists used by the port windows, copied from V35CmdName at start-up;
// each holds its group's rows in list order.
class V35Lists
{
public:
    static constexpr int groupCount = 10;

    // Reads V35CmdName on the given connection. Throws DbError on failure.
    static V35Lists load(const QSqlDatabase& db);
    // The built-in lists, without a database.
    static V35Lists builtIn();

    const QList<V35Command>& list(V35Group group) const;
    QString nameOf(V35Group group, const QString& cmd) const; // empty when not in the list
    QString cmdOf(V35Group group, const QString& name) const; // empty when not in the list

private:
    std::array<QList<V35Command>, groupCount> m_lists;
};

} // namespace rc::db
