// A process that looks for processes named like the first argument, skipping
// itself when the second argument is "skip": exits with 1 when one was found,
// with 0 otherwise. Run under that name, it shows whether a scan counts its
// caller.
#include "app/ProcessCheck.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    return checkProcess(arguments.value(1), 0, arguments.value(2) == QLatin1String("skip")) ? 1 : 0;
}
