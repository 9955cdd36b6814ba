#pragma once

#include <QtGlobal>

// The port of the engine's web server in the configuration template, which every
// account's copy starts with. No engine the program starts serves on it unasked:
// a start that finds it in the configuration, a new copy's or one that an earlier
// version or a start without a free port left, gives the engine a free port of
// its own in place of it (PyLoad::startCore).
inline constexpr quint16 EnginePort = 52513;
