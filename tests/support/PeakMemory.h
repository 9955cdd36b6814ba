#pragma once

#include <QString>

// How far a process's resident memory (this process's unless another is named)
// rose above where it stood when this was made: the kernel's high-water mark,
// set back to the current size first where the kernel allows it.
class PeakMemory
{
public:
    explicit PeakMemory(qint64 pid = 0);

    // Bytes by which the peak since construction exceeds the size at construction.
    qint64 growth() const;

private:
    qint64 statusValue(const char* field) const;

    QString m_folder; // in /proc
    qint64 m_start;
};
