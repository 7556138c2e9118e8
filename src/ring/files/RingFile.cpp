/*
 * Exports a live ring to a ring file and imports such a file as a new ring. write reads NameRing,
 * the live Devices, Briges and the ring's LinkSetup table, in that order, through selectRows into
 * ConfigFileWriter. RingImporter::apply works inside one WriteTransaction. It inserts the ring,
 * creates and empties its tables, and precomputes new codes for half-sets and link-setup rows. It
 * then inserts half-sets, links and link-setup rows, rewriting their cross-references through the
 * deviceCodes and rowCodes maps built beforehand.
 */
#include "ring/files/RingFile.h"

#include "db/Schema.h"
#include "db/SchemaUpkeep.h"
#include "db/SqlUtil.h"
#include "ring/files/RowInserter.h"

#include <QHash>
#include <QSet>

namespace rc::files {

using rc::db::execOrThrow;
using rc::db::Family;
using rc::db::Schema;

namespace {

// The column list comes from the line kind and the table is quoted. `where` and `order` are
// inserted as given, so callers pass fixed SQL and bind their values.
QSqlQuery selectRows(const QSqlDatabase& db, LineKind kind, const QString& table, const QString& where,
                     const QVariantList& values, const QString& order)
{
    return execOrThrow(db,
                       QStringLiteral("select %1 from %2 where %3 order by %4")
                           .arg(ConfigFileWriter::selectList(ConfigFormat::structure(kind)),
                                Schema::quoteIdentifier(table), where, order),
                       values);
}

// Gives a null QVariant when the row lacks the field, so callers can tell an absent field from an
// empty one.
QVariant textOf(const FileRow& row, const char* field)
{
    const FieldValue* v = row.value(QString::fromLatin1(field));
    return v ? v->value : QVariant();
}

// A reference of the file replaced by the new code of the row it named: null stays null, 0 stays 0,
// a code the file does not hold becomes 0.
QVariant mapped(const QVariant& old, const QHash<qint64, qint64>& codes)
{
    if (old.isNull())
        return old;
    const qint64 code = old.toLongLong();
    // Example: with codes {12→40}, 12 gives 40, 0 gives 0 and 99 gives 0.
    return code == 0 ? QVariant(qint64(0)) : QVariant(codes.value(code, 0));
}

QString defaultGateway()
{
    // The schema's declared default of NameRing.IP. It is both the address never checked for
    // clashes and the value a cleared identity gets.
    return Schema::defaultText(*Schema::structure(Family::NameRing).field(u"IP"));
}

} // namespace

bool isSerialNumber(const QString& serial)
{
    // Example: "012345" passes, while "12345" and "01234a" fail.
    if (serial.size() != 6)
        return false;
    for (const QChar c : serial)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString RingFile::filter()
{
    return QStringLiteral("Конфигурация оптического кольца (*.n4lp);;Все файлы (*)");
}

QByteArray RingFile::write(const QSqlDatabase& db, int ring)
{
    ConfigFileWriter writer(Dialect::RingFile);
    {
        QSqlQuery row = selectRows(db, LineKind::NameRing, QStringLiteral("NameRing"),
                                   QStringLiteral("visible=true and kod=?"), {ring}, QStringLiteral("kod"));
        if (!row.next())
            throw FileRefused(QStringLiteral("Кольцо с кодом %1 не найдено.").arg(ring));
        writer.addRow(LineKind::NameRing, row);
    }
    {
        QSqlQuery rows = selectRows(db, LineKind::Devices, QStringLiteral("Devices"),
                                    QStringLiteral("visible=true and loop=?"), {ring}, QStringLiteral("id"));
        while (rows.next())
            writer.addRow(LineKind::Devices, rows);
    }
    {
        QSqlQuery rows = selectRows(db, LineKind::Briges, QStringLiteral("Briges"),
                                    QStringLiteral("kodNameRing=?"), {ring}, QStringLiteral("kod"));
        while (rows.next())
            writer.addRow(LineKind::Briges, rows);
    }
    {
        // The ring's own LinkSetup table holds only its rows, hence the condition that is always
        // true.
        QSqlQuery rows = selectRows(db, LineKind::LinkSetup, Schema::linkSetupTable(ring),
                                    QStringLiteral("1=1"), {}, QStringLiteral("kod"));
        while (rows.next())
            writer.addRow(LineKind::LinkSetup, rows);
    }
    return writer.finish();
}

ConfigFileContents RingFile::read(const QByteArray& bytes, const QString& fileName)
{
    return readConfigFile(
        bytes, Dialect::RingFile, fileName, LineKind::NameRing,
        QStringLiteral("Файл \"%1\" не является файлом конфигурации кольца.").arg(fileName));
}

QString RingFile::ringName(const ConfigFileContents& file)
{
    if (file.rows.isEmpty())
        return {};
    return textOf(file.rows.first(), "Name").toString();
}

QString RingImporter::nameTakenMessage(const QString& name)
{
    return QStringLiteral("Название кольца \"%1\" уже используется.").arg(name);
}

RingImportResult RingImporter::apply(const QSqlDatabase& db, const ConfigFileContents& file,
                                     const QString& name, const Progress& progress)
{
    RingImportResult result;
    result.name = name;
    // Progress counts one unit per file row. step runs after the ring and after each inserted
    // half-set, link and link-setup row.
    const int total = int(file.rows.size());
    int done = 0;
    auto step = [&] {
        ++done;
        if (progress)
            progress(done, total);
    };

    rc::db::WriteTransaction tx(db);
    // Checked after the transaction has begun, so a name taken since the caller's own check is
    // still refused.
    if (execOrThrow(db, QStringLiteral("select kod from namering where visible=true and name=?"), {name})
            .next())
        throw FileRefused(nameTakenMessage(name));

    // The ring.
    const FileRow& ringRow = file.rows.first();
    RowValues ringValues;
    // Everything else, IP and localSerialnumber included, is copied from the file. Those two are
    // overwritten below only when the identity is cleared.
    ringValues.addAllExcept(ringRow, {"Name", "visible"});
    ringValues.set(QStringLiteral("Name"), name);
    ringValues.set(QStringLiteral("visible"), true);
    const QVariant gateway = textOf(ringRow, "IP");
    const QVariant localSerial = textOf(ringRow, "localSerialnumber");
    bool identityCleared = false;
    // A missing, empty or default gateway never counts as a clash, so only a real address is
    // looked up.
    if (!gateway.isNull() && !gateway.toString().isEmpty() && gateway.toString() != defaultGateway()) {
        QSqlQuery other =
            execOrThrow(db, QStringLiteral("select name from namering where visible=true and ip=?"),
                        {gateway.toString()});
        if (other.next()) {
            result.notices << QStringLiteral(
                                  "Адрес шлюза %1, указанный в файле, уже использует кольцо \"%2\". "
                                  "Адрес шлюза и серийный номер локального полукомплекта кольца \"%3\" "
                                  "сброшены: задайте их в окне \"Параметры соединения\".")
                                  .arg(gateway.toString(), other.value(0).toString(), name);
            identityCleared = true;
        }
    }
    // Skipped when the gateway already cleared the identity, and "000000" never clashes. Example:
    // a local serial "12345" fails isSerialNumber and clears the identity without any query.
    if (!identityCleared && !localSerial.isNull() && localSerial.toString() != unknownSerial()) {
        const QString serial = localSerial.toString();
        // The query runs only for a well-formed serial, because && stops on the first false.
        const bool used =
            isSerialNumber(serial) &&
            execOrThrow(db, QStringLiteral("select id from devices where visible=true and serialnumber=?"),
                        {serial})
                .next();
        if (used || !isSerialNumber(serial)) {
            result.notices << QStringLiteral(
                                  "Серийный номер локального полукомплекта \"%1\", указанный в файле, "
                                  "уже используется или неверен. Адрес шлюза и серийный номер локального "
                                  "полукомплекта кольца \"%2\" сброшены: задайте их в окне \"Параметры "
                                  "соединения\".")
                                  .arg(serial, name);
            identityCleared = true;
        }
    }
    // Both values are reset together, whichever check failed, so the ring never keeps half of the
    // file's identity.
    if (identityCleared) {
        ringValues.set(QStringLiteral("IP"), defaultGateway());
        ringValues.set(QStringLiteral("localSerialnumber"), unknownSerial());
    }
    // The new NameRing code, from lastInsertId, names the ring's tables and becomes loop and
    // kodNameRing below.
    result.ring = int(RowInserter(db, QStringLiteral("NameRing")).insert(ringValues));
    step();

    // Its tables; a table left by an earlier ring of that code would carry stale rows.
    rc::db::SchemaUpkeep upkeep(db);
    // The tables are created inside tx, so a later failure removes them along with the rows.
    upkeep.setCallerTransaction(true);
    upkeep.createRingTables(result.ring);
    const QString linkSetup = Schema::linkSetupTable(result.ring);
    execOrThrow(db, QStringLiteral("delete from %1").arg(Schema::quoteIdentifier(linkSetup)));
    execOrThrow(db, QStringLiteral("delete from %1")
                        .arg(Schema::quoteIdentifier(Schema::tempLinkSetupTable(result.ring))));

    // Half-sets and link-setup rows get their new codes before they are written, so that every
    // reference between them is written once, already replaced: the codes follow the highest code the
    // table ever gave (the write lock is ours, nobody else adds rows meanwhile).
    auto nextCodes = [&db](const QString& table, const QString& key) {
        // Example: sqlite_sequence holds 50 and max(id) is 48 after deletions, so the next code is
        // 51. A table with neither a sequence entry nor rows gives 1. The table name is matched
        // without regard to case.
        QSqlQuery q =
            execOrThrow(db,
                        QStringLiteral("select max(coalesce((select seq from sqlite_sequence where "
                                       "name=? collate nocase),0),coalesce((select max(%1) from %2),0))")
                            .arg(Schema::quoteIdentifier(key), Schema::quoteIdentifier(table)),
                        {table});
        return q.next() ? q.value(0).toLongLong() + 1 : 1;
    };
    QHash<qint64, qint64> deviceCodes;
    QHash<qint64, qint64> rowCodes;
    {
        qint64 nextDevice = nextCodes(QStringLiteral("Devices"), QStringLiteral("id"));
        qint64 nextRow = nextCodes(linkSetup, QStringLiteral("kod"));
        // Codes are handed out in file order, the same order the insert loops walk, so each row's
        // precomputed code is the one it is inserted with. A row without a key still uses up a
        // code, and a repeated key keeps its first row's code.
        for (const FileRow& row : file.rows) {
            if (row.kind == LineKind::Devices) {
                const qint64 id = nextDevice++;
                if (row.key && !deviceCodes.contains(*row.key))
                    deviceCodes.insert(*row.key, id);
            } else if (row.kind == LineKind::LinkSetup) {
                const qint64 kod = nextRow++;
                if (row.key && !rowCodes.contains(*row.key))
                    rowCodes.insert(*row.key, kod);
            }
        }
    }

    // Half-sets.
    QSet<QString> serials;
    {
        // Starts from the live serials of every ring. Each imported serial is added as it goes, so
        // of two file half-sets with one serial only the first keeps it.
        QSqlQuery live =
            execOrThrow(db, QStringLiteral("select serialnumber from devices where visible=true"));
        while (live.next())
            serials.insert(live.value(0).toString());
    }
    QStringList clashed;
    RowInserter devices(db, QStringLiteral("Devices"));
    // Nothing has entered Devices since the codes were precomputed, so this start equals the
    // earlier one and the explicit ids match deviceCodes.
    qint64 nextDevice = nextCodes(QStringLiteral("Devices"), QStringLiteral("id"));
    for (const FileRow& row : file.rows) {
        if (row.kind != LineKind::Devices)
            continue;
        RowValues values;
        values.set(QStringLiteral("id"), nextDevice++);
        values.addAllExcept(row, {"loop", "visible", "SerialNumber", "DiagramD0", "DiagramD1"});
        QString serial = textOf(row, "SerialNumber").toString();
        // Example: "ABC" or a serial already live becomes "000000" and is listed in the notice. An
        // empty serial also becomes "000000" but is not listed.
        if (serial != unknownSerial() && (!isSerialNumber(serial) || serials.contains(serial))) {
            if (!serial.isEmpty())
                clashed << QStringLiteral("%1 (%2)").arg(textOf(row, "Name").toString(), serial);
            serial = unknownSerial();
        }
        serials.insert(serial);
        values.set(QStringLiteral("loop"), result.ring);
        values.set(QStringLiteral("visible"), true);
        values.set(QStringLiteral("SerialNumber"), serial);
        // The neighbours are written only when the file has those fields, so an absent field keeps
        // the column default instead of 0.
        if (row.value(u"DiagramD0"))
            values.set(QStringLiteral("DiagramD0"), mapped(textOf(row, "DiagramD0"), deviceCodes));
        if (row.value(u"DiagramD1"))
            values.set(QStringLiteral("DiagramD1"), mapped(textOf(row, "DiagramD1"), deviceCodes));
        devices.insert(values);
        ++result.halfSets;
        step();
    }
    if (!clashed.isEmpty())
        result.notices << QStringLiteral(
                              "Серийные номера этих полукомплектов уже используются или неверны, они "
                              "созданы с номером 000000: %1.")
                              .arg(clashed.join(QStringLiteral(", ")));

    // Links between half-sets.
    RowInserter briges(db, QStringLiteral("Briges"));
    for (const FileRow& row : file.rows) {
        if (row.kind != LineKind::Briges)
            continue;
        RowValues values;
        values.addAllExcept(row, {"kodNameRing", "DeviceFrom", "DeviceTo"});
        values.set(QStringLiteral("kodNameRing"), result.ring);
        // DeviceFrom and DeviceTo are always set. An absent field reads as null, and mapped keeps
        // it null.
        values.set(QStringLiteral("DeviceFrom"), mapped(textOf(row, "DeviceFrom"), deviceCodes));
        values.set(QStringLiteral("DeviceTo"), mapped(textOf(row, "DeviceTo"), deviceCodes));
        briges.insert(values);
        ++result.links;
        step();
    }

    // Tract assignments.
    RowInserter rows(db, linkSetup);
    qint64 nextRow = nextCodes(linkSetup, QStringLiteral("kod"));
    for (const FileRow& row : file.rows) {
        if (row.kind != LineKind::LinkSetup)
            continue;
        RowValues values;
        values.set(QStringLiteral("kod"), nextRow++);
        values.addAllExcept(row, {"KodDevice", "PlateFrom"});
        // KodDevice is always remapped. PlateFrom names another link-setup row, so it maps through
        // rowCodes and only when the file has it.
        values.set(QStringLiteral("KodDevice"), mapped(textOf(row, "KodDevice"), deviceCodes));
        if (row.value(u"PlateFrom"))
            values.set(QStringLiteral("PlateFrom"), mapped(textOf(row, "PlateFrom"), rowCodes));
        rows.insert(values);
        ++result.linkSetupRows;
        step();
    }
    tx.commit();
    return result;
}

} // namespace rc::files
