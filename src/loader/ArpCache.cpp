/*
 * Flushes the IPv4 neighbour table by running the ip tool, but only when the process is root or
 * holds CAP_NET_ADMIN in its effective set. mayFlush reads the effective capability mask from
 * /proc/self/status; clear checks it first, then looks for ip in the usual system folders, runs it
 * with all output discarded and reports Cleared only on a normal exit with code 0.
 */
#include "loader/ArpCache.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <unistd.h>

namespace loader {

namespace {

// Bit index of CAP_NET_ADMIN in the effective capability mask.
constexpr int kCapNetAdmin = 12;

bool hasNetAdminCapability()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            // The value after the seven-character "CapEff:" prefix is a hexadecimal mask; a mask
            // of 1000 has bit 12 set and passes.
            const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (caps & (1ull << kCapNetAdmin)) != 0;
        }
    }
    // No CapEff line counts as not permitted, as does a file that cannot be opened.
    return false;
}

} // namespace

bool ArpCache::mayFlush()
{
    return ::geteuid() == 0 || hasNetAdminCapability();
}

ArpCache::Result ArpCache::clear()
{
    if (!mayFlush())
        return Result::NotPermitted;
    // Only these four folders are searched, not PATH; no ip there gives Failed.
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"),
                                                      {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                       QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (ip.isEmpty())
        return Result::Failed;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(
        ip, {QStringLiteral("-4"), QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("all")});
    // At most 3 s for the flush; a process still running is killed, given 1 s more to end, and the
    // result is Failed.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return Result::Failed;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? Result::Cleared
                                                                                   : Result::Failed;
}

} // namespace loader
