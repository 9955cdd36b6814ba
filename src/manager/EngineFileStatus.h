#pragma once

// The status of one engine link, as the engine's database and its API give it,
// and the program's own number for a package row that is not downloading.
namespace EngineFileStatus {
enum : int {
    finished = 0,
    offline = 1,
    online = 2,
    queued = 3,
    skipped = 4,
    waiting = 5,
    temporarilyOffline = 6,
    starting = 7,
    failed = 8,
    aborted = 9,
    decrypting = 10,
    custom = 11,
    downloading = 12,
    processing = 13,
    unknown = 14, // never read from the database
    storedPackage = 15,
};
} // namespace EngineFileStatus
