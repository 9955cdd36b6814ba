/*
 * Translates status numbers by their position in a name table and picks out the active ones.
 */
#include "LinkStatus.h"

QString LinkStatus::name(int status)
{
    // The order is that of LinkStatus::Value, whose numbers are the indexes.
    static const char* const names[] = {
        "finished",   "offline",       "online",      "queued",     "skipped",
        "waiting",    "temp. offline", "starting",    "failed",     "aborted",
        "decrypting", "custom",        "downloading", "processing", "unknown",
    };
    // Keeps the index within the table: 99 becomes 14, "unknown".
    if (status < Finished || status > Unknown)
        status = Unknown;
    return QString::fromLatin1(names[status]);
}

bool LinkStatus::isActive(int status)
{
    return status == Waiting || status == Starting || status == Downloading || status == Processing;
}
