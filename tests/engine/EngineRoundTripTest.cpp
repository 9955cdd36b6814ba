// The program's engine client, engine process and database reader against the
// real engine: what one sends the other understands, and what the engine writes
// the program reads back.
#include "EngineTestControl.h"
#include "RunningEngine.h"
#include "TestEnvironment.h"
#include "app/DataFolder.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/PyloadSqliteStorage.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

namespace {

const QString User("Vesperfly");

} // namespace

// One engine and one database reader serve all tests, which Qt Test runs in the order of their
// declaration. Packages, settings and the password therefore carry over from one test to the next:
// look a link up by its own ID and put back what a later test relies on.
class EngineRoundTripTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void finishedDownloadIsReadBack();
    void linksEndAsTheEngineSaw_data();
    void linksEndAsTheEngineSaw();
    void captchaIsSolvedThroughTheClient();
    void configurationRoundTrips();
    void passwordChangeTakesEffect();

private:
    // Reads the status from the database, not through the client. A link the database does not
    // hold gives the status of a default-constructed task.
    int statusOf(int linkId);
    int onlyLinkOf(int packageId);

    std::unique_ptr<RunningEngine> m_engine;
    // Points into m_engine and is valid only as long as that object lives.
    Api* m_api = nullptr;
    std::unique_ptr<PyloadSqliteStorage> m_database;
};

void EngineRoundTripTest::initTestCase()
{
    // The engine is looked up below the current folder, so this has to come before RunningEngine
    // is created.
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    m_engine = std::make_unique<RunningEngine>();
    QVERIFY(m_engine->isUp());
    m_api = &m_engine->api();
    m_database = std::make_unique<PyloadSqliteStorage>();
    QVERIFY(m_database->open());
}

void EngineRoundTripTest::cleanupTestCase()
{
    // The reader is closed before the engine goes away. From the next line on m_api points to
    // nothing.
    m_database.reset();
    m_engine.reset();
}

int EngineRoundTripTest::statusOf(int linkId)
{
    return m_database->getTasks().value(linkId).status;
}

int EngineRoundTripTest::onlyLinkOf(int packageId)
{
    const QVariantMap package = m_api->getPackageInfo(packageId).toMap();
    const QVariantList links = package.value("fids").toList();
    // No link and several links both give -1, which fails the linkId > 0 check in each calling
    // test.
    return links.size() == 1 ? links.first().toInt() : -1;
}

void EngineRoundTripTest::finishedDownloadIsReadBack()
{
    // The spy has to be listening before the call: the count is compared right after addPackage,
    // without waiting.
    QSignalSpy added(m_api, &Api::packageAddNotification);
    const int packageId = m_api->addPackage(
        "Holiday photos", {EngineTestControl::url("file/photos.zip?size=300000&rate=150000")}, false);
    QVERIFY(packageId > 0);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(1).toBool(), true);
    const int linkId = onlyLinkOf(packageId);
    QVERIFY(linkId > 0);

    // While it runs the engine reports its progress, which the database never holds.
    QTRY_VERIFY_WITH_TIMEOUT(!m_api->statusDownloads().toList().isEmpty(), 10000);
    // This is a second request, so the download must still be running. If the list were empty by
    // now, value(0) would give an empty map and a fid of 0.
    const QVariantMap active = m_api->statusDownloads().toList().value(0).toMap();
    QCOMPARE(active.value("fid").toInt(), linkId);
    QCOMPARE(active.value("name").toString(), QString("photos.zip"));

    // Polls the database until the engine has written the end of the download; a finished link has
    // status 0.
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(linkId), 0, 20000);
    const PyloadTask task = m_database->getTasks().value(linkId);
    QCOMPARE(task.name, QString("photos.zip"));
    QCOMPARE(task.size, qint64(300000));
    QCOMPARE(task.package, packageId);
    const QString path = dataFolder() + "/Downloads/" + task.folder + "/photos.zip";
    // QFileInfo gives size 0 for a file that does not exist, so this also fails when nothing was
    // saved at that path.
    QCOMPARE(QFileInfo(path).size(), qint64(300000));
    QVERIFY(m_api->statusDownloads().toList().isEmpty());
}

void EngineRoundTripTest::linksEndAsTheEngineSaw_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("status");
    // A missing file has a status of its own, 1, while the other two failures share 8.
    QTest::newRow("gone") << EngineTestControl::url("status/404") << 1;
    QTest::newRow("server error") << EngineTestControl::url("status/500") << 8;
    QTest::newRow("not http") << QString("ftp://127.0.0.1/file.bin") << 8;
}

void EngineRoundTripTest::linksEndAsTheEngineSaw()
{
    QFETCH(QString, link);
    QFETCH(int, status);
    const int linkId = onlyLinkOf(m_api->addPackage("Broken", {link}, true));
    QVERIFY(linkId > 0);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(linkId), status, 20000);
    // Only status 8 must come with an error text in the database; the "gone" row is not checked
    // for one.
    if (status == 8)
        QVERIFY(!m_database->getTasks().value(linkId).error.isEmpty());
}

void EngineRoundTripTest::captchaIsSolvedThroughTheClient()
{
    const int linkId = onlyLinkOf(
        m_api->addPackage("Guarded", {EngineTestControl::url("captcha/guarded.bin?size=5000")}, true));
    QVERIFY(linkId > 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_api->isCaptchaWaiting(), 10000);

    const QVariantMap task = m_api->getCaptchaTask().toMap();
    const int taskId = task.value("tid").toInt();
    QVERIFY(taskId > 0);
    // The picture travels as PNG data in base64. Anything that does not decode leaves a null
    // image, which the next check catches.
    const QImage image = QImage::fromData(QByteArray::fromBase64(task.value("data").toByteArray()), "PNG");
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > image.height());

    // The word the engine drew, as the user would read it off the picture.
    QString word;
    // Matches on the task's ID, as the list may hold more than one captcha. Without a match the
    // word stays empty and the test fails before it sends an answer.
    for (const QJsonValue entry : QJsonDocument::fromJson(EngineTestControl::get("captchas")).array()) {
        if (entry.toObject().value("tid").toInt() == taskId)
            word = entry.toObject().value("word").toString();
    }
    QVERIFY(!word.isEmpty());
    QVERIFY(m_api->setCaptchaResult(taskId, word));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(linkId), 0, 20000);
    QVERIFY(!m_api->isCaptchaWaiting());
}

void EngineRoundTripTest::configurationRoundTrips()
{
    QVERIFY(m_api->setConfigValue("download", "max_downloads", "5"));
    QCOMPARE(m_api->getConfigValue("download", "max_downloads"), QString("5"));
    QVERIFY(m_api->setConfigValue("download", "limit_speed", "true"));
    // A boolean comes back in the engine's spelling: "true" was sent, "True" is read. Code that
    // compares such values has to expect the capital letter.
    QCOMPARE(m_api->getConfigValue("download", "limit_speed"), QString("True"));
    // The test's own home, never the shared temporary folder.
    const QString folder = QDir::homePath() + "/folder with blanks & more";
    QVERIFY(m_api->setConfigValue("general", "download_folder", folder));
    QCOMPARE(m_api->getConfigValue("general", "download_folder"), folder);
    // Later downloads go to the engine's default folder again. The two download settings above
    // stay changed for the tests that follow.
    QVERIFY(m_api->setConfigValue("general", "download_folder", "Downloads"));
}

void EngineRoundTripTest::passwordChangeTakesEffect()
{
    const QString oldPassword = m_engine->password();
    // The blank, &, =, + and % all have a meaning in form encoding, and the accented letter takes
    // two bytes in UTF-8. Each would change the password if the client sent it unescaped.
    const QString newPassword = QString::fromUtf8("n\xc3\xa9w & =+% \"pass\"");
    QVERIFY(!m_api->changePassword(User, "not the password", newPassword));
    // Succeeds only if the refused call above left the old password in force.
    QVERIFY(m_api->changePassword(User, oldPassword, newPassword));
    QCOMPARE(m_api->login(User, oldPassword), QString("false"));
    const QString session = m_api->login(User, newPassword);
    // A refused login answers the text "false", so a non-empty answer alone does not prove a
    // session.
    QVERIFY(!session.isEmpty() && session != "false");
    // Makes m_engine->password() true again for whatever uses this engine next.
    QVERIFY(m_api->changePassword(User, newPassword, oldPassword));
}

VF_TEST_MAIN(EngineRoundTripTest)
#include "EngineRoundTripTest.moc"
