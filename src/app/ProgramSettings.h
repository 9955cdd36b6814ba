#pragma once

#include <QString>

// Values the program is built with that a local setup or a test may need to
// change. Each has a compiled-in default and an environment override:
//
//   VESPERFLY_DEFAULT_ENGINE_PASSWORD  engine password while the user has set none
//                                      (the engine template holds its digest)
namespace ProgramSettings {

QString defaultEnginePassword();

} // namespace ProgramSettings
