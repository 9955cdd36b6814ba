#pragma once

#include <QtGlobal>

// How far this process's resident memory rose above where it stood when this was
// made: the kernel's high-water mark, set back to the current size first where
// the kernel allows it.
class PeakMemory
{
public:
    PeakMemory();

    // Bytes by which the peak since construction exceeds the size at construction.
    qint64 growth() const;

private:
    static qint64 statusValue(const char* field);

    qint64 m_start;
};
