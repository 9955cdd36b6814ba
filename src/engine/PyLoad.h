#pragma once

#include "EngineSockets.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>

class QWidget;

// Owns the download engine's process: prepares its configuration folder (the data
// folder) from the templates built into the program, starts it, starts it again
// after an announced restart, asks the user what to do after an unexpected end,
// and lets the program wait for it at shutdown. It binds the engine's listening
// sockets itself and hands them to every engine it starts (EngineSockets).
class PyLoad : public QObject
{
    Q_OBJECT
public:
    // Why the engine's database is given a password before the engine starts.
    enum class PasswordNeed {
        Kept,    // the database was there: it keeps the password it has, if the program has one
        New,     // just copied from the template, which holds the digest of the built-in password
        Refused, // the engine refused the password the program holds
    };
    // Gives the engine's database, at the path it is given, the password that the
    // program logs in with, while no engine runs on it.
    using PasswordSource = std::function<void(const QString& databaseFile, PasswordNeed need)>;

    explicit PyLoad(QWidget* dialogParent);
    ~PyLoad() override;

    // Without a source, a database copied from the template is given a random
    // password that nobody keeps: the engine never takes the built-in one.
    void setPasswordSource(PasswordSource source);

    // Ends the engine with SIGTERM, which it takes as its API's kill: for an
    // engine the program has no session with. Its end is no crash.
    void terminateCore();
    // The engine refused the password the program holds (its key was lost, say):
    // ends it, has its database given a new password, and starts it again. False
    // when the engine did not end.
    bool restartWithNewPassword();

    // Starts the engine and returns at once; the engine login waits for it to
    // come up.
    void startCore();
    // Waits up to `ms` milliseconds for the engine to end, if it runs.
    void waitForFinished(int ms);
    // Whether the engine this object started runs, as far as it knows.
    bool isCoreRunning() const { return coreRunning; }

    // The loopback port the engine of the data folder serves on: while the
    // program's PyLoad exists, the one it holds (0 while it holds none); before,
    // a test's port (VESPERFLY_ENGINE_PORT), else the one in its pyload.conf, 0
    // when it names none. Never the template's, which every account shares.
    static quint16 port();
    // Whether the program holds the engine's port; without it no engine is
    // started.
    bool hasPort() const { return sockets.port() != 0; }
    // The engine process runs and has not yet said that it listens, which its
    // first line of output does.
    bool isStarting() const;
    // The engine this object started runs and has said that it listens: what
    // answers on its port is this engine.
    bool isServing();
    // Milliseconds since the engine that runs, or ran last, was started.
    qint64 sinceStart() const { return started.elapsed(); }

signals:
    // A start of the engine has begun, the first one included; an engine that
    // comes up has no session of the program's yet.
    void coreStarted();
    // The engine that runs has said that it listens, with its first line of output.
    void coreListening();
    // The engine this object started has ended, whatever the cause, and every
    // session it gave with it.
    void coreEnded();
    // A start found no port to listen on: no engine runs, and none will until the
    // program is started again.
    void coreNotStarted();
    // The port that calls to the engine go to: the one the program holds while
    // its engine process runs, 0 (which nothing can listen on) while none does.
    void portChanged(quint16 port);

public slots:
    void handleProcessError(QProcess::ProcessError error);
    void readData();
    void handleProcessFinish(int, QProcess::ExitStatus exitStatus);
    void restartIncomingHandler(bool status);
    void setAppShutdown();

private:
    // Copies a template where its copy is missing or empty; true when it did.
    bool copyFromResources(const QString& dir, const QString& fileName);
    // A configuration that lost options of the template gets them back.
    static void repairConfig(const QString& configFile);
    // Binds the engine's sockets for the port the configuration records, or a
    // free one, which it records then; false when no port can be had.
    bool listenForEngine(const QString& configFile, bool portLost);
    bool listenOnFreePort(const QString& host, int* error);
    void recordPort(const QString& configFile);
    void reportNoPort(const QString& reason);
    void announcePort();
    void setDatabasePassword(const QString& databaseFile, bool databaseIsNew);

    QProcess process;
    bool restartIncoming = false;
    QWidget* dialogParent;
    bool appShutdown = false;
    bool coreRunning = false;
    PasswordSource passwordSource;
    EngineSockets sockets;
    // What the engine wrote on its standard error since its last start: the
    // reason it gives when it ends.
    QString engineSays;
    bool listening = false; // the running engine has said that it listens
    QElapsedTimer started;
    // The next start gives the database a new password: the engine refused the
    // program's.
    bool passwordRefused = false;
};
