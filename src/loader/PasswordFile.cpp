/*
 * Stores and checks the access password without keeping the password itself. write fills the file
 * with random bytes and then overwrites fixed places with an XOR-masked flag, a PBKDF2 hash over a
 * salt taken from those random bytes, and the iteration count. read loads the bytes and decodes
 * the flag, and matches recomputes the hash from the stored salt and count. A successful read must
 * come first for passwordRequired and matches to mean anything.
 */
#include "loader/PasswordFile.h"

#include "loader/Protocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>

namespace loader {

namespace {

// Fixed places in the file; every other byte is random.
constexpr int kMaskAt = 613;
constexpr int kFlagAt = 97;
constexpr int kSaltAt = 160;
constexpr int kSaltSize = 16;
constexpr int kHashAt = 420;
constexpr int kHashSize = 32;
constexpr int kIterationsAt = 800;
// The flag byte holds (flag + this) XOR the byte at kMaskAt; no later write touches kMaskAt, so
// read recovers the same mask.
constexpr quint8 kFlagConstant = 0x5a;
// Caps the count taken from a file, so a damaged count cannot demand a near-endless derivation.
constexpr quint32 kMaxIterations = 10'000'000;

QByteArray derive(const QString& password, QByteArrayView salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                              salt.toByteArray(), iterations, kHashSize);
}

// Collects XOR differences over every byte instead of returning at the first mismatch, so the
// running time depends only on the length.
bool equalInConstantTime(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    quint8 diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= quint8(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString PasswordFile::defaultPath()
{
    return QDir::current().filePath(kFileName);
}

PasswordFile::Status PasswordFile::read(const QString& path, PasswordFile& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::CannotOpen;
    // Reading one byte more than kSize tells a longer file apart from one of exactly 1024 bytes.
    const QByteArray bytes = file.read(kSize + 1);
    if (file.error() != QFileDevice::NoError)
        return Status::CannotOpen;
    if (bytes.size() != kSize)
        return Status::Damaged;
    out.bytes_ = bytes;
    const quint8 mask = quint8(bytes[kMaskAt]);
    const quint8 flag = quint8((quint8(bytes[kFlagAt]) ^ mask) - kFlagConstant);
    out.required_ = flag != 0;
    return Status::Ok;
}

bool PasswordFile::write(const QString& path, const QString& password, int iterations)
{
    if (password.size() > kMaxLength || iterations < 1)
        return false;
    QByteArray bytes(kSize, '\0');
    // 1024 / 4 = 256 random 32-bit words cover every byte; with an empty password the salt, hash
    // and count places keep their random bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), kSize / 4);
    const quint8 mask = quint8(bytes[kMaskAt]);
    const quint8 flag = password.isEmpty() ? 0 : 1;
    bytes[kFlagAt] = char(quint8(flag + kFlagConstant) ^ mask);
    if (!password.isEmpty()) {
        const QByteArray hash =
            derive(password, QByteArrayView(bytes).sliced(kSaltAt, kSaltSize), iterations);
        bytes.replace(kHashAt, kHashSize, hash);
        writeLe32(bytes.data() + kIterationsAt, quint32(iterations));
    }
    // QSaveFile writes to a temporary file; unless commit succeeds, an existing password file
    // stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // It holds the password's hash: readable by its owner alone, also when it replaces an older file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != kSize)
        return false;
    return file.commit();
}

bool PasswordFile::matches(const QString& typed) const
{
    if (!required_)
        return typed.isEmpty();
    const quint32 iterations = readLe32(bytes_.constData() + kIterationsAt);
    // A zero or oversized count, or input longer than write accepts, is refused before any
    // derivation.
    if (iterations == 0 || iterations > kMaxIterations || typed.size() > kMaxLength)
        return false;
    const QByteArray hash = derive(typed, QByteArrayView(bytes_).sliced(kSaltAt, kSaltSize), int(iterations));
    return equalInConstantTime(hash, QByteArrayView(bytes_).sliced(kHashAt, kHashSize));
}

} // namespace loader
