#include "EngineProcess.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>

#include <csignal>

// A signal that asks the engine to end (the program that started it ended, kill,
// Ctrl+C, a closed terminal) ends it as its API's kill does.
class EngineSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void endSignalStopsTheEngineAsKillDoes_data();
    void endSignalStopsTheEngineAsKillDoes();
};

void EngineSignalsTest::endSignalStopsTheEngineAsKillDoes_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void EngineSignalsTest::endSignalStopsTheEngineAsKillDoes()
{
    QFETCH(int, signalNumber);
    EngineProcess engine;
    QVERIFY(engine.start());
    QVERIFY(!engine.login().isEmpty());
    const EngineProcess::Reply added = engine.call(
        QStringLiteral("addPackage"), "&name=\"slow\"&links="
                                          + EngineProcess::textList({engine.testUrl(
                                              QStringLiteral("file/a.bin?size=10000000&rate=20000"))}));
    QCOMPARE(added.status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(engine.query("SELECT status FROM links"), QStringList{"12"}, 10000);

    QCOMPARE(::kill(pid_t(engine.process().processId()), signalNumber), 0);
    QVERIFY(engine.process().waitForFinished(10000));
    QCOMPARE(engine.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(engine.process().exitCode(), 0);
    // The download that ran waits in the queue, as after kill.
    QCOMPARE(engine.query("SELECT status FROM links"), QStringList{"3"});
    QCOMPARE(engine.query("PRAGMA integrity_check"), QStringList{"ok"});
}

VF_TEST_MAIN(EngineSignalsTest)
#include "EngineSignalsTest.moc"
