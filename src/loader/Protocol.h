#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <array>
#include <optional>

// Datagrams exchanged with a board that runs its boot loader.
namespace loader {

inline constexpr quint16 kListenPort = 45678;
inline constexpr quint16 kBoardCommandPort = 45679;
inline constexpr int kFlashBlockSize = 65536;
inline constexpr int kConfigBlockSize = 2048;
inline constexpr int kShortCommandSize = 24;
inline constexpr int kSignatureOffset = 1;
inline constexpr int kSignatureSize = 8;
inline constexpr int kNetworkOffset = 24;
inline constexpr int kChecksumOffset = 36;
inline constexpr int kTableOffset = 38;
inline constexpr int kTableLengthOffset = 2046;
inline constexpr int kEmptyTableLength = 14; // network parameters and their check sum
inline constexpr int kRecordSize = 6;
inline constexpr int kMaxRecords = (kTableLengthOffset - kTableOffset) / kRecordSize;
inline constexpr int kMaxPayload = 1000;
inline constexpr quint32 kReceiveBufferBase = 0x8000;
inline constexpr int kDataHeaderSize = 15;
inline constexpr int kDataTrailerSize = 2;
inline constexpr int kTableCommandHeaderSize = 19;
inline constexpr int kMaxBlockCount = 0x7f;
inline constexpr int kEmptySlotAbove = 30;
inline constexpr char kProgramSignature[] = "PCzPhone";
inline constexpr char kBoardSignature[] = "RavPhone";

// Command codes, program to board.
namespace cmd {
enum : quint8
{
    Hello = 1,
    Poll = 2,
    LeaveLoader = 3,
    Data = 5,
    WriteWindow = 7,
    ReadConfig = 8,
    ReadNetwork = 10,
    WriteTable = 12,
    BeginNetworkWrite = 13,
    Restart = 14,
};
} // namespace cmd

// Reply codes, board to program (bits 0-6 of byte 0).
namespace reply {
enum : quint8
{
    Announce = 1,
    BoardInfo = 2,
    SocketError = 3,
    PollAnswer = 4,
    InitStarted = 5,
    DataAck = 8,
    Done = 9,
    Failed = 10,
    WriteError = 11,
    WindowWritten = 12,
    Text = 13,
    Config = 14,
    NetworkConfig = 17,
    NetworkWritten = 18,
    NetworkWriteError = 19,
    NetworkWriteConfig = 20,
    StartupStatus = 21,
    ExitRefused = 22,
    Busy = 23,
};
} // namespace reply

bool hasBoardSignature(QByteArrayView datagram);
bool hasProgramSignature(QByteArrayView datagram);
int replyCode(QByteArrayView datagram); // -1 for an empty datagram

quint16 readLe16(const char* p);
quint32 readLe24(const char* p);
quint32 readLe32(const char* p);
void writeLe16(char* p, quint16 v);
void writeLe24(char* p, quint32 v);
void writeLe32(char* p, quint32 v);

using Octets = std::array<quint8, 4>;

struct NetworkParameters
{
    Octets ip{};
    Octets gateway{};
    Octets mask{};

    quint16 checksum() const; // 16-bit sum of the twelve bytes
    friend bool operator==(const NetworkParameters&, const NetworkParameters&) = default;
};

inline const NetworkParameters kEngineeringParameters{
    {192, 168, 154, 1}, {192, 168, 154, 124}, {255, 255, 255, 0}};

// One six-byte entry of the firmware table.
struct FirmwareRecord
{
    int firstBlock = 0;
    int blockCount = 0;
    bool damaged = false; // the board found the stored image broken
    int type = 0;
    bool deleted = false;
    int version = 0;
    int day = 1;
    int month = 1;
    int year = 2006;

    QDate date() const { return QDate(year, month, day); }
    void setDate(QDate d);
    int lastBlock() const { return firstBlock + blockCount - 1; }

    static FirmwareRecord decode(const char* six);
    void encode(char* six) const;
    friend bool operator==(const FirmwareRecord&, const FirmwareRecord&) = default;
};

struct ExtensionSlot
{
    int type = 0xff;
    int modification = 0;
    bool installed() const { return type <= kEmptySlotAbove; }
};

// The board's 2048-byte configuration image.
class ConfigBlock
{
public:
    ConfigBlock();

    // Takes a reply 2/14/17/20; nullopt when the datagram cannot be a configuration block.
    static std::optional<ConfigBlock> fromReply(QByteArrayView datagram);

    const QByteArray& bytes() const { return bytes_; }

    quint8 codeByte() const;
    bool usesWorkingParameters() const { return (codeByte() & 0x80) != 0; }
    QByteArray serialNumber() const;
    ExtensionSlot slot(int index) const; // 0..2
    int flashPower() const;
    int usableBlocks() const;
    quint16 versionWord() const;
    int versionMajor() const { return versionWord() & 0x7f; }
    int versionMinor() const { return (versionWord() >> 7) & 0x7f; }
    int purposeCode() const { return versionWord() >> 14; }

    NetworkParameters network() const;
    void setNetwork(const NetworkParameters& p); // also stores the check sum
    quint16 storedChecksum() const;

    int tableLength() const;
    QList<FirmwareRecord> records() const;
    void setRecords(const QList<FirmwareRecord>& records); // also sets the table length
    QByteArray tableBytes() const;                         // bytes 24 .. 24 + L - 1

private:
    QByteArray bytes_;
};

// The two length bytes of commands 7 and 12: each byte of L halved on its own.
std::array<quint8, 2> halvedLengthBytes(int tableLength);

QByteArray makeShortCommand(quint8 code);
// Builds a data packet into `out`, reusing its storage.
void makeDataPacket(QByteArray& out, quint8 sequence, quint32 bufferOffset, QByteArrayView payload);
QByteArray makeDataPacket(quint8 sequence, quint32 bufferOffset, QByteArrayView payload);
QByteArray makeWriteWindow(quint32 windowLength, int firstBlock, int blockCount, bool lastWindow,
                           const ConfigBlock& block);
QByteArray makeWriteTable(int source, int destination, int moveCount, const ConfigBlock& block);

} // namespace loader
