// The captcha cycle against the real engine: its captcha test hoster makes a link
// wait for a word that only its picture shows, and its test control tells the
// word, the answers it received and the calls the program made.
#include "CaptchaDialogAnswerer.h"
#include "DownloadListEngine.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "app/DataFolder.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"
#include "manager/RoleItemModel.h"
#include "manager/TaskListModelHandler.h"
#include "manager/TaskListRole.h"
#include "ui/CaptchaDialog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// In milliseconds. It bounds the waits on the engine and on scheduled polls, and those waits
// return as soon as their condition holds, so a passing run does not use it up.
constexpr int deadline = 30000;

using Answer = CaptchaDialogAnswerer::Answer;

// How many calls of one API method the engine received since its list was last
// cleared.
int callCount(const char* method)
{
    return int(EngineTestControl::methods().count(QLatin1String(method)));
}

// Makes the engine answer its next `count` captcha polls with this task.
void fakeWaitingTask(const QByteArray& task, int count)
{
    // Both replies are needed: a poll asks for the task only after the engine said that one waits.
    // They share one count so that they run out together; with a count of 1, one poll sees the
    // task and the next one gets the engine's real answer.
    DownloadListEngine::fakeReply("isCaptchaWaiting", "true", count);
    DownloadListEngine::fakeReply("getCaptchaTask", task, count);
}

} // namespace

// Lets an Answer travel in a QVariant, which addColumn<Answer>() and QFETCH need. It specializes a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class CaptchaCycleTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests, except these four and the _data ones. The TestCase
    // pair runs once around the whole class, init() and cleanup() around each data row, so one
    // engine serves all rows while window and handler are new for each.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Qt Test finds a test's rows by name: the slot with _data added fills the table, and the test
    // then runs once for each row.
    void pluginScan_data();
    void pluginScan();
    void unreadablePluginIsSkipped();
    void engineHosterFolder();

    void answeredCaptcha_data();
    void answeredCaptcha();
    void waitingTaskShownOnce_data();
    void waitingTaskShownOnce();
    void promptTextSendsNothing();
    void handlingOffStopsTheLink_data();
    void handlingOffStopsTheLink();
    void handledTaskNeverReturns();
    void dialogOpensAfterThePoll();
    void badTask_data();
    void badTask();
    void pollRearmsItself();
    void invalidDialogData_data();
    void invalidDialogData();

private:
    // A package of one link to the engine's captcha test host; its link id.
    int addCaptchaLink(const QString& name);
    QVariantMap fileData(int fileId) const;
    // The id of the task the engine made for that link, once it waits.
    int waitingTaskOf(int fileId) const;

    // Members are destroyed from the last to the first, so the handler goes before the window and
    // the engine whose raw pointers it was given. Keep this order.
    std::unique_ptr<DownloadListEngine> m_engine;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<TaskListModelHandler> m_handler;
    // The folder the engine is started with; answeredCaptcha() looks there for the finished file.
    QString m_dest;
};

void CaptchaCycleTest::initTestCase()
{
    m_dest = dataFolder() + QLatin1String("/Finished downloads");
    m_engine = std::make_unique<DownloadListEngine>(m_dest);
    // If this fails, Qt Test runs none of the tests, so they need not check for themselves that
    // the engine is up.
    QVERIFY(m_engine->isUp());
}

void CaptchaCycleTest::init()
{
    // The window comes first because the handler is given a raw pointer to it.
    m_window = std::make_unique<QWidget>();
    // A new handler starts with no handled captcha ids, which the exact comparisons of
    // handledCaptchaIds in the tests rely on.
    m_handler = std::make_unique<TaskListModelHandler>(&m_engine->api(), m_window.get(), &m_engine->config(),
                                                       true);
    // callCount() and fieldsOf() are compared with exact numbers, so calls of earlier rows must
    // not be in the list.
    EngineTestControl::calls(true);
}

void CaptchaCycleTest::cleanup()
{
    // The handler holds the window's pointer, so it is dropped before the window.
    m_handler.reset();
    m_window.reset();
    // The settings belong to the engine object and outlive the handler. Without this, the "stored
    // off" row would leave handling off for the handlers that init() makes later.
    m_engine->config().setCaptchaTaskHandling(true);
    // Faked replies that were not used up would answer calls of the next test. They also have to
    // go before the check at the end, which needs the engine's real answer.
    EngineTestControl::removeFaults(
        {"isCaptchaWaiting", "getCaptchaTask", "setCaptchaResult", "stopDownloads"});
    // A link that still waits would offer its task to the next test.
    QVERIFY(m_engine->removePackages());
    QVERIFY(!m_engine->api().isCaptchaWaiting());
}

void CaptchaCycleTest::cleanupTestCase()
{
    // cleanup() has already dropped the last handler, so nothing still points into the engine when
    // it goes.
    m_engine.reset();
}

int CaptchaCycleTest::addCaptchaLink(const QString& name)
{
    // The name is used twice, for the package and for the file. "Answered" asks for
    // captcha/Answered.bin with 3000 bytes, which ends up as Answered/Answered.bin in the
    // destination folder.
    const int packageId = m_engine->addPackage(
        name, {EngineTestControl::url(QStringLiteral("captcha/%1.bin?size=3000").arg(name))});
    // Gives -1 if the package got no file; the tests that check for fileId > 0 then fail at once.
    return m_engine->filesOf(packageId).value(0, -1);
}

QVariantMap CaptchaCycleTest::fileData(int fileId) const
{
    // If the reply is no map, toMap() gives an empty one and each key reads as an invalid
    // QVariant.
    return m_engine->api().getFileData(fileId).toMap();
}

int CaptchaCycleTest::waitingTaskOf(int fileId) const
{
    // Stands for "none found"; callers take any id from 0 up as a task.
    int taskId = -1;
    // The engine makes the task some time after the link was added, so each round reads the list
    // again and stores a match through the captured reference.
    const auto waits = [&] {
        for (const QJsonValue task : EngineTestControl::captchaTasks()) {
            const QJsonObject object = task.toObject();
            // The link id alone is not enough: tasks also have states such as solved, wrong and
            // dropped, and only a waiting one can still be offered to a poll.
            if (object.value(QLatin1String("fid")).toInt() == fileId
                && object.value(QLatin1String("state")).toString() == QLatin1String("waiting"))
                taskId = object.value(QLatin1String("tid")).toInt();
        }
        return taskId >= 0;
    };
    // qWaitFor() keeps the event loop running between the rounds and gives false once the deadline
    // has passed, which becomes -1 here.
    return QTest::qWaitFor(waits, deadline) ? taskId : -1;
}

// --- Hoster plug-in scan -----------------------------------------------------------

void CaptchaCycleTest::pluginScan_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("plugins");
    // The expected name is the file name without ".py". The first line is a comment, so it is the
    // second one that makes the plug-in count.
    QTest::newRow("in code") << "Alpha.py" << QByteArray("# a hoster\nself.decrypt_captcha(x)\n")
                             << QStringList{"Alpha"};
    QTest::newRow("any letter case") << "Beta.py" << QByteArray("USES_CAPTCHA = True\n")
                                     << QStringList{"Beta"};
    // Both mentions stand in lines that begin with "#", and such lines are left out of the search.
    QTest::newRow("only in comments")
        << "Gamma.py" << QByteArray("# solves a captcha\n#captcha\nx = 1\n") << QStringList();
    // Only a "#" in the first column makes a line a comment for the scan. Here four spaces come
    // before it, so the word counts.
    QTest::newRow("indented comment is text")
        << "Delta.py" << QByteArray("x = 1\n    # captcha\n") << QStringList{"Delta"};
    QTest::newRow("not mentioned") << "Epsilon.py" << QByteArray("x = 1\n") << QStringList();
    // From here on the content would qualify in each row, so the file name alone decides.
    QTest::newRow("starts with underscore") << "_Zeta.py" << QByteArray("captcha = 1\n") << QStringList();
    QTest::newRow("generic plug-in") << "BasePlugin.py" << QByteArray("captcha = 1\n") << QStringList();
    // The exclusion of the generic name is case-sensitive: "BasePlugin" is left out, "basePlugin"
    // is listed.
    QTest::newRow("generic name in other case")
        << "basePlugin.py" << QByteArray("captcha = 1\n") << QStringList{"basePlugin"};
    QTest::newRow("hidden file") << ".Eta.py" << QByteArray("captcha = 1\n") << QStringList();
}

// Each file lies beside a folder whose name looks like a plug-in's: folders never
// count.
void CaptchaCycleTest::pluginScan()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, plugins);
    QTemporaryDir program;
    const QString hoster = program.filePath(QStringLiteral("pyload-dist/module/plugins/hoster/"));
    QVERIFY(writeFile(hoster + name, content));
    // Neither the folder, despite its ".py" name, nor the matching file inside it may appear: the
    // scan does not go down into folders.
    QVERIFY(writeFile(hoster + QLatin1String("Folder.py/captcha.py"), "captcha = 1\n"));
    // The scan looks for the hoster folder relative to the current directory, so changing that
    // directory is what points it at the prepared files.
    QVERIFY(QDir::setCurrent(program.path()));
    LogCapture log;
    // Called by name through the meta-object. The handler lives in this thread, so the call is
    // direct and the list is filled when it returns.
    QMetaObject::invokeMethod(m_handler.get(), "fillCaptchaPlugins");
    // Set back before the comparisons: a failing QCOMPARE leaves the function at once and would
    // keep later tests in a temporary folder that is being deleted.
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    QCOMPARE(m_handler->captchaPlugins, plugins);
    QCOMPARE(log.texts(), QStringList());
}

void CaptchaCycleTest::unreadablePluginIsSkipped()
{
    QTemporaryDir program;
    const QString hoster = program.filePath(QStringLiteral("pyload-dist/module/plugins/hoster/"));
    QVERIFY(writeFile(hoster + QLatin1String("Locked.py"), "captcha = 1\n"));
    QVERIFY(writeFile(hoster + QLatin1String("Open.py"), "captcha = 1\n"));
    // The owner may write but not read, so the file is still listed in the folder while opening it
    // for reading fails.
    QVERIFY(QFile::setPermissions(hoster + QLatin1String("Locked.py"), QFile::WriteOwner));
    // A user such as root can read the file regardless of its permissions. The case cannot be set
    // up then, so the test is skipped instead of failing.
    if (QFile(hoster + QLatin1String("Locked.py")).open(QIODevice::ReadOnly))
        QSKIP("file permissions do not bind this user");
    QVERIFY(QDir::setCurrent(program.path()));
    LogCapture log;
    QMetaObject::invokeMethod(m_handler.get(), "fillCaptchaPlugins");
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    // The locked file costs only its own entry: the scan still lists the readable one, and it logs
    // nothing about the other.
    QCOMPARE(m_handler->captchaPlugins, QStringList{QStringLiteral("Open")});
    QCOMPARE(log.texts(), QStringList());
}

// The engine's own plug-ins: only its captcha test hoster asks for captchas; the
// example hoster mentions them in comments only.
void CaptchaCycleTest::engineHosterFolder()
{
    // The engine's plug-in folder is found relative to the build directory.
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    QMetaObject::invokeMethod(m_handler.get(), "fillCaptchaPlugins");
    QCOMPARE(m_handler->captchaPlugins, QStringList{QStringLiteral("CaptchaTestHoster")});

    // The list marks the rows of that hoster.
    const int fileId = addCaptchaLink(QStringLiteral("Marked"));
    QVERIFY(fileId > 0);
    QVERIFY(m_handler->storage.open());
    // The model is filled directly from the engine's status list. The scan above has to come
    // first, because the captcha mark of a row depends on the plug-in names it found.
    m_handler->fillTaskModel(m_engine->api().statusDownloads());
    const RoleItemModel* model = m_handler->getModel();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->data(model->index(0, 0), TaskListRole::fileId), QVariant(fileId));
    QCOMPARE(model->data(model->index(0, 0), TaskListRole::fileCaptcha), QVariant(true));
}

// --- Poll, dialog and answer -------------------------------------------------------

void CaptchaCycleTest::answeredCaptcha_data()
{
    QTest::addColumn<Answer>("answer");
    // The link's status once the answer was handled: 0 goes together with the finished file that
    // the test reads at the end, 8 with a refused word.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("state");
    QTest::newRow("right word, OK") << CaptchaDialogAnswerer::typedEngineWord(CaptchaDialogAnswerer::clickOk)
                                    << 0 << "solved";
    QTest::newRow("right word, Return")
        << CaptchaDialogAnswerer::typedEngineWord(CaptchaDialogAnswerer::pressReturn) << 0 << "solved";
    QTest::newRow("wrong word") << CaptchaDialogAnswerer::typed(QStringLiteral("wrong"),
                                                                CaptchaDialogAnswerer::clickOk)
                                << 8 << "wrong";
}

void CaptchaCycleTest::answeredCaptcha()
{
    QFETCH(Answer, answer);
    QFETCH(int, status);
    QFETCH(QString, state);
    const int fileId = addCaptchaLink(QStringLiteral("Answered"));
    QVERIFY(fileId > 0);
    const int taskId = waitingTaskOf(fileId);
    QVERIFY(taskId >= 0);
    // The link has status 5 while its task waits, so reaching 0 or 8 below must come from the
    // answer.
    QCOMPARE(fileData(fileId).value(QStringLiteral("status")), QVariant(5));

    // Has to exist before the poll, since it acts on the dialog while the waiting macro below runs
    // the event loop.
    CaptchaDialogAnswerer answerer(answer);
    LogCapture log;
    m_handler->checkForCaptcha();
    QTRY_VERIFY_WITH_TIMEOUT(fileData(fileId).value(QStringLiteral("status")).toInt() == status, deadline);
    QCOMPARE(answerer.taskIds(), QList<int>{taskId});
    // The dialog showed the engine's picture, decoded.
    QCOMPARE(answerer.imageSizes().value(0), QSize(200, 70));
    QCOMPARE(EngineTestControl::captchaTask(taskId).value(QLatin1String("state")).toString(), state);
    // One answer only, although polling goes on while the engine handles it.
    QCOMPARE(EngineTestControl::captchaTask(taskId).value(QLatin1String("answers")).toArray().size(), 1);
    // The engine took the answer: the id is free again.
    QCOMPARE(m_handler->handledCaptchaIds, QList<int>());
    QCOMPARE(log.programTexts(), QStringList());
    if (status == 0) {
        // The status alone does not prove a download, so the file is checked for the 3000 bytes
        // that the link asked for.
        QFile file(m_dest + QLatin1String("/Answered/Answered.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), 3000);
    }
}

void CaptchaCycleTest::waitingTaskShownOnce_data()
{
    QTest::addColumn<Answer>("reject");
    QTest::newRow("close button") << Answer(CaptchaDialogAnswerer::clickClose);
    QTest::newRow("Escape") << Answer(CaptchaDialogAnswerer::pressEscape);
    // Return on an emptied field counts as a rejection. This differs from OK on the untouched
    // prompt text, which promptTextSendsNothing() covers.
    QTest::newRow("Return in an empty field")
        << CaptchaDialogAnswerer::typed(QString(), CaptchaDialogAnswerer::pressReturn);
    // Text that was typed but not confirmed must be thrown away, not sent.
    QTest::newRow("text typed, then the close button")
        << CaptchaDialogAnswerer::typed(QStringLiteral("abc"), CaptchaDialogAnswerer::clickClose);
}

// While its dialog is open and after it was rejected, the task is polled again
// and again, and never shown a second time.
void CaptchaCycleTest::waitingTaskShownOnce()
{
    QFETCH(Answer, reject);
    const int fileId = addCaptchaLink(QStringLiteral("Rejected"));
    const int taskId = waitingTaskOf(fileId);
    QVERIFY(taskId >= 0);
    // The thresholds below count from the first poll, so the list starts empty here.
    EngineTestControl::calls(true);

    // The poll sees the task once more before the dialog is closed, and once after.
    CaptchaDialogAnswerer answerer(
        [&](CaptchaDialog& dialog) { return callCount("getCaptchaTask") >= 2 && reject(dialog); });
    // The first poll opens the dialog. The second gets the same task while the dialog is open, and
    // only then does the answerer reject it. The third gets the task once more and must open
    // nothing.
    m_handler->checkForCaptcha();
    QTRY_VERIFY_WITH_TIMEOUT(callCount("isCaptchaWaiting") >= 3, deadline);
    // A dialog of the last poll would open now.
    QCoreApplication::processEvents();
    QCOMPARE(callCount("setCaptchaResult"), 0);
    QVERIFY(callCount("getCaptchaTask") >= 3);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.taskIds(), QList<int>{taskId});
    // The id stays in this list after the rejection, and that keeps the dialog from coming back.
    // The engine is told nothing, so for it the task still waits.
    QCOMPARE(m_handler->handledCaptchaIds, QList<int>{taskId});
    QCOMPARE(EngineTestControl::captchaTask(taskId).value(QLatin1String("state")).toString(),
             QStringLiteral("waiting"));
}

void CaptchaCycleTest::promptTextSendsNothing()
{
    const int fileId = addCaptchaLink(QStringLiteral("Prompt"));
    const int taskId = waitingTaskOf(fileId);
    QVERIFY(taskId >= 0);
    EngineTestControl::calls(true);
    // Clicks OK without typing, so the field still holds its prompt text, which must not be taken
    // for an answer.
    CaptchaDialogAnswerer answerer(CaptchaDialogAnswerer::clickOk);
    LogCapture log;
    m_handler->checkForCaptcha();
    QTRY_VERIFY_WITH_TIMEOUT(!log.programTexts().isEmpty(), deadline);
    // Compared letter by letter with what the program logs, including its spelling and the space
    // at the end, so a change of either text there needs the same change here.
    QCOMPARE(log.programTexts(),
             (QStringList{QStringLiteral("captchaResponse is epmty"),
                          QStringLiteral("captcha recognition failed for: %1 ").arg(taskId)}));
    QCOMPARE(log.count(QtWarningMsg, log.programTexts().value(1)), 1);
    // Not shown again on the poll that follows.
    QTRY_VERIFY_WITH_TIMEOUT(callCount("getCaptchaTask") >= 2, deadline);
    QCoreApplication::processEvents();
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(callCount("setCaptchaResult"), 0);
    // A failed attempt leaves the id handled, just as a rejection does.
    QCOMPARE(m_handler->handledCaptchaIds, QList<int>{taskId});
}

void CaptchaCycleTest::handlingOffStopsTheLink_data()
{
    QTest::addColumn<bool>("stored"); // off in the settings before the list starts
    QTest::newRow("switched off") << false;
    QTest::newRow("stored off") << true;
}

void CaptchaCycleTest::handlingOffStopsTheLink()
{
    QFETCH(bool, stored);
    // The two ways to turn handling off: a handler that starts with the stored setting, or a
    // running one that is told of the change.
    if (stored) {
        m_engine->config().setCaptchaTaskHandling(false);
        // init() built its handler while the setting was still on, so a new one is needed to start
        // with the stored value.
        m_handler = std::make_unique<TaskListModelHandler>(&m_engine->api(), m_window.get(),
                                                           &m_engine->config(), true);
    } else {
        m_handler->newCaptchaTaskHandlingStatus(false);
    }
    const int fileId = addCaptchaLink(QStringLiteral("Unhandled"));
    const int taskId = waitingTaskOf(fileId);
    QVERIFY(taskId >= 0);
    EngineTestControl::calls(true);
    CaptchaDialogAnswerer answerer(CaptchaDialogAnswerer::clickClose);
    m_handler->checkForCaptcha();
    // The link leaves its waiting state without any answer: with handling off, the poll stops the
    // download instead of opening a dialog.
    QTRY_COMPARE_WITH_TIMEOUT(fileData(fileId).value(QStringLiteral("status")), QVariant(9), deadline);
    const QList<QJsonObject> stops = EngineTestControl::fieldsOf("stopDownloads");
    QCOMPARE(stops.size(), 1);
    QCOMPARE(stops[0].value(QLatin1String("fids")).toVariant(), QVariant(QVariantList{taskId}));
    // A stopped task is recorded as handled too, so later polls pass over it.
    QCOMPARE(m_handler->handledCaptchaIds, QList<int>{taskId});
    QCOMPARE(EngineTestControl::captchaTask(taskId).value(QLatin1String("state")).toString(),
             QStringLiteral("dropped"));
    // A poll later still no dialog.
    QTRY_VERIFY_WITH_TIMEOUT(callCount("isCaptchaWaiting") >= 2, deadline);
    QCoreApplication::processEvents();
    QCOMPARE(answerer.count(), 0);
}

// A task once dropped or rejected stays handled, whatever the setting says later.
void CaptchaCycleTest::handledTaskNeverReturns()
{
    m_handler->newCaptchaTaskHandlingStatus(false);
    // The image data must not be empty, or the poll would refuse the task as unusable, as the
    // "empty image" row of badTask() shows, and never record its id.
    const QByteArray task = QByteArrayLiteral(R"({"tid":1000777,"data":"iVBORw0KGgo="})");
    fakeWaitingTask(task, 1);
    m_handler->checkForCaptcha();
    // Checked with no wait in between: the id is recorded and the stop is sent within the poll
    // itself.
    QCOMPARE(m_handler->handledCaptchaIds, QList<int>{1000777});
    QCOMPARE(callCount("stopDownloads"), 1);

    m_handler->newCaptchaTaskHandlingStatus(true);
    CaptchaDialogAnswerer answerer(CaptchaDialogAnswerer::clickClose);
    // No poll is started by hand this time. The reply waits for the one that the first call
    // scheduled, which brings the count of getCaptchaTask to 2.
    fakeWaitingTask(task, 1);
    QTRY_VERIFY_WITH_TIMEOUT(callCount("getCaptchaTask") >= 2, deadline);
    QCoreApplication::processEvents();
    QCOMPARE(answerer.count(), 0);
    // Still 1: the second sight of the id led neither to a dialog nor to another stop.
    QCOMPARE(callCount("stopDownloads"), 1);
    QCOMPARE(m_handler->handledCaptchaIds, QList<int>{1000777});
}

// The poll returns, and has scheduled the next one, before the dialog opens; an
// answer the engine does not take leaves the task handled.
void CaptchaCycleTest::dialogOpensAfterThePoll()
{
    // A picture made here has a known size, so the 40 by 20 found in the dialog shows that the
    // data was carried over and decoded.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    // Base64 text has no quotes or backslashes, so it can be put into the JSON without escaping.
    fakeWaitingTask(R"({"tid":1000888,"data":")" + png.toBase64() + R"("})", 1);
    // An "&" separates fields in a form or query, so this answer shows that the text reaches the
    // engine whole and not cut off as "ab".
    CaptchaDialogAnswerer answerer(
        CaptchaDialogAnswerer::typed(QStringLiteral("ab&c"), CaptchaDialogAnswerer::clickOk));
    LogCapture log;
    m_handler->checkForCaptcha();
    // Still 0 right after the call: the dialog opens only once the event loop runs, which happens
    // in the wait below.
    QCOMPARE(answerer.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!log.programTexts().isEmpty(), deadline);
    QCOMPARE(answerer.taskIds(), QList<int>{1000888});
    QCOMPARE(answerer.imageSizes(), QList<QSize>{QSize(40, 20)});
    QCOMPARE(log.programTexts(), QStringList{QStringLiteral("captcha recognition failed for: 1000888 ")});
    const QList<QJsonObject> answers = EngineTestControl::fieldsOf("setCaptchaResult");
    QCOMPARE(answers.size(), 1);
    // The id was made up for the faked task, so the engine has no such task and refuses the
    // answer. That leads to the warning above.
    QCOMPARE(answers[0].value(QLatin1String("tid")).toString(), QStringLiteral("1000888"));
    QCOMPARE(answers[0].value(QLatin1String("result")).toString(), QStringLiteral("ab&c"));
    // In answeredCaptcha() the id is removed again because the engine took the answer; here it
    // stays.
    QCOMPARE(m_handler->handledCaptchaIds, QList<int>{1000888});
}

void CaptchaCycleTest::badTask_data()
{
    QTest::addColumn<QByteArray>("status"); // of the getCaptchaTask reply; empty: 200
    QTest::addColumn<QByteArray>("task");
    QTest::addColumn<QString>("warning");
    // The warning shows whether the id could be read as a number, then the id. A missing id counts
    // as readable and gives -1.
    QTest::newRow("id missing") << QByteArray() << QByteArray(R"({"data":"aGVsbG8="})")
                                << "captcha parse error true -1 ";
    QTest::newRow("id negative") << QByteArray() << QByteArray(R"({"tid":-4,"data":"aGVsbG8="})")
                                 << "captcha parse error true -4 ";
    // "x7" is no number, so the flag is false and the id 0. The flag is needed to tell this from a
    // real id of 0.
    QTest::newRow("id no number") << QByteArray() << QByteArray(R"({"tid":"x7","data":"aGVsbG8="})")
                                  << "captcha parse error false 0 ";
    QTest::newRow("no image") << QByteArray() << QByteArray(R"({"tid":1000500})")
                              << "captcha parse error true 1000500 ";
    QTest::newRow("empty image") << QByteArray() << QByteArray(R"({"tid":1000500,"data":""})")
                                 << "captcha parse error true 1000500 ";
    QTest::newRow("the engine's none")
        << QByteArray() << QByteArray(R"({"tid":-1,"data":null})") << "captcha parse error true -1 ";
    // A failed call has its own warning, because there is no task to take apart.
    QTest::newRow("engine error") << QByteArray("500") << QByteArray(R"({"error":"x"})")
                                  << "could not get captcha task";
}

// A task the program cannot use is never shown, and says so at every poll.
void CaptchaCycleTest::badTask()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, task);
    QFETCH(QString, warning);
    DownloadListEngine::fakeReply("isCaptchaWaiting", "true", 3);
    // The fault is set by hand here because the reply also needs a status. The body is
    // percent-encoded to survive as a query value and is filled in last: a "%22" in it would look
    // like a place marker to a later arg().
    EngineTestControl::get(QStringLiteral("fault?method=getCaptchaTask&count=3&status=%1&body=%2")
                               .arg(QString::fromLatin1(status.isEmpty() ? "200" : status))
                               .arg(QString::fromLatin1(task.toPercentEncoding())));
    CaptchaDialogAnswerer answerer(CaptchaDialogAnswerer::clickClose);
    LogCapture log;
    // The three polls run back to back without the event loop, so no scheduled poll comes in
    // between and each uses one of the three faked replies.
    for (int poll = 0; poll < 3; ++poll)
        m_handler->checkForCaptcha();
    // The same warning three times: an unusable task is not recorded as handled, so it does not go
    // quiet after the first poll.
    QCOMPARE(log.texts(), QStringList(3, warning));
    for (const LogCapture::Message& message : log.messages())
        QCOMPARE(message.type, QtWarningMsg);
    QCoreApplication::processEvents();
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(m_handler->handledCaptchaIds, QList<int>());
}

void CaptchaCycleTest::pollRearmsItself()
{
    // The only call made by hand; the second and third polls counted below are the ones the
    // handler schedules itself.
    m_handler->checkForCaptcha();
    QTRY_VERIFY_WITH_TIMEOUT(callCount("isCaptchaWaiting") >= 3, deadline);
    // Nothing waits in the engine, so the polls end after the first question and do not ask for a
    // task.
    QCOMPARE(callCount("getCaptchaTask"), 0);
}

void CaptchaCycleTest::invalidDialogData_data()
{
    QTest::addColumn<int>("taskId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("warning");
    // Each row breaks one condition only: here the id is bad and the data present, in the next row
    // it is the other way round.
    QTest::newRow("negative id") << -1 << QByteArray("png") << "invalid captcha data: -1 \"png\" ";
    QTest::newRow("no image") << 1000001 << QByteArray() << "invalid captcha data: 1000001 \"\" ";
}

void CaptchaCycleTest::invalidDialogData()
{
    QFETCH(int, taskId);
    QFETCH(QByteArray, data);
    QFETCH(QString, warning);
    CaptchaDialogAnswerer answerer(CaptchaDialogAnswerer::clickClose);
    LogCapture log;
    // Sent directly because a poll refuses such data before it gets this far, as badTask() shows.
    // This reaches the check on the receiving side.
    emit m_handler->newCaptchaRequest(taskId, data);
    // The signal may be handled only when the event loop runs, so the test waits for the warning
    // before it counts dialogs.
    QTRY_VERIFY_WITH_TIMEOUT(!log.messages().isEmpty(), deadline);
    QCOMPARE(log.texts(), QStringList{warning});
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(callCount("setCaptchaResult"), 0);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included below it.
VF_TEST_MAIN(CaptchaCycleTest)
#include "CaptchaCycleTest.moc"
