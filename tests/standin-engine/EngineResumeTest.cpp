#include "EngineProcess.h"
#include "NginxServer.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <csignal>
#include <memory>

namespace {

const qint64 FileSize = 8 * 1024 * 1024;
// The first half of an answer as fast as it goes, then a crawl: a stop falls at
// about half, with little of the file on its way then, and an answer of the
// rest alone comes fast.
const QString Crawling = QStringLiteral("/big.bin?after=%1&rate=%2").arg(FileSize / 2).arg(32 * 1024);
// An even pace, at which the whole file takes two seconds.
const QString Steady = QStringLiteral("/big.bin?rate=%1").arg(FileSize / 2);
const QDateTime FirstVersionTime = QDateTime::fromSecsSinceEpoch(1700000000);

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// A stopped download continues where it stopped, whatever stopped it, and only
// while the server's file is the one it began: the finished file always holds
// the server's bytes of one version. Served by a real nginx, which counts the
// bytes it sends, and by a scripted server for answers nginx never gives.
class EngineResumeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stoppedDownloadContinues_data();
    void stoppedDownloadContinues();
    void wholePartialFileIsCheckedBeforeItIsKept();
    void downloadStartsOverWhenItCannotContinue_data();
    void downloadStartsOverWhenItCannotContinue();
    void unfitPartialAnswerStartsOver_data();
    void unfitPartialAnswerStartsOver();
    void deletingAStoppedLinkRemovesItsPartialFile_data();
    void deletingAStoppedLinkRemovesItsPartialFile();

private:
    // Adds a package with one link and gives the link's id.
    int addLink(const QString& url);
    QString filePath(const QString& name) const;
    // Adds a link to the served big.bin below `prefix`, sent at that pace, and
    // waits until its partial file holds half of it; the link's id, or -1.
    int downloadToHalf(const QString& prefix, const QString& pace = Crawling);
    // Stops the link; true once the engine has let go of its connection, which
    // is when the server logs the answer.
    bool stop(int linkId);
    bool call(const QString& method, const QByteArray& fields);
    bool restart(int linkId);
    bool restartEngine();

    std::unique_ptr<EngineProcess> m_engine;
    std::unique_ptr<NginxServer> m_server;
    QByteArray m_served;
};

void EngineResumeTest::init()
{
    m_server = std::make_unique<NginxServer>();
    const QString error = m_server->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_served = randomBytes(FileSize, 1);
    QVERIFY(m_server->serve(QStringLiteral("big.bin"), m_served, FirstVersionTime));
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY(m_engine->start());
    QVERIFY(!m_engine->login().isEmpty());
}

void EngineResumeTest::cleanup()
{
    m_engine.reset();
    m_server.reset();
}

int EngineResumeTest::addLink(const QString& url)
{
    const EngineProcess::Reply added = m_engine->call(QStringLiteral("addPackage"),
                                                      "&name=\"p\"&links=" + EngineProcess::textList({url}));
    const EngineProcess::Reply info = m_engine->call(QStringLiteral("getPackageInfo"), "&pid=" + added.body);
    return info.json()[QLatin1String("fids")].toArray().first().toInt(-1);
}

QString EngineResumeTest::filePath(const QString& name) const
{
    return m_engine->folder() + QStringLiteral("/Downloads/p/") + name;
}

bool EngineResumeTest::call(const QString& method, const QByteArray& fields)
{
    return m_engine->call(method, fields).body == "true";
}

bool EngineResumeTest::restartEngine()
{
    return m_engine->start() && !m_engine->login().isEmpty();
}

int EngineResumeTest::downloadToHalf(const QString& prefix, const QString& pace)
{
    const QString part = filePath(QStringLiteral("big.bin.part"));
    const int linkId = addLink(m_server->url(prefix + pace));
    if (!QTest::qWaitFor([&] { return QFileInfo(part).size() >= FileSize / 2; }, 20000)) {
        qWarning("the partial file never held half the file: %lld bytes", QFileInfo(part).size());
        return -1;
    }
    return linkId;
}

bool EngineResumeTest::stop(int linkId)
{
    return call(QStringLiteral("stopDownloads"), "&fids=[" + QByteArray::number(linkId) + ']')
           && QTest::qWaitFor([this] { return m_server->answers().size() == 1; }, 10000);
}

bool EngineResumeTest::restart(int linkId)
{
    return call(QStringLiteral("restartFile"), "&fid=" + QByteArray::number(linkId));
}

void EngineResumeTest::stoppedDownloadContinues_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("ending");

    QTest::newRow("stopped, strong ETag") << "files"
                                          << "stopDownloads";
    QTest::newRow("stopped, Last-Modified only") << "dated"
                                                 << "stopDownloads";
    QTest::newRow("engine ended by SIGTERM") << "files"
                                             << "SIGTERM";
    QTest::newRow("engine killed") << "files"
                                   << "SIGKILL";
    QTest::newRow("connection lost") << "files"
                                     << "server gone";
}

void EngineResumeTest::stoppedDownloadContinues()
{
    QFETCH(QString, prefix);
    QFETCH(QString, ending);

    const QString part = filePath(QStringLiteral("big.bin.part"));
    const int fid = downloadToHalf(prefix);
    QVERIFY(fid > 0);
    if (ending == QLatin1String("stopDownloads")) {
        QVERIFY(stop(fid));
        QCOMPARE(m_engine->linkStatus(fid), 9);
    } else if (ending == QLatin1String("server gone")) {
        // The engine meets a connection that ends early: the link fails.
        m_server->kill();
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 8, 10000);
    } else {
        QCOMPARE(::kill(pid_t(m_engine->process().processId()), ending == "SIGKILL" ? SIGKILL : SIGTERM), 0);
        QVERIFY(m_engine->process().waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->answers().size(), 1, 10000);
    }
    const qint64 kept = QFileInfo(part).size();
    QVERIFY2(kept >= FileSize / 2, qPrintable(QString::number(kept)));
    if (ending == QLatin1String("server gone")) {
        const QString error = m_server->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // A link that stopped or failed is restarted; an engine that ended queues it again.
    QVERIFY(ending.startsWith(QLatin1String("SIG")) ? restartEngine() : restart(fid));

    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 0, 30000);
    QCOMPARE(sha256(readFile(filePath(QStringLiteral("big.bin")))), sha256(m_served));
    QVERIFY(!QFileInfo::exists(part));
    // The second request asked for the rest alone, and got it.
    const NginxServer::Answer last = m_server->answers().constLast();
    QCOMPARE(last.range, "bytes=" + QByteArray::number(kept) + '-');
    QCOMPARE(last.status, 206);
    QCOMPARE(last.bytes, FileSize - kept);
    // A server killed before it logs cannot count what it sent first.
    if (ending != QLatin1String("server gone")) {
        const qint64 twice = m_server->bytesSent('/' + prefix + QStringLiteral("/big.bin")) - FileSize;
        QVERIFY2(twice >= 0 && twice < FileSize / 100, qPrintable(QString::number(twice)));
    }
}

void EngineResumeTest::wholePartialFileIsCheckedBeforeItIsKept()
{
    // An engine that ended between the last byte and the renaming leaves the
    // whole file as its partial file.
    const int fid = downloadToHalf(QStringLiteral("files"));
    QVERIFY(fid > 0);
    QVERIFY(stop(fid));
    QVERIFY(writeFile(filePath(QStringLiteral("big.bin.part")), m_served));

    QVERIFY(restart(fid));
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 0, 10000);
    QCOMPARE(sha256(readFile(filePath(QStringLiteral("big.bin")))), sha256(m_served));
    // Its last byte is asked for again, under the validator.
    const NginxServer::Answer last = m_server->answers().constLast();
    QCOMPARE(last.range, "bytes=" + QByteArray::number(FileSize - 1) + '-');
    QCOMPARE(last.status, 206);
    QCOMPARE(last.bytes, 1);
}

void EngineResumeTest::downloadStartsOverWhenItCannotContinue_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("rangeAsked");

    QTest::newRow("server without ranges") << "no-ranges"
                                           << "none" << true;
    QTest::newRow("file changed, new ETag") << "files"
                                            << "new version" << true;
    QTest::newRow("file changed, new Last-Modified") << "dated"
                                                     << "new version" << true;
    QTest::newRow("partial file longer than the file") << "files"
                                                       << "longer partial file" << false;
}

void EngineResumeTest::downloadStartsOverWhenItCannotContinue()
{
    QFETCH(QString, prefix);
    QFETCH(QString, change);
    QFETCH(bool, rangeAsked);

    // A file that starts over comes whole, so not at a crawl.
    const QString part = filePath(QStringLiteral("big.bin.part"));
    const int fid = downloadToHalf(prefix, Steady);
    QVERIFY(fid > 0);
    QVERIFY(stop(fid));
    const qint64 kept = QFileInfo(part).size();
    QByteArray expected = m_served;
    if (change == QLatin1String("new version")) {
        expected = randomBytes(FileSize, 2);
        QVERIFY(m_server->serve(QStringLiteral("big.bin"), expected, FirstVersionTime.addSecs(3600)));
    } else if (change == QLatin1String("longer partial file")) {
        QVERIFY(writeFile(part, readFile(part) + randomBytes(FileSize, 3)));
    }

    QVERIFY(restart(fid));
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 0, 30000);
    QCOMPARE(sha256(readFile(filePath(QStringLiteral("big.bin")))), sha256(expected));
    const NginxServer::Answer last = m_server->answers().constLast();
    QCOMPARE(last.range, rangeAsked ? "bytes=" + QByteArray::number(kept) + '-' : QByteArray());
    QCOMPARE(last.status, 200);
    QCOMPARE(last.bytes, FileSize);
}

void EngineResumeTest::unfitPartialAnswerStartsOver_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("tag");

    // The partial file holds 1000 of the first version's 2000 bytes.
    QTest::newRow("range past the end") << 416 << QByteArray("bytes */900") << QByteArray();
    QTest::newRow("part from another offset")
        << 206 << QByteArray("bytes 500-1999/2000") << QByteArray("\"v1\"");
    QTest::newRow("part of another version")
        << 206 << QByteArray("bytes 1000-1999/2000") << QByteArray("\"v2\"");
    QTest::newRow("part of another size")
        << 206 << QByteArray("bytes 1000-2999/3000") << QByteArray("\"v1\"");
}

void EngineResumeTest::unfitPartialAnswerStartsOver()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, tag);

    const QByteArray first = randomBytes(2000, 4);
    const QByteArray second = randomBytes(2000, 5);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setResponder([&](const ScriptedHttpServer::Request& request) {
        if (server.requests().size() == 1) {
            // Half the body, and the connection stays open for the rest.
            return ScriptedHttpServer::Reply::answer(200, first.left(1000), "application/octet-stream")
                .withHeader("Content-Length", "2000")
                .withHeader("ETag", "\"v1\"")
                .leftOpen();
        }
        if (request.hasHeader("Range")) {
            ScriptedHttpServer::Reply partial = ScriptedHttpServer::Reply::answer(status, second.mid(1000),
                                                                                  "application/octet-stream")
                                                    .withHeader("Content-Range", contentRange);
            return tag.isEmpty() ? partial : partial.withHeader("ETag", tag);
        }
        return ScriptedHttpServer::Reply::answer(200, second, "application/octet-stream")
            .withHeader("ETag", "\"v2\"");
    });
    const int fid = addLink(server.baseUrl() + QStringLiteral("/file.bin"));
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(filePath(QStringLiteral("file.bin.part"))).size(), 1000, 10000);
    QVERIFY(call(QStringLiteral("stopDownloads"), "&fids=[" + QByteArray::number(fid) + ']'));
    QVERIFY(restart(fid));

    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 0, 10000);
    QCOMPARE(readFile(filePath(QStringLiteral("file.bin"))), second);
    const QList<ScriptedHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=1000-"));
    QCOMPARE(requests.at(1).header("If-Range"), QByteArray("\"v1\""));
    QVERIFY(!requests.at(2).hasHeader("Range"));
}

void EngineResumeTest::deletingAStoppedLinkRemovesItsPartialFile_data()
{
    QTest::addColumn<QString>("method");

    QTest::newRow("file") << "deleteFiles";
    QTest::newRow("package") << "deletePackages";
}

void EngineResumeTest::deletingAStoppedLinkRemovesItsPartialFile()
{
    QFETCH(QString, method);

    const int fid = downloadToHalf(QStringLiteral("files"));
    QVERIFY(fid > 0);
    QVERIFY(stop(fid));
    const QByteArray pid = m_engine->call(QStringLiteral("getFileData"), "&fid=" + QByteArray::number(fid))
                               .json()[QLatin1String("packageID")]
                               .toVariant()
                               .toByteArray();
    const QByteArray ids = method == QLatin1String("deleteFiles") ? "&fids=[" + QByteArray::number(fid) + ']'
                                                                  : "&pids=[" + pid + ']';
    QVERIFY(call(method, ids));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(filePath(QStringLiteral("big.bin.part"))), 10000);
    QCOMPARE(m_engine->query("SELECT COUNT(*) FROM partialfiles"), QStringList{"0"});
}

VF_TEST_MAIN(EngineResumeTest)
#include "EngineResumeTest.moc"
