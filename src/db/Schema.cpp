/*
 * Describes each table of the database as a TableStructure, which lists fields with type, size,
 * default and description, plus indexes, and turns those descriptions into SQLite DDL. Each table
 * has a builder function; structures() runs them all once into a static list. structure(),
 * structureFor() and the name helpers look an entry up by family or by the table's real name.
 * structureFor() maps the Temp tables and the per-ring LinkSetup<n> and TempLinkSetup<n> tables
 * onto their family. createTableSql and createIndexSql then quote identifiers, map field types to
 * SQL types and write defaults as literals. typeText gives a second, type-name form of each field.
 */
#include "db/Schema.h"

#include <QHash>

namespace rc::db {

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Neither a default nor a description: the field becomes the table's AUTOINCREMENT key.
FieldDef autoInc(const char* name)
{
    return {u8(name), FieldType::AutoInc, 0, {}, {}};
}

// An invalid QVariant def means the column gets no DEFAULT clause.
FieldDef boolean(const char* name, QVariant def = {}, const char* description = "")
{
    return {u8(name), FieldType::Boolean, 0, def, u8(description)};
}

FieldDef integer(FieldType type, const char* name, QVariant def = {}, const char* description = "")
{
    return {u8(name), type, 0, def, u8(description)};
}

FieldDef int8(const char* name, QVariant def = {}, const char* description = "")
{
    return integer(FieldType::Int8, name, def, description);
}

FieldDef int16(const char* name, QVariant def = {}, const char* description = "")
{
    return integer(FieldType::Int16, name, def, description);
}

FieldDef int32(const char* name, QVariant def = {}, const char* description = "")
{
    return integer(FieldType::Int32, name, def, description);
}

FieldDef word32(const char* name, QVariant def = {})
{
    return integer(FieldType::Word32, name, def);
}

// size becomes VARCHAR(size). A null def leaves the field without a default; any other def becomes
// a text default.
FieldDef text(const char* name, int size, const char* def = nullptr, const char* description = "")
{
    return {u8(name), FieldType::ShortString, size, def ? QVariant(u8(def)) : QVariant(), u8(description)};
}

IndexDef index(const char* name, QStringList fields, bool caseInsensitive)
{
    // caseInsensitive is passed through; the other two flags are always false here.
    return {u8(name), std::move(fields), false, caseInsensitive, false};
}

// Appends one field per name, all alike.
void addEach(QList<FieldDef>& fields, const QStringList& names, const FieldDef& like)
{
    for (const QString& name : names) {
        // The copy keeps the type, size, default and description of like; only the name changes.
        FieldDef field = like;
        field.name = name;
        fields << field;
    }
}

TableStructure nameRing()
{
    TableStructure s{Family::NameRing, u8("NameRing"), {}, {}};
    // Field order here is the column order of CREATE TABLE, and so the order of a "select *".
    s.fields = {
        autoInc("kod"),
        text("Name", 100),
        boolean("fmLoopsShow", true),
        int32("fmLoopsTop", 0),
        int32("fmLoopsLeft", 0),
        int32("fmLoopsWidth", 626),
        int32("fmLoopsHeight", 394),
        int32("MatrixUsers", -1),
        text("IP", 15, "192.168.154.0"),
        boolean("Monitoring", false),
        text("localSerialnumber", 6, "000000"),
        text("filestr", 50),
        text("ethw", 5, "Авто"),
        text("ethe", 5, "Авто"),
        text("cce11", 5, "Авто"),
        text("cce12", 5, "Авто"),
        int8("ethd", {}, "0-DCCR; 1-E1; 2- VC3"),
        boolean("cceoff", true, "true-выключить false-E1"),
        text("vc3w", 5),
        text("vc3e", 5),
        boolean("we100", false, "Коммутатор VC-3 100"),
        boolean("we200", false, "Коммутатор VC-3 200"),
        boolean("we300", false, "Коммутатор VC-3 300"),
        boolean("visible", true),
        boolean("ring", true),
        boolean("status_net", true, "true-восстановлено соединение false-нет сети"),
    };
    return s;
}

TableStructure devices()
{
    TableStructure s{Family::Devices, u8("Devices"), {}, {}};
    auto& f = s.fields;
    f << autoInc("id") << int32("loop") << int32("device") << text("Name", 100) << boolean("WEST", true)
      << boolean("EAST", true) << boolean("LedE", false) << boolean("LedW", false) << boolean("Signal", false)
      << text("SerialNumber", 6);
    // Three Word32 fields with default 0, made alike from one template.
    addEach(f, {u8("plate1"), u8("plate2"), u8("plate3")}, word32("", 0));
    addEach(f, {u8("diagramtop"), u8("diagramleft")}, int32(""));
    addEach(f, {u8("DiagramLinkpoint0"), u8("DiagramLinkpoint1")}, text("", 1));
    f << int32("DiagramD0", 0) << int32("DiagramD1", 0) << text("WZavorot", 66) << int8("SlPlate", 0)
      << boolean("Optic", false) << int32("NSubNet", 0) << int8("KoeffPer", 0) << int8("KoeffPr", 0)
      << boolean("PrintLed", false) << boolean("Control", false);
    addEach(f, {u8("linkpoint0"), u8("linkpoint1")}, int8("", -1));
    // ShortString(15) with default "1", shared by every J0, J1 and VC-3 ID and ST field below.
    const FieldDef identifier = text("", 15, "1");
    addEach(f, {u8("J0IDW"), u8("J0STW")}, identifier);
    f << boolean("J0CLW");
    addEach(f, {u8("J0IDE"), u8("J0STE")}, identifier);
    f << boolean("J0CLE");
    addEach(f, {u8("J1IDW"), u8("J1STW")}, identifier);
    f << boolean("J1CLW");
    addEach(f, {u8("J1IDE"), u8("J1STE")}, identifier);
    f << boolean("J1CLE") << int8("ETHM");
    addEach(f, {u8("DCCRW"), u8("DCCRE"), u8("DCCMW"), u8("DCCME")}, int8(""));
    f << int8("ETHD");
    for (int i = 1; i <= 16; ++i) {
        // addEach needs a list of names, so s1..s16 are named with arg here instead.
        FieldDef source = int8("", 0);
        source.name = QStringLiteral("s%1").arg(i);
        f << source;
    }
    addEach(f, {u8("tresplate1"), u8("tresplate2"), u8("tresplate3")}, int8("", 0));
    addEach(f, {u8("w100"), u8("w200"), u8("w300"), u8("e100"), u8("e200"), u8("e300")}, boolean("", false));
    addEach(f,
            {u8("mat_ethw"), u8("mat_ethe"), u8("mat_w100"), u8("mat_w200"), u8("mat_w300"), u8("mat_e100"),
             u8("mat_e200"), u8("mat_e300")},
            int8("", 0));
    addEach(f,
            {u8("TypeJ0IDW"), u8("TypeJ0IDE"), u8("TypeJ1IDW"), u8("TypeJ1IDE"), u8("TypeJ0STW"),
             u8("TypeJ0STE"), u8("TypeJ1STW"), u8("TypeJ1STE"), u8("TypeVC3IDW"), u8("TypeVC3IDE"),
             u8("TypeVC3STW"), u8("TypeVC3STE")},
            boolean("", false));
    addEach(f, {u8("VC3IDW"), u8("VC3IDE"), u8("VC3STW"), u8("VC3STE")}, identifier);
    addEach(f,
            {u8("J0MONW"), u8("J0MONE"), u8("J1MONW"), u8("J1MONE"), u8("SYNCMON"), u8("OERRMONW"),
             u8("OERRMONE"), u8("V3RDMONW"), u8("V3RDMONE"), u8("V3B8MONW"), u8("V3B8MONE"), u8("V3TRMONW"),
             u8("V3TRMONE"), u8("V3ERMONW"), u8("V3ERMONE")},
            boolean("", false));
    f << boolean("visible", true)
      << boolean("status_device", true, "true-найдено устройство false-не найдено устройство");
    // The index on (loop, device) gets the caseInsensitive flag false.
    s.indexes = {index("idxid", {u8("loop"), u8("device")}, false)};
    return s;
}

TableStructure plate()
{
    TableStructure s{Family::Plate, u8("Plate"), {}, {}};
    // The columns are in the same order as the fields of PlateType, whose rows fill this table.
    s.fields = {autoInc("kod"),   text("Name", 150),  int8("port", 1), boolean("interface", false),
                int8("joint", 0), int8("NThread", 0), int8("Type")};
    s.indexes = {index("idxPort", {u8("Type")}, false)};
    return s;
}

TableStructure briges()
{
    TableStructure s{Family::Briges, u8("Briges"), {}, {}};
    s.fields = {autoInc("kod"), int32("DeviceFrom"), int32("DeviceTo"), int32("ChanelCount"),
                int32("kodNameRing")};
    return s;
}

TableStructure linkSetup()
{
    TableStructure s{Family::LinkSetup, u8("LinkSetup"), {}, {}};
    auto& f = s.fields;
    // This one structure also serves every LinkSetup<n> and TempLinkSetup<n> table, through
    // structureFor and isPerRingTableName.
    f << autoInc("kod") << int32("KodDevice", {}, "код устройства") << int32("PlateTo", {}, "код платы")
      << int32("PlateFrom", 0, "код связи") << int16("NPort", {}, "Номер порта")
      << boolean("control", false, "код связи") << int16("NThread", 1, "Число потоков")
      << int16("plate", 0, "номер платы (1-3)") << int32("Canal", 0, "номер канала")
      << boolean("linksetup", true) << boolean("Adjust", true) << int16("NPotok")
      << boolean("WE", true, "true-запад false-восток") << int32("W", 0, "рабочий канал")
      << int32("P", 0, "резервный канал") << text("PRMD", 20, "статический", "режим защиты")
      << text("J2ID", 15, nullptr, " идентификатор") << text("J2ST", 15, nullptr, " ожидаемый идентификатор")
      << boolean("J2CL", false, "контроль приема маркера тракта")
      << int16("VCST", {}, "ожидаемый тип нагрузки VC-12");
    addEach(f,
            {u8("ERLD_BIP2"), u8("ERLD_LOS"), u8("ERLD_LOF"), u8("ERLD_REI"), u8("ERLD_RFI"), u8("ERLD_RDI"),
             u8("ERLD_AIS")},
            boolean("", false, "вывод ошибок на аварийный светодиод"));
    f << boolean("ERLD_ETH", false, "вывод ошибок на светодиод для Ethernet")
      << boolean("ZavorotTracts", false, "Заворот тракта")
      << boolean("SSEL", true, "true-рабочий канал false-резервный канал")
      << boolean("TypeJ2ID", true, "true-строка false-число") << boolean("TypeJ2ST", true)
      << text("portmode", 10, "DTE") << text("intf", 10, "V11") << text("sync", 10, "A")
      << boolean("drs", false) << text("br", 10, "OFF") << text("sc", 10, "1") << text("par", 10, "OFF")
      << text("fc", 10, "OFF") << text("cts", 10, "N") << text("bc", 10, "8");
    addEach(f, {u8("txc"), u8("rxc"), u8("scte")}, boolean("", false));
    f << text("ss", 10, "R") << text("ll", 10, "OFF") << text("brmatrix", 10, "OFF");
    // Both indexes have the caseInsensitive flag set. Each per-ring table gets its own copy of
    // them, under names prefixed with that table's name.
    s.indexes = {index("idxPort", {u8("PlateTo"), u8("NPort")}, true),
                 index("idxkodDevice", {u8("KodDevice")}, true)};
    return s;
}

TableStructure statistics()
{
    TableStructure s{Family::Statistics, u8("Statistics"), {}, {}};
    // The journal insert names columns in lower case (koddevice, eventdatefloat). SQLite matches
    // identifiers without regard to case, so they reach these columns.
    s.fields = {autoInc("kod"),
                int32("kodDevice"),
                int32("command"),
                int32("ntract"),
                {u8("event"), FieldType::Memo, 0, {}, {}},
                {u8("eventdate"), FieldType::DateTime, 0, {}, {}},
                int32("eventdatefloat"),
                int32("kodloop"),
                int32("polz")};
    // inddate orders the journal; the others serve the viewer's filter (user, half-sets, categories and
    // options) and the journal cleaning's search for rows that still name a deleted half-set, ring or user.
    s.indexes = {index("inddate", {u8("eventdate")}, true), index("indkoddevice", {u8("kodDevice")}, false),
                 index("indkodloop", {u8("kodloop")}, false), index("indpolz", {u8("polz")}, false),
                 index("indcommand", {u8("command"), u8("ntract")}, false)};
    return s;
}

TableStructure categName()
{
    // kod is a plain Int8, not an AutoInc: the codes come from Dictionaries. The columns match the
    // fields of Category.
    return {Family::CategName, u8("CategName"), {int8("kod"), text("Name", 50), int8("kodOptions")}, {}};
}

TableStructure optionsName()
{
    return {Family::OptionsName, u8("OptionsName"), {int8("kod"), text("Name", 50), int8("kodCateg")}, {}};
}

TableStructure v35CmdName()
{
    // The table has no key field. V35Lists::load orders its rows by SQLite's implicit rowid.
    return {
        Family::V35CmdName, u8("V35CmdName"), {int32("kod_kat"), text("cmd", 10), text("NameCmd", 50)}, {}};
}

TableStructure users()
{
    TableStructure s{Family::Users, u8("Users"), {}, {}};
    // Psw holds a salted hash of the password (never the password), PswFold a salted hash of the
    // case-folded password, used to keep two users from sharing a password that differs only in case.
    s.fields = {autoInc("Users"),    text("Name", 100),    text("Psw", 200),
                text("Rights", 100), boolean("Act", true), text("PswFold", 200)};
    // fields[3] is Rights. Its default, a string of 100 '0' characters, is set here because text()
    // takes only a literal default.
    s.fields[3].defaultValue = QString(100, QLatin1Char('0'));
    // FF$PRIMARY is marked as a primary key, so createIndexSql skips it; the Users column is
    // already the table's INTEGER PRIMARY KEY. onName is built with the caseInsensitive flag.
    s.indexes = {{u8("FF$PRIMARY"), {u8("Users")}, true, false, true}, index("onName", {u8("Name")}, true)};
    return s;
}

} // namespace

const QString Schema::fieldsTable = QStringLiteral("SchemaFields");

QStringList TableStructure::fieldNames() const
{
    QStringList names;
    names.reserve(fields.size());
    // The names come out in field order.
    for (const FieldDef& f : fields)
        names << f.name;
    return names;
}

const FieldDef* TableStructure::field(QStringView fieldName) const
{
    for (const FieldDef& f : fields) {
        // The match ignores case, so "name" finds Name. The first match wins, and nullptr means no
        // field of that name; the pointer is valid while this structure lives.
        if (QStringView(f.name).compare(fieldName, Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

const QList<TableStructure>& Schema::structures()
{
    // Built once, on the first call, and kept for the whole program; structure() and
    // structureFor() return pointers into this list.
    static const QList<TableStructure> all = {nameRing(),   devices(),    plate(),     briges(),
                                              linkSetup(),  statistics(), categName(), optionsName(),
                                              v35CmdName(), users()};
    return all;
}

const TableStructure& Schema::structure(Family family)
{
    // A linear search over the ten structures, by family.
    for (const TableStructure& s : structures()) {
        if (s.family == family)
            return s;
    }
    Q_UNREACHABLE();
}

const TableStructure* Schema::structureFor(QStringView tableName)
{
    // Keys are lower case because the lookup below lowercases the name, so "DEVICES" and "Devices"
    // both match. TempDevices and TempBriges share the family of their main table.
    static const QHash<QString, Family> byName = {
        {QStringLiteral("namering"), Family::NameRing},
        {QStringLiteral("devices"), Family::Devices},
        {QStringLiteral("tempdevices"), Family::Devices},
        {QStringLiteral("plate"), Family::Plate},
        {QStringLiteral("briges"), Family::Briges},
        {QStringLiteral("tempbriges"), Family::Briges},
        {QStringLiteral("statistics"), Family::Statistics},
        {QStringLiteral("categname"), Family::CategName},
        {QStringLiteral("optionsname"), Family::OptionsName},
        {QStringLiteral("v35cmdname"), Family::V35CmdName},
        {QStringLiteral("users"), Family::Users},
    };
    // The prefix check comes first. Any name beginning with either prefix in any case, such as
    // LinkSetup7, templinksetup12 or LinkSetupstr, gets the LinkSetup structure.
    if (isPerRingTableName(tableName))
        return &structure(Family::LinkSetup);
    const auto it = byName.constFind(tableName.toString().toLower());
    // An unknown name gives nullptr.
    return it == byName.cend() ? nullptr : &structure(*it);
}

QStringList Schema::fixedTables()
{
    // These twelve names are fixed; the numbered per-ring tables are not among them.
    return {QStringLiteral("V35CmdName"),  QStringLiteral("Plate"),      QStringLiteral("Users"),
            QStringLiteral("OptionsName"), QStringLiteral("TempBriges"), QStringLiteral("Briges"),
            QStringLiteral("CategName"),   QStringLiteral("Devices"),    QStringLiteral("TempDevices"),
            QStringLiteral("NameRing"),    QStringLiteral("Statistics"), QStringLiteral("LinkSetupstr")};
}

bool Schema::isDictionary(Family family)
{
    // These are the four tables whose rows Dictionaries supplies: CategName, OptionsName, Plate
    // and V35CmdName.
    return family == Family::CategName || family == Family::OptionsName || family == Family::Plate ||
           family == Family::V35CmdName;
}

QString Schema::linkSetupTable(int ring)
{
    return QStringLiteral("LinkSetup%1").arg(ring);
}

QString Schema::tempLinkSetupTable(int ring)
{
    return QStringLiteral("TempLinkSetup%1").arg(ring);
}

bool Schema::isPerRingTableName(QStringView tableName)
{
    // Only the prefix is checked, ignoring case; nothing is checked about what follows it.
    return tableName.startsWith(u"LinkSetup", Qt::CaseInsensitive) ||
           tableName.startsWith(u"TempLinkSetup", Qt::CaseInsensitive);
}

QString Schema::typeText(FieldType type, int size)
{
    // size is used only for ShortString; for example, size 100 gives "ShortString(100)". A value
    // outside the enum falls through to an empty string.
    switch (type) {
    case FieldType::Boolean:
        return QStringLiteral("Boolean");
    case FieldType::Int8:
        return QStringLiteral("Int8");
    case FieldType::Int16:
        return QStringLiteral("Int16");
    case FieldType::Int32:
        return QStringLiteral("Int32");
    case FieldType::Word32:
        return QStringLiteral("Word32");
    case FieldType::AutoInc:
        return QStringLiteral("AutoInc");
    case FieldType::DateTime:
        return QStringLiteral("DateTime");
    case FieldType::Memo:
        return QStringLiteral("Memo");
    case FieldType::ShortString:
        return QStringLiteral("ShortString(%1)").arg(size);
    }
    return {};
}

QString Schema::sqlType(FieldType type, int size)
{
    // The four integer kinds all become INTEGER. AutoInc becomes SQLite's AUTOINCREMENT key, whose
    // values are not reused after deletes. DateTime and Memo both become TEXT.
    switch (type) {
    case FieldType::Boolean:
        return QStringLiteral("BOOLEAN");
    case FieldType::Int8:
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Word32:
        return QStringLiteral("INTEGER");
    case FieldType::AutoInc:
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case FieldType::DateTime:
    case FieldType::Memo:
        return QStringLiteral("TEXT");
    case FieldType::ShortString:
        return QStringLiteral("VARCHAR(%1)").arg(size);
    }
    return {};
}

QString Schema::defaultText(const FieldDef& field)
{
    // A field with no default gives an empty string.
    if (!field.defaultValue.isValid())
        return {};
    // Booleans give "true" or "false" here, while the DDL literal below uses 1 and 0. For example,
    // Monitoring gives "false" and fmLoopsWidth gives "626".
    if (field.type == FieldType::Boolean)
        return field.defaultValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return field.defaultValue.toString();
}

QString Schema::quoteIdentifier(QStringView name)
{
    QString quoted = name.toString();
    // An embedded double quote is doubled, so a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString Schema::sqlIndexName(const QString& table, const QString& indexName)
{
    // SQLite index names are shared across the whole database, and Plate and LinkSetup both have
    // an idxPort. The table prefix keeps index names apart, for example LinkSetup3_idxPort and
    // Plate_idxPort.
    return table + QLatin1Char('_') + indexName;
}

namespace {

// A default as an SQL literal. Defaults are constants of the schema above, never outside input;
// DDL cannot take bound parameters, so text is quoted here with doubled single quotes.
QString defaultLiteral(const FieldDef& field)
{
    // SQLite stores booleans as integers, so the literal is 1 or 0.
    if (field.type == FieldType::Boolean)
        return field.defaultValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (field.type == FieldType::ShortString || field.type == FieldType::Memo) {
        QString value = field.defaultValue.toString();
        value.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    }
    // Integer kinds go through toLongLong; for example, MatrixUsers' −1 gives "-1".
    return QString::number(field.defaultValue.toLongLong());
}

} // namespace

// The table name is a separate argument, so one structure can make several tables, such as
// LinkSetup3 and TempLinkSetup3. A column comes out as, for example, "fmLoopsWidth" INTEGER
// DEFAULT 626.
QString Schema::createTableSql(const TableStructure& structure, const QString& table)
{
    QStringList columns;
    for (const FieldDef& field : structure.fields) {
        QString column = quoteIdentifier(field.name) + QLatin1Char(' ') + sqlType(field.type, field.size);
        if (field.defaultValue.isValid())
            column += QStringLiteral(" DEFAULT ") + defaultLiteral(field);
        columns << column;
    }
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(quoteIdentifier(table), columns.join(QStringLiteral(", ")));
}

QStringList Schema::createIndexSql(const TableStructure& structure, const QString& table)
{
    QStringList statements;
    for (const IndexDef& index : structure.indexes) {
        // Primary-key entries and entries with no fields make no statement; the key comes from the
        // AutoInc column.
        if (index.primaryKey || index.fields.isEmpty())
            continue;
        QStringList columns;
        for (const QString& field : index.fields)
            columns << quoteIdentifier(field);
        // For example, Devices gives CREATE INDEX "Devices_idxid" ON "Devices" ("loop", "device").
        // UNIQUE is added only when index.unique is set.
        statements << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                          .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                               quoteIdentifier(sqlIndexName(table, index.name)), quoteIdentifier(table),
                               columns.join(QStringLiteral(", ")));
    }
    return statements;
}

} // namespace rc::db
