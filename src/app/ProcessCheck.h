#pragma once

#include <QString>

// Whether a process running the executable `name` (compared without regard to
// case) is found, skipping the calling process when `skipSelf` is set. With
// `repeats` greater than 0 a found process is looked for again after a second,
// up to `repeats` more times, and counts only when every scan finds one: a start
// that overlaps with an instance that is just ending is not turned away.
// Blocks the calling thread one second after each scan that found a match.
bool checkProcess(const QString& name, unsigned int repeats, bool skipSelf);
