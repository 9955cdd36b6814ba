#pragma once

#include <QtGlobal>

// The loopback port of the engine's web server. The engine configuration that
// the program ships, the API client and the web-interface address offered to the
// user must all name the same port, so this is the one place it is written.
inline constexpr quint16 EnginePort = 52513;
