/*
 * Turns byte counts and seconds into text, counting negative input as zero.
 */
#include "TextFormat.h"

QString TextFormat::size(qint64 bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(qMax<qint64>(bytes, 0));
    int unit = 0;
    // 1536 is divided once and gives "1.50 KiB"; the bound on unit stops at PiB, the last entry,
    // however large the value.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 2).arg(QLatin1String(units[unit]));
}

QString TextFormat::duration(qint64 seconds)
{
    seconds = qMax<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
