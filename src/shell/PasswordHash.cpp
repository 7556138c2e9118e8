/*
 * Creates and checks PBKDF2-HMAC-SHA256 password hashes stored as four '$'-separated fields:
 * scheme, iteration count, base64 salt and base64 key. make() draws a 16-byte salt from the system
 * generator and hashes with the current process-wide iteration count. verify() parses the stored
 * text, derives again with the stored salt and count, and compares without stopping at the first
 * difference, so hashes made under an older count still verify. parse() is shared by verify() and
 * isHash() and rejects any text that does not fit the format.
 */
#include "shell/PasswordHash.h"

#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <atomic>

namespace rc::shell {

namespace {

const QString scheme = QStringLiteral("pbkdf2-sha256");
constexpr int saltBytes = 16;
constexpr int keyBytes = 32;
constexpr int maxIterations = 10000000;
// Process-wide and atomic, so setIterations() may be called from any thread; only hashes made
// afterwards use the new count.
std::atomic<int> iterationCount{PasswordHash::defaultIterations};

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              keyBytes);
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Every byte is visited however early a difference appears, so the loop's time does not depend
    // on where the keys first differ.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString& stored, Parsed& out)
{
    // A well-formed text splits into exactly four parts; any other count, or a first part other
    // than the scheme, fails.
    const QList<QStringView> parts = QStringView(stored).split(u'$');
    if (parts.size() != 4 || parts[0] != scheme)
        return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    // The same bounds as setIterations(), so any count this code could have written is accepted
    // and nothing above maxIterations is.
    if (!ok || out.iterations < 1 || out.iterations > maxIterations)
        return false;
    const auto salt =
        QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key =
        QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A key of any length other than 32 bytes could never equal a derived key, so such a text is
    // rejected as not a hash.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != keyBytes)
        return false;
    out.salt = salt.decoded;
    out.key = key.decoded;
    return true;
}

} // namespace

QString PasswordHash::make(const QString& password)
{
    QByteArray salt(saltBytes, Qt::Uninitialized);
    for (char& byte : salt)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    const int iterations = iterationCount.load();
    const QByteArray key = derive(password, salt, iterations);
    return scheme + u'$' + QString::number(iterations) + u'$' + QString::fromLatin1(salt.toBase64()) + u'$' +
           QString::fromLatin1(key.toBase64());
}

bool PasswordHash::verify(const QString& password, const QString& stored)
{
    Parsed parsed;
    if (!parse(stored, parsed))
        return false;
    // The salt and iteration count come from the stored text, not from the current setting.
    return sameBytes(derive(password, parsed.salt, parsed.iterations), parsed.key);
}

bool PasswordHash::isHash(const QString& stored)
{
    Parsed parsed;
    return parse(stored, parsed);
}

int PasswordHash::iterations()
{
    return iterationCount.load();
}

void PasswordHash::setIterations(int count)
{
    // Example: 0 becomes 1 and 20000000 becomes 10000000.
    iterationCount.store(qBound(1, count, maxIterations));
}

} // namespace rc::shell
