#include "engine/PyLoad.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "MessageBoxAnswerer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace {

const QString CrashedText("The process crashed some time after starting successfully.");
const QString QuestionText("The core functionality exited unexpectedly. Do You want to restart it?");

class StubbornWindow : public QWidget
{
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

class PyLoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstStartCopiesTemplatesAndStartsTheEngine();
    void existingCopiesAreKept();
    void announcedRestartAsksNothing();
    void crashAskedAndAnsweredYesRestarts();
    void crashAnsweredNoEndsTheEventLoop_data();
    void crashAnsweredNoEndsTheEventLoop();
    void shutdownWaitsWithoutAQuestion();
    void missingEngineAndFolderAreLogged();

private:
    bool engineAnswers();
    QString dataFolder() const { return m_environment->dataFolder(); }

    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<Api> m_api;
    std::unique_ptr<PyLoad> m_pyLoad;
};

void PyLoadTest::initTestCase()
{
    // The engine is found below the program's folder, the current one while it runs.
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    qputenv("VESPERFLY_ENGINE_TEST", "1");
}

void PyLoadTest::init()
{
    m_environment = std::make_unique<TestEnvironment>();
    m_api = std::make_unique<Api>();
    m_pyLoad = std::make_unique<PyLoad>(nullptr);
    connect(m_api.get(), &Api::restartIncoming, m_pyLoad.get(), &PyLoad::restartIncomingHandler);
}

void PyLoadTest::cleanup()
{
    // The engine of a test ends with it, the way the program shuts down.
    m_pyLoad->setAppShutdown();
    m_api->kill();
    m_pyLoad->waitForFinished(5000);
    m_pyLoad.reset();
    m_api.reset();
}

bool PyLoadTest::engineAnswers()
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const QString session = m_api->login("Vesperfly", ProgramSettings::defaultEnginePassword());
        if (!session.isEmpty() && session != "false")
            return true;
        QTest::qWait(100);
    }
    return false;
}

void PyLoadTest::firstStartCopiesTemplatesAndStartsTheEngine()
{
    QVERIFY(!QFileInfo::exists(dataFolder()));
    m_pyLoad->startCore();

    for (const QString name : {"pyload.conf", "files.db"}) {
        const QFileInfo copy(dataFolder() + "/" + name);
        QVERIFY2(copy.exists(), qPrintable(name));
        QVERIFY(copy.permissions() & QFile::WriteOwner);
    }
    QCOMPARE(readFile(dataFolder() + "/pyload.conf"), readFile(":/pyload.conf"));
    QVERIFY(engineAnswers());
    // The engine keeps its sessions in the folder it was given.
    QVERIFY(QFileInfo::exists(dataFolder() + "/sessions.json"));
}

void PyLoadTest::existingCopiesAreKept()
{
    QByteArray config = readFile(":/pyload.conf");
    config.replace("\"Max Parallel Downloads\" = 3", "\"Max Parallel Downloads\" = 1");
    QVERIFY(writeFile(dataFolder() + "/pyload.conf", config));

    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    QCOMPARE(m_api->getConfigValue("download", "max_downloads"), QString("1"));
}

void PyLoadTest::announcedRestartAsksNothing()
{
    MessageBoxAnswerer answerer(QMessageBox::No);
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    QVERIFY(EngineTestControl::get("calls").contains("login"));

    QVERIFY(m_api->restartCore());
    // A new engine process has no calls of the old one.
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::get("calls") == "[]", 20000);
    QVERIFY(engineAnswers());
    QCOMPARE(answerer.texts(), QStringList());
}

void PyLoadTest::crashAskedAndAnsweredYesRestarts()
{
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    LogCapture log;
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());

    EngineTestControl::get("crash");
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts(), QStringList{QuestionText}, 20000);
    QCOMPARE(log.count(QtCriticalMsg, CrashedText), 1);
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::get("calls") == "[]", 20000);
    QVERIFY(engineAnswers());
}

void PyLoadTest::crashAnsweredNoEndsTheEventLoop_data()
{
    QTest::addColumn<bool>("windowRefusesToClose");
    QTest::newRow("no window") << false;
    // A window may refuse to close, which keeps a plain quit from ending the loop.
    QTest::newRow("a window that refuses to close") << true;
}

void PyLoadTest::crashAnsweredNoEndsTheEventLoop()
{
    QFETCH(bool, windowRefusesToClose);
    StubbornWindow window;
    if (windowRefusesToClose)
        window.show();
    MessageBoxAnswerer answerer(QMessageBox::No);
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());

    // The program's own event loop: the answer ends it with 0, a wait that
    // found no end gives up with 1.
    QTimer::singleShot(20000, this, [] { QCoreApplication::exit(1); });
    QTimer::singleShot(0, this, [this] { EngineTestControl::get("crash"); });
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(answerer.texts(), QStringList{QuestionText});
    // Nothing started the engine again.
    QVERIFY(m_api->login("Vesperfly", ProgramSettings::defaultEnginePassword()).isNull());
}

void PyLoadTest::shutdownWaitsWithoutAQuestion()
{
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());

    m_pyLoad->setAppShutdown();
    QVERIFY(m_api->kill());
    m_pyLoad->waitForFinished(5000);
    QTest::qWait(200);
    QCOMPARE(answerer.texts(), QStringList());
    QVERIFY(m_api->login("Vesperfly", ProgramSettings::defaultEnginePassword()).isNull());
}

void PyLoadTest::missingEngineAndFolderAreLogged()
{
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    // A file where the data folder should be: nothing can be copied into it.
    QVERIFY(writeFile(dataFolder(), QByteArray()));
    // And no engine below the current folder.
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));

    LogCapture log;
    m_pyLoad->startCore();
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));

    QTRY_COMPARE(log.texts().size(), 3);
    const QStringList texts = log.texts();
    QCOMPARE(texts.at(0),
             QString("Couldn't copy:  \":/pyload.conf\"  to  \"%1/pyload.conf\" ").arg(dataFolder()));
    QCOMPARE(texts.at(1), QString("Couldn't copy:  \":/files.db\"  to  \"%1/files.db\" ").arg(dataFolder()));
    QVERIFY(texts.at(2).startsWith("The process failed to start."));
    // No end is reported for an engine that never ran: no question, no wait.
    QTest::qWait(200);
    QCOMPARE(answerer.texts(), QStringList());
}

VF_TEST_MAIN(PyLoadTest)
#include "PyLoadTest.moc"
