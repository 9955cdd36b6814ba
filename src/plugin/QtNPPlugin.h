#pragma once

#include "npapi.h"

class QtNPFactory;

// What the kit keeps for the life of the library: the browser's functions, the
// plug-in's factory and the Qt application its widgets run in.
namespace QtNPPlugin {

// The browser's functions, as the browser gave them when it initialised the
// library; null before that.
const NPNetscapeFuncs* browser();

// The plug-in's factory, made on the first call.
QtNPFactory* factory();

// Makes the Qt application object that widgets need when the browser process has
// none; false when there is no widget application to be had (no X display, or
// the process holds a Qt application object of another kind).
bool ensureApplication();

} // namespace QtNPPlugin
