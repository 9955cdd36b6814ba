#pragma once

#include <QApplication>
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// Home and XDG folders of a test's own, below one temporary folder, so that no
// test reads or writes the real user's files; an engine port of its own
// (VESPERFLY_ENGINE_PORT), so that no test meets an engine it did not start; and
// a program name of its own (VESPERFLY_PROGRAM_NAME), so that the instances a
// test runs and the ones it looks for are never a real instance of the user's or
// another test's. Made before the application object, so that Qt sees them from
// the start.
class TestEnvironment
{
public:
    TestEnvironment();

    // Makes this environment's folders, port and name the process's again, after
    // another one was made: what a test and the programs it starts from then on see.
    void activate() const;
    // Leaves the process, and the programs it starts, without a session bus until
    // the test brings one of its own (PrivateSessionBus): nothing a test does
    // reaches the user's desktop, such as a notification.
    void closeSessionBus() const;

    QString root() const { return m_root.path(); }
    QString home() const;
    QString dataHome() const;   // XDG_DATA_HOME
    QString configHome() const; // XDG_CONFIG_HOME
    QString runtimeDir() const; // XDG_RUNTIME_DIR
    QString configDirs() const; // XDG_CONFIG_DIRS
    // The program's data folder in this environment (~/.local/share/Vesperfly).
    QString dataFolder() const;

    // The loopback port that engines started in this environment serve on.
    quint16 enginePort() const { return m_enginePort; }
    // The executable name that instances of the program are looked for by, and
    // that a test runs them under (see NamedExecutable).
    QString programName() const { return m_programName; }

    // The build folder, which holds the program and the engine tree.
    static QString buildDir();

    // The headless platform with one screen of this size and windows without a
    // frame, for QT_QPA_PLATFORM; its configuration file is written below the root.
    QByteArray offscreenPlatform(const QSize& screen) const;

private:
    QTemporaryDir m_root;
    quint16 m_enginePort;
    QString m_programName;
};

// Like QTEST_MAIN, but the test runs headless in a TestEnvironment, with the
// program's application name, so that the data folder is the program's own.
#define VF_TEST_MAIN(TestObject) VF_TEST_MAIN_ON_PLATFORM(TestObject, "offscreen")

// The same on a headless screen of the given size (the default one is 800 by 600).
#define VF_TEST_MAIN_ON_SCREEN(TestObject, width, height)                                                    \
    VF_TEST_MAIN_ON_PLATFORM(TestObject, environment.offscreenPlatform(QSize(width, height)))

#define VF_TEST_MAIN_ON_PLATFORM(TestObject, platform)                                                       \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestEnvironment environment;                                                                         \
        environment.closeSessionBus();                                                                       \
        qputenv("QT_QPA_PLATFORM", platform);                                                                \
        QApplication app(argc, argv);                                                                        \
        QCoreApplication::setApplicationName(QStringLiteral("Vesperfly"));                                   \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
