/*
 * Maps firmware file names to type and version and back, turns a file's bytes into the framed
 * image sent to the board, splits that image into write windows, and plans flash blocks over a
 * firmware table. prepareImage and readImage put the file at offset 4 of a buffer with spare room,
 * and frameInPlace then either keeps an image already framed from byte 128 on or writes the
 * length, check sum and zeros around the data. The table helpers return new lists and leave their
 * input alone. PackingPlan keeps its own copy, and next() is called until it returns nullopt, each
 * move being applied to that copy.
 */
#include "loader/Firmware.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <QIODevice>
#include <QRegularExpression>
#include <cstring>
#include <limits>
#include <vector>

namespace loader {

std::optional<FirmwareId> firmwareIdFromName(const QString& fileName)
{
    // The two-letter prefix and the "v" are lower case; the extension may be either case.
    static const QRegularExpression single(QStringLiteral("^(pp|om|pe)([0-9]{1,2})\\.([A-Za-z]{3})$"));
    static const QRegularExpression board(QStringLiteral("^pr([0-9]{1,2})v([0-9]{1,2})\\.([A-Za-z]{3})$"));
    if (const auto m = single.match(fileName); m.hasMatch()) {
        const QString prefix = m.captured(1);
        const QString ext = m.captured(3).toLower();
        if (ext != (prefix == QLatin1String("pp") ? QLatin1String("mem") : QLatin1String("rbf")))
            return std::nullopt;
        // pp maps to type 0, om to type 1 and pe to type 8.
        const int type = prefix == QLatin1String("pp") ? 0 : prefix == QLatin1String("om") ? 1 : 8;
        return FirmwareId{type, m.captured(2).toInt()};
    }
    if (const auto m = board.match(fileName); m.hasMatch()) {
        if (m.captured(3).toLower() != QLatin1String("rbf"))
            return std::nullopt;
        const int n = m.captured(1).toInt();
        // pr<N> takes types N+2 up to N=5 and N+3 above, so type 8 is skipped: pr3v12.rbf gives
        // {5, 12} and pr6v1.rbf gives {9, 1}.
        return FirmwareId{n <= 5 ? n + 2 : n + 3, m.captured(2).toInt()};
    }
    return std::nullopt;
}

QString firmwareFileName(int type, int version)
{
    switch (type) {
    case 0:
        return QStringLiteral("pp%1.mem").arg(version);
    case 1:
        return QStringLiteral("om%1.rbf").arg(version);
    case 8:
        return QStringLiteral("pe%1.rbf").arg(version);
    default:
        // shownModuleType undoes the mapping used for pr<N>, so type 9 with version 1 gives
        // pr6v1.rbf again.
        return QStringLiteral("pr%1v%2.rbf").arg(shownModuleType(type)).arg(version);
    }
}

QString shownFirmwareType(int type)
{
    if (type == 0 || type == 1 || type == 8)
        return {};
    return QString::number(shownModuleType(type));
}

int shownModuleType(int type)
{
    // The inverse of the pr<N> mapping: 5 gives 3 and 9 gives 6.
    return type > 8 ? type - 3 : type - 2;
}

int blocksNeeded(qint64 fileSize)
{
    // The file size plus 8 bytes, rounded up to whole blocks: with 65536-byte blocks a 65528-byte
    // file fits one block and a 65529-byte file needs two.
    const qint64 blocks = (fileSize + 8 + kFlashBlockSize - 1) / kFlashBlockSize;
    // A size of zero, or one that rounds to zero blocks, still reports one block.
    return int(qMax<qint64>(1, blocks));
}

namespace {

// The 32-bit sum of the bytes. With SSE2, sixteen at a time: each SAD against zero adds eight bytes
// into a 64-bit lane, which cannot overflow. Otherwise eight at a time: each 64-bit word adds its bytes
// in pairs into four 16-bit lanes, which are folded into the sum before they can overflow (128 words
// add at most 65280).
quint32 byteSum(const char* p, qsizetype n, quint32 sum = 0)
{
    const auto* u = reinterpret_cast<const quint8*>(p);
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;
    __m128i b = zero;
    // Two accumulators take 32 bytes per pass, and the tail loop at the end sums the remaining
    // bytes.
    for (; n - i >= 32; i += 32) {
        a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i)), zero));
        b = _mm_add_epi64(b,
                          _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i + 16)), zero));
    }
    a = _mm_add_epi64(a, b);
    quint64 lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), a);
    // Adding the two lanes and truncating keeps the result a sum modulo 2^32, the same result the
    // byte loop gives.
    sum += quint32(lanes[0] + lanes[1]);
#else
    constexpr quint64 kEvenBytes = 0x00ff00ff00ff00ffULL;
    constexpr qsizetype kWordsPerFold = 128;
    while (n - i >= 8) {
        // Each word adds at most 510 to a 16-bit lane, so folding every 128 words keeps a lane at
        // 65280 or less.
        const qsizetype words = qMin<qsizetype>((n - i) / 8, kWordsPerFold);
        quint64 lanes = 0;
        for (qsizetype w = 0; w < words; ++w, i += 8) {
            quint64 v = 0;
            std::memcpy(&v, u + i, sizeof v);
            lanes += (v & kEvenBytes) + ((v >> 8) & kEvenBytes);
        }
        sum +=
            quint32((lanes & 0xffff) + ((lanes >> 16) & 0xffff) + ((lanes >> 32) & 0xffff) + (lanes >> 48));
    }
#endif
    // Adds the bytes left over, fewer than 32 with SSE2 and fewer than 8 without it.
    for (; i < n; ++i)
        sum += u[i];
    return sum;
}

constexpr int kHeaderSkip = 128;
constexpr int kTrailingZeros = 8;

} // namespace

namespace {

// The length field before the data and, after it, a padding byte, the check sum and the zeros.
constexpr qsizetype kFramingRoom = 4 + 1 + 4 + kTrailingZeros;

// Frames the file's bytes, which stand at offset 4 of `buffer` (made with kFramingRoom bytes to spare),
// in place; an already framed file is taken from byte 128 on.
PreparedImage frameInPlace(QByteArray buffer, qsizetype fileSize)
{
    PreparedImage result;
    const char* file = buffer.constData() + 4;
    // An already framed image needs at least its length field and check sum after the skipped 128
    // bytes.
    if (fileSize >= kHeaderSkip + 8) {
        const char* part = file + kHeaderSkip;
        const qsizetype partLength = fileSize - kHeaderSkip;
        // The part counts as framed when its first word equals its length minus 8 and its last
        // word is the byte sum of all bytes before it. A 1008-byte part must start with 1000.
        if (readLe32(part) == quint32(partLength - 8) &&
            readLe32(part + partLength - 4) == byteSum(part, partLength - 4)) {
            result.bytes = QByteArray(part, partLength);
            result.bytes.append(kTrailingZeros, '\0');
            return result;
        }
    }
    result.framedByProgram = true;
    // An odd length gets one zero byte so that the data length is even. The spare room reserved in
    // the buffer holds that byte.
    result.padded = (fileSize % 2) != 0;
    const qsizetype n = fileSize + (result.padded ? 1 : 0);
    char* d = buffer.data();
    if (result.padded)
        d[4 + fileSize] = '\0';
    // Layout: length at 0, data at 4, sum at 4+n over the 4+n bytes before it, then 8 zeros. A
    // 5-byte file gives n=6, the sum at 10 and zeros at 14..21, 22 bytes in all.
    writeLe32(d, quint32(n));
    writeLe32(d + 4 + n, byteSum(d, 4 + n));
    std::memset(d + 8 + n, 0, kTrailingZeros);
    // Drops the padding byte that an even-length file leaves unused, because the buffer holds
    // fileSize+17 bytes.
    buffer.truncate(n + 16);
    result.bytes = std::move(buffer);
    return result;
}

} // namespace

PreparedImage prepareImage(const QByteArray& file)
{
    // Left uninitialized because frameInPlace writes every byte it keeps.
    QByteArray buffer(file.size() + kFramingRoom, Qt::Uninitialized);
    std::memcpy(buffer.data() + 4, file.constData(), size_t(file.size()));
    return frameInPlace(std::move(buffer), file.size());
}

std::optional<PreparedImage> readImage(QIODevice& file)
{
    const qint64 size = file.size();
    // Rejects an unknown (negative) size and any size whose buffer length would overflow
    // qsizetype.
    if (size < 0 || size > std::numeric_limits<qsizetype>::max() - kFramingRoom)
        return std::nullopt;
    QByteArray buffer(size + kFramingRoom, Qt::Uninitialized);
    // A short read gives nullopt rather than a partial image.
    if (file.read(buffer.data() + 4, size) != size)
        return std::nullopt;
    return frameInPlace(std::move(buffer), size);
}

WindowSpan windowSpan(int windowBlock, int blockCount, qint64 imageLength)
{
    WindowSpan span;
    // windowBlock is the 0-based index of the window's first block. Clamping to the image end
    // keeps length() from going negative.
    span.start = qMin<qint64>(qint64(windowBlock) * kFlashBlockSize, imageLength);
    const int remaining = blockCount - windowBlock;
    // With blockCount 7, windowBlock 3 leaves 4 blocks, giving a 3-block window. windowBlock 6
    // leaves 1 block, the last window, which runs to the image end.
    if (remaining <= kWindowBlocks) {
        span.end = imageLength;
        span.blocks = qMax(remaining, 0);
        span.last = true;
    } else {
        span.end = qMin<qint64>(span.start + qint64(kWindowBlocks) * kFlashBlockSize, imageLength);
        span.blocks = kWindowBlocks;
    }
    return span;
}

namespace {

std::vector<bool> occupiedMap(const QList<FirmwareRecord>& table, int usable, bool deletedOccupy)
{
    // Has one extra entry so that block numbers 1..usable index it directly, leaving entry 0
    // unused.
    std::vector<bool> occupied(size_t(usable) + 1, false);
    for (const FirmwareRecord& r : table) {
        if (r.deleted && !deletedOccupy)
            continue;
        // Blocks below 1 or above usable are ignored.
        for (int b = qMax(1, r.firstBlock); b <= r.lastBlock() && b <= usable; ++b)
            occupied[size_t(b)] = true;
    }
    return occupied;
}

} // namespace

int freeBlockCount(const QList<FirmwareRecord>& table, int usable, bool deletedOccupy)
{
    if (usable <= 0)
        return 0;
    const auto occupied = occupiedMap(table, usable, deletedOccupy);
    int free = 0;
    for (int b = 1; b <= usable; ++b)
        free += occupied[size_t(b)] ? 0 : 1;
    return free;
}

std::optional<int> findFreeRun(const QList<FirmwareRecord>& table, int usable, int needed)
{
    if (usable <= 0 || needed <= 0)
        return std::nullopt;
    // Deleted records count as occupied here, so the run found never overlaps their blocks.
    const auto occupied = occupiedMap(table, usable, true);
    int runStart = 0;
    int runLength = 0;
    for (int b = 1; b <= usable; ++b) {
        if (occupied[size_t(b)]) {
            runLength = 0;
            continue;
        }
        if (runLength == 0)
            runStart = b;
        // Returns the lowest fit: with blocks 2..4 taken and needed 3, the run 5..7 gives 5.
        if (++runLength == needed)
            return runStart;
    }
    return std::nullopt;
}

std::optional<QList<FirmwareRecord>> tableReplacing(const QList<FirmwareRecord>& table, const FirmwareId& id,
                                                    const ReplaceQuestion& ask)
{
    QList<FirmwareRecord> result;
    result.reserve(table.size() + 1);
    // Records of other types pass through unchanged. For this type, deleted records are dropped,
    // and each live one is asked about, giving how the stored version compares with the new one.
    for (FirmwareRecord r : table) {
        if (r.type != id.type) {
            result.append(r);
            continue;
        }
        if (r.deleted)
            continue;
        const StoredVersion relation = r.version > id.version   ? StoredVersion::Newer
                                       : r.version < id.version ? StoredVersion::Older
                                                                : StoredVersion::Same;
        // A single refusal discards the whole new table.
        if (!ask(relation))
            return std::nullopt;
        // Kept as deleted, so its blocks stay occupied until packing.
        r.deleted = true;
        result.append(r);
    }
    return result;
}

StoredCheck checkStoredFirmware(const QList<FirmwareRecord>& table, const FirmwareRecord& sent)
{
    for (const FirmwareRecord& r : table) {
        // The first live record matching all four fields decides the result.
        if (!r.deleted && r.type == sent.type && r.version == sent.version &&
            r.firstBlock == sent.firstBlock && r.blockCount == sent.blockCount)
            return r.damaged ? StoredCheck::Damaged : StoredCheck::Written;
    }
    return StoredCheck::Missing;
}

QList<FirmwareRecord> tableDeleting(const QList<FirmwareRecord>& table, int type)
{
    QList<FirmwareRecord> result;
    result.reserve(table.size());
    for (FirmwareRecord r : table) {
        if (r.type == type) {
            if (r.deleted)
                continue;
            r.deleted = true;
        }
        result.append(r);
    }
    return result;
}

PackingPlan::PackingPlan(const QList<FirmwareRecord>& table)
{
    // Deleted records are left out, so their blocks become free for the moves.
    for (const FirmwareRecord& r : table)
        if (!r.deleted)
            table_.append(r);
}

std::optional<PackMove> PackingPlan::next()
{
    // Each pass takes the record with the lowest first block above the last one handled. A record
    // already at nextFree_ yields no move but still advances nextFree_. With records at 1 (2
    // blocks) and 5 (3 blocks), the first stays and the second yields {5, 3, 3}.
    while (true) {
        qsizetype pick = -1;
        for (qsizetype i = 0; i < table_.size(); ++i) {
            const int first = table_[i].firstBlock;
            if (first > lastHandled_ && (pick < 0 || first < table_[pick].firstBlock))
                pick = i;
        }
        if (pick < 0)
            return std::nullopt;
        FirmwareRecord& r = table_[pick];
        // Stores the old first block, which stays above the moved record's new one, so that record
        // is not picked again.
        lastHandled_ = r.firstBlock;
        const int destination = nextFree_;
        nextFree_ += r.blockCount;
        if (r.firstBlock > destination) {
            PackMove move{r.firstBlock, destination, r.blockCount};
            r.firstBlock = destination;
            return move;
        }
    }
}

} // namespace loader
