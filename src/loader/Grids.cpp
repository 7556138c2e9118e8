/*
 * Builds the rows of two display grids from a board's configuration. firmwareRows turns the
 * undeleted firmware records into rows and always begins with two fixed rows for types 0 and 1.
 * extensionRows turns the block's first three extension slots into rows. fill copies one record's
 * version, file name, date and integrity text into a row.
 */
#include "loader/Grids.h"

#include "loader/Firmware.h"
#include "loader/Texts.h"

namespace loader {

namespace {

void fill(FirmwareRow& row, const FirmwareRecord& r)
{
    row.present = true;
    row.version = QString::number(r.version);
    row.file = firmwareFileName(r.type, r.version);
    // Day and month are padded to two digits and the year is not, so day 5 and month 3 give
    // "05.03." followed by the year.
    row.date = QStringLiteral("%1.%2.%3")
                   .arg(r.day, 2, 10, QLatin1Char('0'))
                   .arg(r.month, 2, 10, QLatin1Char('0'))
                   .arg(r.year);
    row.integrity = r.damaged ? text::kIntegrityError : text::kIntegrityOk;
}

} // namespace

QList<FirmwareRow> firmwareRows(const QList<FirmwareRecord>& table, const NameLists& names)
{
    // Rows 0 and 1 exist even when no record of that type is stored. They then keep the
    // missing-firmware text and present stays false.
    QList<FirmwareRow> rows(2);
    for (int t = 0; t < 2; ++t) {
        rows[t].firmwareType = t;
        rows[t].description = names.firmware(t);
        rows[t].file = text::kMissingFirmware;
    }
    for (const FirmwareRecord& r : table) {
        if (r.deleted)
            continue;
        if (r.type <= 1) {
            // Only the first undeleted record of type 0 or 1 fills its fixed row. Later records of
            // the same type are passed over because present is already set.
            if (!rows[r.type].present)
                fill(rows[r.type], r);
            continue;
        }
        FirmwareRow row;
        row.firmwareType = r.type;
        row.type = shownFirmwareType(r.type);
        row.description = names.firmware(r.type);
        fill(row, r);
        rows.append(row);
    }
    return rows;
}

QList<ExtensionRow> extensionRows(const ConfigBlock& block, const NameLists& names)
{
    QList<ExtensionRow> rows;
    for (int i = 0; i < 3; ++i) {
        const ExtensionSlot s = block.slot(i);
        ExtensionRow row;
        // An empty slot still takes a row, with only the empty-slot description, so the list keeps
        // one row for each of the three slots.
        if (!s.installed()) {
            row.description = text::kSlotEmpty;
        } else {
            row.type = QString::number(s.type);
            row.description = names.board(s.type);
            row.modification = QString::number(s.modification);
        }
        rows.append(row);
    }
    return rows;
}

} // namespace loader
