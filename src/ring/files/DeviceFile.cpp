/*
 * Writes the device file of one half-set, reads it back, and restores a half-set from it. write
 * selects the live Devices row and then that half-set's rows of the ring's LinkSetup table, and
 * feeds them to ConfigFileWriter in that order. read parses with readConfigFile, requiring a
 * Devices line first, and refuses any later Devices or NameRing line. DeviceRestorer::apply relies
 * on that first row: it inserts a new Devices row from it and then the LinkSetup rows, inside one
 * WriteTransaction.
 */
#include "ring/files/DeviceFile.h"

#include "db/Schema.h"
#include "db/SqlUtil.h"
#include "ring/files/RowInserter.h"

namespace rc::files {

using rc::db::execOrThrow;
using rc::db::Schema;

namespace {

// Reads a field of the first row as text. An empty file and a first row without the field both
// give an empty string, which apply's toInt turns into 0.
QString valueText(const ConfigFileContents& file, const char* field)
{
    if (file.rows.isEmpty())
        return {};
    const FieldValue* v = file.rows.first().value(QString::fromLatin1(field));
    return v ? v->value.toString() : QString();
}

} // namespace

QString DeviceFile::filter()
{
    return QStringLiteral("Конфигурация устройства (*.n4dv);;Все файлы (*)");
}

QByteArray DeviceFile::write(const QSqlDatabase& db, int ring, int id)
{
    ConfigFileWriter writer(Dialect::DeviceFile);
    {
        // The selected columns are those of the Devices line structure, so the writer receives
        // them in the layout it expects.
        QSqlQuery row =
            execOrThrow(db,
                        QStringLiteral("select %1 from Devices where visible=true and id=?")
                            .arg(ConfigFileWriter::selectList(ConfigFormat::structure(LineKind::Devices))),
                        {id});
        // A hidden or absent half-set is refused, so no file is ever written without its devices
        // line.
        if (!row.next())
            throw FileRefused(QStringLiteral("Полукомплект с кодом %1 не найден.").arg(id));
        writer.addRow(LineKind::Devices, row);
    }
    // Ordered by kod, so the file lists link-setup rows in code order.
    QSqlQuery rows =
        execOrThrow(db,
                    QStringLiteral("select %1 from %2 where KodDevice=? order by kod")
                        .arg(ConfigFileWriter::selectList(ConfigFormat::structure(LineKind::LinkSetup)),
                             Schema::quoteIdentifier(Schema::linkSetupTable(ring))),
                    {id});
    while (rows.next())
        writer.addRow(LineKind::LinkSetup, rows);
    return writer.finish();
}

ConfigFileContents DeviceFile::read(const QByteArray& bytes, const QString& fileName)
{
    const QString notThis =
        QStringLiteral("Файл \"%1\" не является файлом конфигурации устройства.").arg(fileName);
    ConfigFileContents file =
        readConfigFile(bytes, Dialect::DeviceFile, fileName, LineKind::Devices, notThis);
    // Row 0 is the devices line readConfigFile was told to expect, so only later rows are checked.
    for (qsizetype i = 1; i < file.rows.size(); ++i) {
        const FileRow& row = file.rows.at(i);
        // One half-set per file: a file with several is not one this program writes.
        if (row.kind == LineKind::Devices || row.kind == LineKind::NameRing)
            throw FileRefused(notThis);
    }
    // Briges lines are dropped instead of refused, so a file carrying them still reads. apply only
    // copies LinkSetup rows.
    file.rows.removeIf([](const FileRow& row) { return row.kind == LineKind::Briges; });
    return file;
}

QString DeviceFile::name(const ConfigFileContents& file)
{
    return valueText(file, "Name");
}

QString DeviceFile::serialNumber(const ConfigFileContents& file)
{
    return valueText(file, "SerialNumber");
}

int DeviceRestorer::apply(const QSqlDatabase& db, const ConfigFileContents& file, int ring,
                          const QString& name, const QString& serial,
                          std::optional<std::pair<int, int>> position)
{
    rc::db::WriteTransaction tx(db);
    RowValues device;
    device.addAllExcept(file.rows.first(),
                        {"loop", "Name", "SerialNumber", "DiagramD0", "DiagramD1", "visible"});
    device.set(QStringLiteral("loop"), ring);
    device.set(QStringLiteral("Name"), name);
    device.set(QStringLiteral("SerialNumber"), serial);
    // The neighbour codes in the file belong to the source database, so the restored half-set
    // starts unconnected.
    device.set(QStringLiteral("DiagramD0"), 0);
    device.set(QStringLiteral("DiagramD1"), 0);
    device.set(QStringLiteral("visible"), true);
    // set replaces the diagramtop/diagramleft copied from the file, matching columns regardless of
    // case, or appends them if the file had none.
    if (position) {
        device.set(QStringLiteral("diagramtop"), position->first);
        device.set(QStringLiteral("diagramleft"), position->second);
    }
    // The half-set keeps the number it had, unless a live half-set of this ring holds it already: two
    // half-sets with one number would have no defined order in the ring. Then it gets the number a newly
    // drawn half-set would get.
    const int number = valueText(file, "device").toInt();
    // Example: the file says device 3, and ring 2 already has a live device 3 with the largest
    // number 7. The half-set then gets 8. Without a clash, the number copied from the file by
    // addAllExcept stays.
    if (execOrThrow(db, QStringLiteral("select 1 from devices where visible=true and loop=? and device=?"),
                    {ring, number})
            .next()) {
        QSqlQuery largest = execOrThrow(
            db, QStringLiteral("select coalesce(max(device), 0) from devices where visible=true and loop=?"),
            {ring});
        // The aggregate always returns one row, and coalesce turns an empty ring into 0.
        largest.next();
        device.set(QStringLiteral("device"), largest.value(0).toInt() + 1);
    }
    // The new id from lastInsertId becomes KodDevice of every LinkSetup row below, so Devices has
    // to be inserted first.
    const qint64 id = RowInserter(db, QStringLiteral("Devices")).insert(device);

    RowInserter rows(db, Schema::linkSetupTable(ring));
    for (const FileRow& row : file.rows) {
        if (row.kind != LineKind::LinkSetup)
            continue;
        RowValues values;
        // PlateFrom named a row of the source table. Its code means nothing here, so it is reset
        // to 0.
        values.addAllExcept(row, {"KodDevice", "PlateFrom"});
        values.set(QStringLiteral("KodDevice"), id);
        values.set(QStringLiteral("PlateFrom"), 0);
        rows.insert(values);
    }
    tx.commit();
    return int(id);
}

} // namespace rc::files
