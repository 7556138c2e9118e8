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

QSqlQuery selectRows(const QSqlDatabase& db, LineKind kind, const QString& table, const QString& where,
                     const QVariantList& values, const QString& order)
{
    return execOrThrow(db,
                       QStringLiteral("select %1 from %2 where %3 order by %4")
                           .arg(ConfigFileWriter::selectList(ConfigFormat::structure(kind)),
                                Schema::quoteIdentifier(table), where, order),
                       values);
}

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
    return code == 0 ? QVariant(qint64(0)) : QVariant(codes.value(code, 0));
}

QString defaultGateway()
{
    return Schema::defaultText(*Schema::structure(Family::NameRing).field(u"IP"));
}

} // namespace

bool isSerialNumber(const QString& serial)
{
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
    const int total = int(file.rows.size());
    int done = 0;
    auto step = [&] {
        ++done;
        if (progress)
            progress(done, total);
    };

    rc::db::WriteTransaction tx(db);
    if (execOrThrow(db, QStringLiteral("select kod from namering where visible=true and name=?"), {name})
            .next())
        throw FileRefused(nameTakenMessage(name));

    // The ring.
    const FileRow& ringRow = file.rows.first();
    RowValues ringValues;
    ringValues.addAllExcept(ringRow, {"Name", "visible"});
    ringValues.set(QStringLiteral("Name"), name);
    ringValues.set(QStringLiteral("visible"), true);
    const QVariant gateway = textOf(ringRow, "IP");
    const QVariant localSerial = textOf(ringRow, "localSerialnumber");
    bool identityCleared = false;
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
    if (!identityCleared && !localSerial.isNull() && localSerial.toString() != unknownSerial()) {
        const QString serial = localSerial.toString();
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
    if (identityCleared) {
        ringValues.set(QStringLiteral("IP"), defaultGateway());
        ringValues.set(QStringLiteral("localSerialnumber"), unknownSerial());
    }
    result.ring = int(RowInserter(db, QStringLiteral("NameRing")).insert(ringValues));
    step();

    // Its tables; a table left by an earlier ring of that code would carry stale rows.
    rc::db::SchemaUpkeep upkeep(db);
    upkeep.setCallerTransaction(true);
    upkeep.createRingTables(result.ring);
    const QString linkSetup = Schema::linkSetupTable(result.ring);
    execOrThrow(db, QStringLiteral("delete from %1").arg(Schema::quoteIdentifier(linkSetup)));
    execOrThrow(db, QStringLiteral("delete from %1")
                        .arg(Schema::quoteIdentifier(Schema::tempLinkSetupTable(result.ring))));

    // Half-sets.
    QSet<QString> serials;
    {
        QSqlQuery live =
            execOrThrow(db, QStringLiteral("select serialnumber from devices where visible=true"));
        while (live.next())
            serials.insert(live.value(0).toString());
    }
    QStringList clashed;
    QHash<qint64, qint64> deviceCodes;
    struct Neighbours
    {
        qint64 id;
        QVariant west;
        QVariant east;
    };
    QList<Neighbours> neighbours;
    RowInserter devices(db, QStringLiteral("Devices"));
    for (const FileRow& row : file.rows) {
        if (row.kind != LineKind::Devices)
            continue;
        RowValues values;
        values.addAllExcept(row, {"loop", "visible", "SerialNumber", "DiagramD0", "DiagramD1"});
        QString serial = textOf(row, "SerialNumber").toString();
        if (serial != unknownSerial() && (!isSerialNumber(serial) || serials.contains(serial))) {
            if (!serial.isEmpty())
                clashed << QStringLiteral("%1 (%2)").arg(textOf(row, "Name").toString(), serial);
            serial = unknownSerial();
        }
        serials.insert(serial);
        const QVariant west = textOf(row, "DiagramD0");
        const QVariant east = textOf(row, "DiagramD1");
        values.set(QStringLiteral("loop"), result.ring);
        values.set(QStringLiteral("visible"), true);
        values.set(QStringLiteral("SerialNumber"), serial);
        // Neighbours are set once every half-set has its new code.
        values.set(QStringLiteral("DiagramD0"), west.isNull() ? west : QVariant(0));
        values.set(QStringLiteral("DiagramD1"), east.isNull() ? east : QVariant(0));
        const qint64 id = devices.insert(values);
        if (row.key && !deviceCodes.contains(*row.key))
            deviceCodes.insert(*row.key, id);
        if (west.toLongLong() != 0 || east.toLongLong() != 0)
            neighbours.append({id, west, east});
        ++result.halfSets;
        step();
    }
    if (!clashed.isEmpty())
        result.notices << QStringLiteral(
                              "Серийные номера этих полукомплектов уже используются или неверны, они "
                              "созданы с номером 000000: %1.")
                              .arg(clashed.join(QStringLiteral(", ")));
    if (!neighbours.isEmpty()) {
        ReferenceUpdater update(db, QStringLiteral("Devices"),
                                {QStringLiteral("DiagramD0"), QStringLiteral("DiagramD1")},
                                QStringLiteral("id"));
        for (const Neighbours& n : std::as_const(neighbours))
            update.update({mapped(n.west, deviceCodes), mapped(n.east, deviceCodes)}, n.id);
    }

    // Links between half-sets.
    RowInserter briges(db, QStringLiteral("Briges"));
    for (const FileRow& row : file.rows) {
        if (row.kind != LineKind::Briges)
            continue;
        RowValues values;
        values.addAllExcept(row, {"kodNameRing", "DeviceFrom", "DeviceTo"});
        values.set(QStringLiteral("kodNameRing"), result.ring);
        values.set(QStringLiteral("DeviceFrom"), mapped(textOf(row, "DeviceFrom"), deviceCodes));
        values.set(QStringLiteral("DeviceTo"), mapped(textOf(row, "DeviceTo"), deviceCodes));
        briges.insert(values);
        ++result.links;
        step();
    }

    // Tract assignments; the link between two rows (PlateFrom) is set once both exist.
    QHash<qint64, qint64> rowCodes;
    struct Link
    {
        qint64 kod;
        QVariant partner;
    };
    QList<Link> links;
    RowInserter rows(db, linkSetup);
    for (const FileRow& row : file.rows) {
        if (row.kind != LineKind::LinkSetup)
            continue;
        RowValues values;
        values.addAllExcept(row, {"KodDevice", "PlateFrom"});
        values.set(QStringLiteral("KodDevice"), mapped(textOf(row, "KodDevice"), deviceCodes));
        const QVariant partner = textOf(row, "PlateFrom");
        if (row.value(u"PlateFrom"))
            values.set(QStringLiteral("PlateFrom"), partner.isNull() ? partner : QVariant(0));
        const qint64 kod = rows.insert(values);
        if (row.key && !rowCodes.contains(*row.key))
            rowCodes.insert(*row.key, kod);
        if (partner.toLongLong() != 0)
            links.append({kod, partner});
        ++result.linkSetupRows;
        step();
    }
    if (!links.isEmpty()) {
        ReferenceUpdater update(db, linkSetup, {QStringLiteral("PlateFrom")}, QStringLiteral("kod"));
        for (const Link& link : std::as_const(links))
            update.update({mapped(link.partner, rowCodes)}, link.kod);
    }
    tx.commit();
    return result;
}

} // namespace rc::files
