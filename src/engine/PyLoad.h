#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>

class QWidget;

// Owns the download engine's process: prepares its configuration folder (the data
// folder) from the templates built into the program, starts it, starts it again
// after an announced restart, asks the user what to do after an unexpected end,
// and lets the program wait for it at shutdown.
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

    // The loopback port the engine of the data folder serves on: a test's port
    // (VESPERFLY_ENGINE_PORT), else the one in its pyload.conf, else the
    // template's.
    static quint16 port();
    // The engine process runs and has not yet said that it listens, which its
    // first line of output does.
    bool isStarting() const;
    // The engine this object started runs and has said that it listens: what
    // answers on its port is this engine.
    bool isServing();

signals:
    // A start of the engine has begun, the first one included; an engine that
    // comes up has no session of the program's yet.
    void coreStarted();
    // The engine this object started has ended, whatever the cause, and every
    // session it gave with it.
    void coreEnded();

public slots:
    void handleProcessError(QProcess::ProcessError error);
    void readData();
    void handleProcessFinish(int, QProcess::ExitStatus exitStatus);
    void restartIncomingHandler(bool status);
    void setAppShutdown();

private:
    // Copies a template where its copy is missing or empty; true when it did.
    bool copyFromResources(const QString& dir, const QString& fileName);
    // Gives a configuration just copied a free port of its own, so that the
    // engines of two accounts on one machine never meet on one port.
    void choosePort(const QString& configFile);
    void setDatabasePassword(const QString& databaseFile, bool databaseIsNew);

    QProcess process;
    bool restartIncoming = false;
    QWidget* dialogParent;
    bool appShutdown = false;
    bool coreRunning = false;
    PasswordSource passwordSource;
    // The port of this run, kept for a configuration copied again.
    quint16 runPort = 0;
    // What the engine wrote on its standard error since its last start: the
    // reason it gives when it ends.
    QString engineSays;
    bool listening = false; // the running engine has said that it listens
    // The next start gives the database a new password: the engine refused the
    // program's.
    bool passwordRefused = false;
};
