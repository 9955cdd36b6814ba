#pragma once

#include "npapi.h"

#include <QVariant>

// Values between page script and Qt. Script gives numbers, truth values and
// texts; it gets texts back. Script objects do not cross.
namespace QtNPVariant {

// The Qt value of a script value; an invalid one for void, null and objects.
QVariant toQt(const NPVariant& value);

// The script value of a Qt value: its text, copied into memory of the browser's
// (which the browser frees); void for an invalid value and for values that have
// no text.
NPVariant toScript(const QVariant& value, const NPNetscapeFuncs* browser);

// A copy of `text`, zero-terminated, in memory of the browser's; null when the
// browser has none to give.
char* browserString(const QByteArray& text, const NPNetscapeFuncs* browser);

} // namespace QtNPVariant
