#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QWidget;

// Owns the download engine's process: prepares its configuration folder (the data
// folder) from the templates built into the program, starts it, starts it again
// after an announced restart, asks the user what to do after an unexpected end,
// and lets the program wait for it at shutdown.
class PyLoad : public QObject
{
    Q_OBJECT
public:
    explicit PyLoad(QWidget* dialogParent);
    ~PyLoad() override;

    // Starts the engine and returns at once; the engine login waits for it to
    // come up.
    void startCore();
    // Waits up to `ms` milliseconds for the engine to end, if it runs.
    void waitForFinished(int ms);
    // The engine process runs and has not yet said that it listens, which its
    // first line of output does.
    bool isStarting() const;

public slots:
    void handleProcessError(QProcess::ProcessError error);
    void readData();
    void handleProcessFinish(int, QProcess::ExitStatus exitStatus);
    void restartIncomingHandler(bool status);
    void setAppShutdown();

private:
    void copyFromResources(const QString& dir, const QString& fileName);

    QProcess process;
    bool restartIncoming = false;
    QWidget* dialogParent;
    bool appShutdown = false;
    bool coreRunning = false;
    bool listening = false; // the running engine has said that it listens
};
