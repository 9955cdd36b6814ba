#pragma once

#include <QtGlobal>

// The port of the engine's web server in the configuration template, which every
// account's copy starts with. No engine the program starts serves on it unasked:
// a first start gives each account's engine a free port of its own in place of
// it (PyLoad::startCore), and a data folder of an earlier version keeps it only
// while no other program holds it.
inline constexpr quint16 EnginePort = 52513;
