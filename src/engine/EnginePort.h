#pragma once

#include <QtGlobal>

// The port of the engine's web server in the configuration template. A first
// start gives each account's engine a free port of its own in place of it
// (PyLoad::port); a data folder of an earlier version keeps this one.
inline constexpr quint16 EnginePort = 52513;
