#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace rc::db {

// Field types as the rest of the program knows them. Each maps to an SQLite declared type
// (Schema::sqlType): Boolean -> BOOLEAN holding 0/1 (so "visible=true" works), every integer
// kind -> INTEGER (64-bit, wider than any of them), AutoInc -> INTEGER PRIMARY KEY AUTOINCREMENT,
// DateTime -> TEXT in the form of DbTime, Memo -> TEXT, ShortString(n) -> VARCHAR(n) whose size is
// recorded but not enforced.
enum class FieldType
{
    Boolean,
    Int8,
    Int16,
    Int32,
    Word32,
    AutoInc,
    DateTime,
    Memo,
    ShortString
};

// One field of a table structure.
struct FieldDef
{
    QString name;
    FieldType type = FieldType::Int32;
    int size = 0;          // characters of a ShortString, 0 for other types
    QVariant defaultValue; // invalid = no default: an insert that leaves the field unset stores null
    QString description;   // stored description text, may be empty
};

// One index of a table structure. Index names are per table; in SQLite, where index names are
// global, the index is created as "<table>_<name>" (Schema::sqlIndexName).
struct IndexDef
{
    QString name;
    QStringList fields;
    bool unique = false;
    bool caseInsensitive = false; // recorded only; SQLite indexes follow the column's collation
    // The index is the table's key itself: the AutoInc field is the INTEGER PRIMARY KEY, so no
    // separate SQLite index exists for it.
    bool primaryKey = false;
};

// The table families. Tables of one family share one structure.
enum class Family
{
    NameRing,
    Devices,
    Plate,
    Briges,
    LinkSetup,
    Statistics,
    CategName,
    OptionsName,
    V35CmdName,
    Users
};

// The structure shared by every table of one family: fields in their stored order and indexes.
struct TableStructure
{
    Family family = Family::NameRing;
    QString name; // family name: "NameRing", "Devices", "LinkSetup", ...
    QList<FieldDef> fields;
    QList<IndexDef> indexes;

    QStringList fieldNames() const;
    const FieldDef* field(QStringView fieldName) const; // case-insensitive; null when absent
};

// The database schema, defined once as data, and the SQL text that creates it.
class Schema
{
public:
    // Name of our own table that stores field types, defaults and descriptions of every table.
    static const QString fieldsTable;

    static const QList<TableStructure>& structures();
    static const TableStructure& structure(Family family);

    // Structure of a table chosen by its name (case-insensitive, as SQLite names are): "Devices" and
    // "TempDevices" -> Devices, "Briges"/"TempBriges" -> Briges, any name beginning with "LinkSetup"
    // or "TempLinkSetup" -> LinkSetup, the other fixed tables by their own name. Null for any other.
    static const TableStructure* structureFor(QStringView tableName);

    // The fixed tables in the order the start-up checks them.
    static QStringList fixedTables();
    static bool isDictionary(Family family);

    // Per-ring tables: "LinkSetup" / "TempLinkSetup" followed by the decimal ring code.
    static QString linkSetupTable(int ring);
    static QString tempLinkSetupTable(int ring);
    static bool isPerRingTableName(QStringView tableName); // "LinkSetup*" or "TempLinkSetup*"

    // Documented type text, e.g. "ShortString(100)", "Int8", "AutoInc".
    static QString typeText(FieldType type, int size);
    static QString sqlType(FieldType type, int size);
    // Default as stored in the fields table ("true", "626", "Авто"); null when there is none.
    static QString defaultText(const FieldDef& field);

    static QString quoteIdentifier(QStringView name);
    static QString sqlIndexName(const QString& table, const QString& indexName);
    static QString createTableSql(const TableStructure& structure, const QString& table);
    static QStringList createIndexSql(const TableStructure& structure, const QString& table);
};

} // namespace rc::db
