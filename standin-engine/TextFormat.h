#pragma once

#include <QString>
#include <QtGlobal>

// How the API writes sizes and durations for people to read.
class TextFormat
{
public:
    // "0.00 B", "1.50 KiB", "3.07 GiB".
    static QString size(qint64 bytes);
    // "HH:MM:SS"; hours grow past two digits when they must, negative counts as 0.
    static QString duration(qint64 seconds);
};
