#pragma once

// The end of the program's event loop, asked for by the tray menu's Exit, the
// window's close without a tray, the engine question's No or a termination
// signal. QCoreApplication::exit alone is forgotten when the loop starts after
// it: an Exit clicked while the start-up still runs (the engine login, its
// settings) would leave the program running.
namespace ProgramExit {

// Ends the event loop with `code`, and the start-up's waits on the way there.
void request(int code = 0);

// Runs the application's event loop and returns its exit code; an end asked
// for before it ends it as soon as it runs.
int runEventLoop();

} // namespace ProgramExit
