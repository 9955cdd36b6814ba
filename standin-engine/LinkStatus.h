#pragma once

#include <QString>

// The status of a link, as files.db stores it and the API reports it.
class LinkStatus
{
public:
    enum Value {
        Finished = 0,
        Offline = 1,
        Online = 2,
        Queued = 3,
        Skipped = 4,
        Waiting = 5,
        TempOffline = 6,
        Starting = 7,
        Failed = 8,
        Aborted = 9,
        Decrypting = 10,
        Custom = 11,
        Downloading = 12,
        Processing = 13,
        Unknown = 14,
    };

    // The name the API gives a status ("statusmsg"); "unknown" for numbers out of range.
    static QString name(int status);
    // Statuses of links that a running download holds.
    static bool isActive(int status);
};
