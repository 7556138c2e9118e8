#pragma once

#include "loader/Protocol.h"

#include <QByteArray>
#include <QString>

class QIODevice;
#include <functional>
#include <optional>

// Firmware files: their names, the image sent to the board, and where it goes in flash.
namespace loader {

inline constexpr int kWindowBlocks = 3;

struct FirmwareId
{
    int type = 0;
    int version = 0;
    friend bool operator==(const FirmwareId&, const FirmwareId&) = default;
};

// Type and version from a firmware file name (without path): pp<V>.mem, om<V>.rbf, pe<V>.rbf, pr<N>v<V>.rbf.
std::optional<FirmwareId> firmwareIdFromName(const QString& fileName);
// The name a stored firmware is shown with, rebuilt from its type and version.
QString firmwareFileName(int type, int version);
// The type column of the firmware grid: blank for 0, 1 and 8, otherwise the board's own numbering.
QString shownFirmwareType(int type);
// Extension module number used in the start-up reports.
int shownModuleType(int type);

// 64 KB blocks a file of this size occupies in flash.
int blocksNeeded(qint64 fileSize);

struct PreparedImage
{
    QByteArray bytes;
    bool framedByProgram = false;
    bool padded = false; // one zero byte added to an odd length
};

// Frames the file contents (or takes an already framed image from byte 128 on).
PreparedImage prepareImage(const QByteArray& file);
// The same, read from an open file straight into the image; nullopt when it cannot be read whole.
std::optional<PreparedImage> readImage(QIODevice& file);

// A part of the image written by one command 7.
struct WindowSpan
{
    qint64 start = 0;
    qint64 end = 0;
    int blocks = 0;
    bool last = false;
    qint64 length() const { return end - start; }
};

WindowSpan windowSpan(int windowBlock, int blockCount, qint64 imageLength);

// Flash planning over a firmware table; blocks are numbered 1..usable.
int freeBlockCount(const QList<FirmwareRecord>& table, int usable, bool deletedOccupy);
std::optional<int> findFreeRun(const QList<FirmwareRecord>& table, int usable, int needed);

enum class StoredVersion
{
    Newer,
    Older,
    Same
};
using ReplaceQuestion = std::function<bool(StoredVersion)>;

// The table with a live record of `type` marked deleted (after asking) and older deleted ones dropped;
// nullopt when a replacement is declined.
std::optional<QList<FirmwareRecord>> tableReplacing(const QList<FirmwareRecord>& table, const FirmwareId& id,
                                                    const ReplaceQuestion& ask);
// What the board's table says of a firmware just written with the record `sent`: kept live where and
// as it was sent (first block, block count, type, version), and not marked damaged by the board.
enum class StoredCheck
{
    Written,
    Missing,
    Damaged
};
StoredCheck checkStoredFirmware(const QList<FirmwareRecord>& table, const FirmwareRecord& sent);

// The table after deleting the live firmware of `type`.
QList<FirmwareRecord> tableDeleting(const QList<FirmwareRecord>& table, int type);

// Packing: records marked deleted are removed, then each record is moved down to the next free block,
// in the order of their first blocks.
struct PackMove
{
    int source = 0;
    int destination = 0;
    int count = 0;
};

class PackingPlan
{
public:
    explicit PackingPlan(const QList<FirmwareRecord>& table);
    // The next move, applied to table(); nullopt when every record is in place.
    std::optional<PackMove> next();
    const QList<FirmwareRecord>& table() const { return table_; }

private:
    QList<FirmwareRecord> table_;
    int lastHandled_ = 0;
    int nextFree_ = 1;
};

} // namespace loader
