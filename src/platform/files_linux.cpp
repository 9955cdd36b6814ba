/*
 * Leaves the check for an existing target to the kernel's rename itself, so no other process can
 * create one in between.
 */
#include "platform.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace platform {

int renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

} // namespace platform
