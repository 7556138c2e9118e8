/*
 * Fuzz check for the loader's parsing of one board datagram; any broken invariant prints its
 * message and aborts, so the fuzzer records it as a crash. `fuzzLoaderDatagram` reads the reply
 * code, stops unless the board signature is present, and then checks any configuration block built
 * from the reply. `checkTable` works over that block's firmware records. It checks that records
 * write back unchanged, the grid rows, free-block counts and free-run search, deletion by type,
 * and that a packing plan ends. Text and start-up status replies are parsed only to catch crashes
 * or overlong text.
 */
#include "FuzzDatagrams.h"

#include "loader/Firmware.h"
#include "loader/Grids.h"
#include "loader/Protocol.h"
#include "loader/StartupReport.h"

#include <QByteArrayView>
#include <cstdio>
#include <cstdlib>

using namespace loader;

namespace {

void check(bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "loader datagram: %s\n", what);
    std::abort();
}

void checkTable(const ConfigBlock& block)
{
    // Static, so the default name lists are built once and shared by every input.
    static const NameLists names = NameLists::defaults();
    const QList<FirmwareRecord> records = block.records();
    // Each record takes kRecordSize bytes past the empty table's length, so a table that is two
    // records longer than empty must yield two records.
    check((block.tableLength() - kEmptyTableLength) / kRecordSize == records.size(),
          "record count follows the table length");

    // Records survive being written back unchanged.
    ConfigBlock copy = block;
    copy.setRecords(records);
    check(copy.records() == records, "records written back");
    // The rewritten table may be shorter than the received bytes, so only its own length is
    // compared.
    check(copy.tableBytes() == block.tableBytes().left(copy.tableLength()), "table bytes written back");

    const QList<FirmwareRow> rows = firmwareRows(records, names);
    check(rows.size() >= 2 && rows[0].firmwareType == 0 && rows[1].firmwareType == 1, "main grid rows");
    check(extensionRows(block, names).size() == 3, "three extension slots");

    const int usable = block.usableBlocks();
    check(usable >= 0 && usable <= 255, "usable blocks");
    const int freeIgnoringDeleted = freeBlockCount(records, usable, false);
    const int free = freeBlockCount(records, usable, true);
    // Passing true may never count more free blocks than passing false, and neither count may
    // exceed the usable blocks.
    check(free <= freeIgnoringDeleted && freeIgnoringDeleted <= usable, "free block counts");
    for (const int needed : {1, 3, 17}) {
        const auto run = findFreeRun(records, usable, needed);
        if (!run)
            continue;
        check(*run >= 1 && *run + needed - 1 <= usable, "free run inside the flash");
        FirmwareRecord taken;
        taken.firstBlock = *run;
        taken.blockCount = needed;
        // Adding the found run as a taken record must lower the free count by exactly `needed`, so
        // none of its blocks was already in use.
        check(freeBlockCount(QList<FirmwareRecord>(records) << taken, usable, true) == free - needed,
              "free run was free");
    }

    for (const FirmwareRecord& r : records) {
        const QList<FirmwareRecord> after = tableDeleting(records, r.type);
        for (const FirmwareRecord& a : after)
            check(a.type != r.type || a.deleted, "deleted type has no live record");
        if (!r.deleted) {
            const StoredCheck stored = checkStoredFirmware(records, r);
            check(stored != StoredCheck::Missing, "a live record is found");
        }
    }

    PackingPlan plan(records);
    int moves = 0;
    while (const auto move = plan.next()) {
        // A cap of 256 moves makes a plan that never ends fail here instead of hanging the run.
        check(++moves <= 256, "packing ends");
        check(move->destination >= 1 && move->destination < move->source, "packing moves down");
    }
}

} // namespace

void fuzzLoaderDatagram(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView d(reinterpret_cast<const char*>(data), qsizetype(size));
    const int code = replyCode(d);
    // The parser returns -1 or a value from 0 to 127.
    check(code == -1 || (code >= 0 && code < 128), "reply code");
    if (!hasBoardSignature(d))
        return;
    if (const auto block = ConfigBlock::fromReply(d)) {
        check(block->bytes().size() == kConfigBlockSize, "block size");
        // The table length comes from the datagram's size minus kNetworkOffset.
        check(block->tableLength() == d.size() - kNetworkOffset, "table length from the datagram");
        check(block->tableBytes() == d.sliced(kNetworkOffset).toByteArray(), "table bytes as received");
        checkTable(*block);
    }
    if (code == reply::Text)
        check(boardText(d.sliced(qMin<qsizetype>(9, d.size()))).size() <= 80, "board text length");
    if (code == reply::StartupStatus && d.size() >= 11)
        startupReport(quint8(d[9]), quint8(d[10]));
}
