#pragma once

#include <QString>

// The name a new package is given in the engine, which makes a folder of it:
// the characters / : * ? < > | are removed, and a name with nothing left becomes
// "Package <dd-MM-yyyy hh-mm-ss>" with the local date and time. Applying it to
// its own result changes nothing.
QString packageNameRule(const QString& name);
