#pragma once

#include <QLockFile>

// A start's claim to be the user's running instance of the program: a lock file
// beside the single-instance socket. Taking it is atomic, so that of any number of
// starts, however close together, exactly one holds it; it is held until the
// process ends, and the lock of a process that ended without letting it go is
// taken over by the next start.
class InstanceLock
{
public:
    enum class Claim { Taken, HeldByAnother, Unavailable };

    InstanceLock();

    // Takes the lock unless another process holds it; Unavailable when the lock
    // file cannot be made at all.
    Claim tryClaim();

private:
    QLockFile lock;
};
