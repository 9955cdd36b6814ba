#pragma once

#include "engine/PyloadTask.h"

#include <QString>

// Requests to the desktop and the move of finished downloads. Each reports failure
// through its result and one log line.

// Opens `file` with the desktop's application for it; with `parameters` the file
// is a program, started with them as its arguments.
bool openFile(const QString& file, const QString& parameters);
// Shows the folder of `path` in the file manager with the file selected.
bool openDir(const QString& path);
// Shows the file manager's properties of `path`; where no file manager answers,
// the folder that holds it.
bool openProperties(const QString& path);
// Makes a file writable (by its owner only).
bool setNormalFileAttributes(const QString& path);

// Moves the finished file of `task` out of its package folder into `destDir`:
// 0 when it kept its name, n from 1 to 100 when it took the n-th numbered name
// (numberedFileName), -1 when it was not moved. Within one file system the file is
// renamed, at once whatever its size; across file systems it is copied and then
// removed. A package folder left empty is removed.
int moveDownloadedFile(PyloadTask task, const QString& destDir);

// Whether `name` names an entry of a folder and nothing else: not empty, not "."
// or "..", without a separator. Names and package folders come from remote servers
// through the engine; one that could lead out of the download folder, or name the
// folder itself, is never used in a path.
bool isPlainEntryName(const QString& name);

// The n-th free name for `name` in a folder that already holds it: the part before
// the first dot, n in brackets, then the rest ("movie(2).part1.rar", "notes(1)").
QString numberedFileName(const QString& name, int n);
