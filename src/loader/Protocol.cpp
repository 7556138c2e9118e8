/*
 * Builds and parses the loader's datagrams. Every command carries the program signature at bytes
 * 1-8, replies are recognised by the board signature there, and multi-byte numbers are
 * little-endian. ConfigBlock keeps the 2048-byte configuration: fixed fields up to byte 23,
 * network parameters and their sum at 24-37, six-byte firmware records from 38, and the table
 * length at 2046. The window and table commands send that 24.. region after a 19-byte header.
 */
#include "loader/Protocol.h"

#include <cstring>

namespace loader {

namespace {

// Copies exactly 8 bytes, so the terminating zero of the string constant is never written.
void putSignature(char* datagram)
{
    std::memcpy(datagram + kSignatureOffset, kProgramSignature, kSignatureSize);
}

bool signatureIs(QByteArrayView d, const char* signature)
{
    return d.size() >= kSignatureOffset + kSignatureSize &&
           std::memcmp(d.data() + kSignatureOffset, signature, kSignatureSize) == 0;
}

} // namespace

bool hasBoardSignature(QByteArrayView datagram)
{
    return signatureIs(datagram, kBoardSignature);
}

bool hasProgramSignature(QByteArrayView datagram)
{
    return signatureIs(datagram, kProgramSignature);
}

int replyCode(QByteArrayView datagram)
{
    // Bit 7 of byte 0 is dropped, so 0x8E and 0x0E both give 14.
    return datagram.isEmpty() ? -1 : (static_cast<quint8>(datagram[0]) & 0x7f);
}

quint16 readLe16(const char* p)
{
    const auto* u = reinterpret_cast<const quint8*>(p);
    return static_cast<quint16>(u[0] | (u[1] << 8));
}

quint32 readLe24(const char* p)
{
    const auto* u = reinterpret_cast<const quint8*>(p);
    return u[0] | (u[1] << 8) | (quint32(u[2]) << 16);
}

quint32 readLe32(const char* p)
{
    const auto* u = reinterpret_cast<const quint8*>(p);
    return u[0] | (u[1] << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

void writeLe16(char* p, quint16 v)
{
    p[0] = char(v & 0xff);
    p[1] = char(v >> 8);
}

void writeLe24(char* p, quint32 v)
{
    p[0] = char(v & 0xff);
    p[1] = char((v >> 8) & 0xff);
    p[2] = char((v >> 16) & 0xff);
}

void writeLe32(char* p, quint32 v)
{
    writeLe24(p, v);
    p[3] = char((v >> 24) & 0xff);
}

quint16 NetworkParameters::checksum() const
{
    // Twelve bytes sum to at most 12 * 255 = 3060, so the 16-bit sum never wraps.
    quint16 sum = 0;
    for (const Octets* part : {&ip, &gateway, &mask})
        for (quint8 b : *part)
            sum = quint16(sum + b);
    return sum;
}

void FirmwareRecord::setDate(QDate d)
{
    day = d.day();
    month = d.month();
    year = d.year();
}

FirmwareRecord FirmwareRecord::decode(const char* six)
{
    const auto* u = reinterpret_cast<const quint8*>(six);
    FirmwareRecord r;
    r.firstBlock = u[0];
    // Bit 7 of bytes 1 and 2 holds the damaged and deleted flags. The month is split: bits 0-2 sit
    // in bits 5-7 of byte 4 and bit 3 in bit 7 of byte 5. Example: byte 4 0x8C and byte 5 0x80
    // give day 12, month 4 | 8 = 12 and year 2006 + 0.
    r.blockCount = u[1] & 0x7f;
    r.damaged = (u[1] & 0x80) != 0;
    r.type = u[2] & 0x7f;
    r.deleted = (u[2] & 0x80) != 0;
    r.version = u[3];
    r.day = u[4] & 0x1f;
    r.month = (u[4] >> 5) | ((u[5] & 0x80) >> 4);
    r.year = 2006 + (u[5] & 0x7f);
    return r;
}

void FirmwareRecord::encode(char* six) const
{
    // Each field is masked to its width, so a blockCount or type above 127 wraps instead of
    // spilling into the flag bits.
    six[0] = char(firstBlock & 0xff);
    six[1] = char((blockCount & 0x7f) | (damaged ? 0x80 : 0));
    six[2] = char((type & 0x7f) | (deleted ? 0x80 : 0));
    six[3] = char(version & 0xff);
    six[4] = char((day & 0x1f) | ((month & 0x07) << 5));
    six[5] = char(((year - 2006) & 0x7f) | ((month & 0x08) << 4));
}

ConfigBlock::ConfigBlock()
    : bytes_(kConfigBlockSize, '\0')
{
    // A fresh block has an empty table: length 14, only the network parameters and their sum.
    writeLe16(bytes_.data() + kTableLengthOffset, kEmptyTableLength);
}

std::optional<ConfigBlock> ConfigBlock::fromReply(QByteArrayView datagram)
{
    // Example: a 38-byte reply gives length 14 and no records, and a 50-byte reply gives length 26
    // and two records. Because 24 + length must stay within 2046, the copy never reaches the
    // length field. The unused bytes stay zero.
    const qsizetype tableLength = datagram.size() - kNetworkOffset;
    if (tableLength < kEmptyTableLength || kNetworkOffset + tableLength > kTableLengthOffset ||
        !hasBoardSignature(datagram))
        return std::nullopt;
    ConfigBlock block;
    std::memcpy(block.bytes_.data(), datagram.data(), size_t(datagram.size()));
    writeLe16(block.bytes_.data() + kTableLengthOffset, quint16(tableLength));
    return block;
}

quint8 ConfigBlock::codeByte() const
{
    return quint8(bytes_[0]);
}

QByteArray ConfigBlock::serialNumber() const
{
    return bytes_.mid(9, 6);
}

ExtensionSlot ConfigBlock::slot(int index) const
{
    return {quint8(bytes_[15 + 2 * index]), quint8(bytes_[16 + 2 * index])};
}

int ConfigBlock::flashPower() const
{
    return quint8(bytes_[21]);
}

int ConfigBlock::usableBlocks() const
{
    const int power = flashPower();
    // Flash blocks are 2^16 bytes, so 1 << (power - 16) counts them, less two. Example: power 20
    // gives 16 - 2 = 14; power 17 or less gives 0.
    if (power <= 17)
        return 0;
    if (power >= 25)
        return 255; // block numbers are single bytes
    return (1 << (power - 16)) - 2;
}

quint16 ConfigBlock::versionWord() const
{
    return readLe16(bytes_.constData() + 22);
}

NetworkParameters ConfigBlock::network() const
{
    NetworkParameters p;
    const auto* u = reinterpret_cast<const quint8*>(bytes_.constData());
    for (int i = 0; i < 4; ++i) {
        p.ip[i] = u[24 + i];
        p.gateway[i] = u[28 + i];
        p.mask[i] = u[32 + i];
    }
    return p;
}

void ConfigBlock::setNetwork(const NetworkParameters& p)
{
    for (int i = 0; i < 4; ++i) {
        bytes_[24 + i] = char(p.ip[i]);
        bytes_[28 + i] = char(p.gateway[i]);
        bytes_[32 + i] = char(p.mask[i]);
    }
    writeLe16(bytes_.data() + kChecksumOffset, p.checksum());
}

quint16 ConfigBlock::storedChecksum() const
{
    return readLe16(bytes_.constData() + kChecksumOffset);
}

int ConfigBlock::tableLength() const
{
    return readLe16(bytes_.constData() + kTableLengthOffset);
}

QList<FirmwareRecord> ConfigBlock::records() const
{
    // The stored length is clamped to 14..2022 before counting, so a bad value neither goes
    // negative nor reads past 2046. Example: a length of 29 gives (29 - 14) / 6 = 2 records.
    const int length = qBound(kEmptyTableLength, tableLength(), kTableLengthOffset - kNetworkOffset);
    const int count = (length - kEmptyTableLength) / kRecordSize;
    QList<FirmwareRecord> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(FirmwareRecord::decode(bytes_.constData() + kTableOffset + kRecordSize * i));
    return list;
}

void ConfigBlock::setRecords(const QList<FirmwareRecord>& records)
{
    // At most (2046 - 38) / 6 = 334 records fit before the length field; the length stored is 14 +
    // 6 * count.
    const int count = int(qMin<qsizetype>(records.size(), kMaxRecords));
    for (int i = 0; i < count; ++i)
        records[i].encode(bytes_.data() + kTableOffset + kRecordSize * i);
    writeLe16(bytes_.data() + kTableLengthOffset, quint16(kEmptyTableLength + kRecordSize * count));
}

QByteArray ConfigBlock::tableBytes() const
{
    return bytes_.mid(kNetworkOffset, tableLength());
}

std::array<quint8, 2> halvedLengthBytes(int tableLength)
{
    // Example: L = 302 (0x012E) gives 0x17 and 0x00, whereas halving 302 as a whole would give a
    // low byte of 0x97.
    return {quint8((tableLength & 0xff) >> 1), quint8(((tableLength >> 8) & 0xff) >> 1)};
}

QByteArray makeShortCommand(quint8 code)
{
    QByteArray d(kShortCommandSize, '\0');
    d[0] = char(code);
    putSignature(d.data());
    return d;
}

// Layout: code, signature, sequence at byte 9, the 24-bit offset at 10, the 16-bit payload length
// at 13, the payload from 15, then two zero bytes. A 1000-byte payload gives a 1017-byte packet.
void makeDataPacket(QByteArray& out, quint8 sequence, quint32 bufferOffset, QByteArrayView payload)
{
    const qsizetype k = payload.size();
    out.resize(kDataHeaderSize + k + kDataTrailerSize);
    char* d = out.data();
    d[0] = char(cmd::Data);
    putSignature(d);
    d[9] = char(sequence);
    writeLe24(d + 10, bufferOffset);
    writeLe16(d + 13, quint16(k));
    std::memcpy(d + kDataHeaderSize, payload.data(), size_t(k));
    d[kDataHeaderSize + k] = 0;
    d[kDataHeaderSize + k + 1] = 0;
}

QByteArray makeDataPacket(quint8 sequence, quint32 bufferOffset, QByteArrayView payload)
{
    QByteArray out;
    makeDataPacket(out, sequence, bufferOffset, payload);
    return out;
}

namespace {

QByteArray tableCommand(quint8 code, const ConfigBlock& block)
{
    const QByteArray table = block.tableBytes();
    // Apart from code and signature the header is zero, so the header bytes a caller leaves alone
    // go out as zeros.
    QByteArray d(kTableCommandHeaderSize, '\0');
    d[0] = char(code);
    putSignature(d.data());
    d.append(table);
    return d;
}

} // namespace

QByteArray makeWriteWindow(quint32 windowLength, int firstBlock, int blockCount, bool lastWindow,
                           const ConfigBlock& block)
{
    QByteArray d = tableCommand(cmd::WriteWindow, block);
    d[9] = 0;
    d[10] = char(0x80);
    d[11] = 0;
    // The window length is sent halved. Bytes 17-18 carry the halved table length only on the last
    // window and are zero otherwise.
    writeLe24(d.data() + 12, windowLength / 2);
    d[15] = char(firstBlock);
    d[16] = char(blockCount);
    if (lastWindow) {
        const auto halves = halvedLengthBytes(block.tableLength());
        d[17] = char(halves[0]);
        d[18] = char(halves[1]);
    }
    return d;
}

QByteArray makeWriteTable(int source, int destination, int moveCount, const ConfigBlock& block)
{
    QByteArray d = tableCommand(cmd::WriteTable, block);
    d[9] = char(source);
    d[10] = char(destination);
    d[11] = char(moveCount);
    const auto halves = halvedLengthBytes(block.tableLength());
    d[17] = char(halves[0]);
    d[18] = char(halves[1]);
    return d;
}

} // namespace loader
