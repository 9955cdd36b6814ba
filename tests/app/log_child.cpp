// A program of its own for each run of the log: installs the program's message
// handler and sends the messages named on its command line, "<kind>:<text>" with
// kind d(ebug), w(arning), c(ritical) or f(atal).
#include "app/Log.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vesperfly"));
    computeTimeZoneSuffix();
    qInstallMessageHandler(logMessageHandler);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        const QByteArray text = argument.mid(2).toUtf8();
        switch (argument.at(0).toLatin1()) {
        case 'd':
            qDebug("%s", text.constData());
            break;
        case 'w':
            qWarning("%s", text.constData());
            break;
        case 'c':
            qCritical("%s", text.constData());
            break;
        case 'f':
            qFatal("%s", text.constData());
        }
    }
    return 0;
}
