#include "InstanceLock.h"

#include "LocalSocketServer.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString lockPath()
{
    return LocalSocketServer::fullServerName(QStringLiteral("VesperflyLocalServer.lock"));
}

} // namespace

InstanceLock::InstanceLock()
    : lock(lockPath())
{
    // Held for as long as the program runs: only a holder that no longer runs
    // makes the lock stale, never its age.
    lock.setStaleLockTime(0);
}

InstanceLock::Claim InstanceLock::tryClaim()
{
    if (lock.isLocked())
        return Claim::Taken;
    // The data folder stands in for a missing runtime folder and may not exist yet.
    QDir().mkpath(QFileInfo(lock.fileName()).path());
    if (lock.tryLock(0))
        return Claim::Taken;
    return lock.error() == QLockFile::LockFailedError ? Claim::HeldByAnother : Claim::Unavailable;
}
