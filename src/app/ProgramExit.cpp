#include "ProgramExit.h"

#include <QApplication>
#include <QTimer>

#include <optional>
#include <utility>

namespace ProgramExit {

namespace {

std::optional<int> askedBeforeTheLoop;
bool loopRuns = false;

} // namespace

void request(int code)
{
    if (!loopRuns)
        askedBeforeTheLoop = code;
    QCoreApplication::exit(code);
}

int runEventLoop()
{
    // Starting the loop forgets an earlier end of the loops, so it is asked for
    // again from inside.
    if (const std::optional<int> code = std::exchange(askedBeforeTheLoop, std::nullopt))
        QTimer::singleShot(0, qApp, [code = *code] { QCoreApplication::exit(code); });
    loopRuns = true;
    const int exitCode = QApplication::exec();
    loopRuns = false;
    return exitCode;
}

} // namespace ProgramExit
