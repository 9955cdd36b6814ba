/*
 * Fills the plain fields, which would otherwise start with indeterminate values.
 */
#include "PyloadTask.h"

PyloadTask::PyloadTask()
    : status(14)
    , package(-1)
    , size(-1)
    , id(-1)
{
}
