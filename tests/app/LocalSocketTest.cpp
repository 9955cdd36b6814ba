/*
 * Checks the hand-over of text messages from a later start to a running instance over a local
 * socket: the byte format, the server's limits and timeouts, and what is logged. Server and
 * clients live in one thread, so nothing is accepted or read until the event loop runs; the QTRY
 * macros, qWait and processEvents are what move data along. LocalSocketClient plays the regular
 * sender, while the raw helpers send broken, slow or partial bytes that it would not produce. The
 * tests use one socket path, so each keeps its server in a local variable that is gone before the
 * next test starts.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "app/LocalSocketClient.h"
#include "app/LocalSocketMessage.h"
#include "app/LocalSocketServer.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace {

// The servers below are built without a name, so this has to match the one LocalSocketServer picks
// itself; otherwise the clients and the checks on the socket file look in the wrong place.
const QString ServerName("VesperflyLocalServer");

QString socketPath()
{
    return LocalSocketServer::fullServerName(ServerName);
}

// A client of our own that writes whatever bytes a test wants.
std::unique_ptr<QLocalSocket> rawClient()
{
    // Connecting works although the server shares this thread: the system queues the connection on
    // the listening socket before anyone accepts it. After a failure the unconnected socket is
    // still returned, and the caller's own checks then fail.
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath());
    if (!socket->waitForConnected(5000))
        qWarning("raw client could not connect");
    return socket;
}

void send(QLocalSocket& socket, const QByteArray& bytes)
{
    socket.write(bytes);
    // QLocalSocket buffers what is written. Waiting here pushes the bytes out even if the test
    // does not run the event loop next.
    socket.waitForBytesWritten(5000);
}

// Hands `message` over as a later start does, and returns once the server has
// taken it in, which is when it closes the connection.
void handOver(const QString& message)
{
    const auto client = rawClient();
    send(*client, LocalSocketMessage::encode(message));
    // The loop that this macro runs also lets the server read the message and close. If it times
    // out, it only leaves this helper; the calling test carries on, already marked as failed.
    QTRY_COMPARE(client->state(), QLocalSocket::UnconnectedState);
}

using Clients = std::vector<std::unique_ptr<QLocalSocket>>;

// Clients that connect and send nothing, each given to the server before the next.
Clients idleClients(int count)
{
    Clients clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(rawClient());
        // Lets the server accept this client before the next one connects, so that connections do
        // not pile up in the listen queue, whose length is limited.
        QCoreApplication::processEvents();
    }
    return clients;
}

int closedCount(const Clients& clients)
{
    // The cast gives QCOMPARE two operands of the same type, as count_if returns a wider one.
    return int(std::count_if(clients.begin(), clients.end(), [](const auto& client) {
        return client->state() == QLocalSocket::UnconnectedState;
    }));
}

// A socket file as a run that crashed leaves it: bound, then nobody listening.
void leaveSocketWithoutServer(const QString& path)
{
    // There is no listen() call, so a connection to this path is refused. Closing the descriptor
    // does not remove the file that bind() created, and that leftover is what the test needs.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Cuts a path that is too long and still ends it with a zero byte, which marks the end of the
    // name, since bind() is given the size of the whole structure.
    qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        qWarning("could not bind %s", name.constData());
    ::close(fd);
}

// While it lives, the process can open no further file descriptor: what a
// process that ran out of them sees.
class NoFreeDescriptors
{
public:
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        // Duplicating any open descriptor with a minimum of 0 yields the lowest free number. The
        // limit is one more than the highest number allowed: if 12 comes back, 0 to 11 are in use,
        // and a limit of 12 leaves none to hand out. Descriptors already open keep working.
        const int lowestFree = ::fcntl(0, F_DUPFD, 0);
        ::close(lowestFree);
        rlimit limit = m_before;
        // Only the soft limit goes down. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        limit.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_before); }

private:
    rlimit m_before;
};

} // namespace

class LocalSocketTest : public QObject
{
    Q_OBJECT

private slots:
    void raiseTravelsAsTwentyBytes();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row that was added.
    void decodesWhatArrived_data();
    void decodesWhatArrived();
    void socketLivesInTheRuntimeFolder();
    void clientMessagesArriveOnePerConnection();
    void heldMessagesArriveInOrderOnRelease();
    void messageDuringAReleaseWaitsBehindTheHeldOnes();
    void heldMessagesLeftAtTheEndAreLogged();
    void staleSocketFileIsReplaced_data();
    void staleSocketFileIsReplaced();
    void runningServerKeepsItsSocket();
    void connectionsBeyondTheLimitAreClosed();
    void serverListensAgainAfterItStopped();
    void socketIsForTheUserOnly();
    void messageSentInPiecesIsCollected();
    void silentClientGivesAnEmptyText();
    void tricklingClientIsCutOffAtTheDeadline();
    void clientWithoutBytesIsDropped_data();
    void clientWithoutBytesIsDropped();
    void oversizedMessageIsCutOff();
    void clientWithoutServerLogsTheError();
    void clientTellsWhetherTheMessageWent();
    void closingTheServerIsLogged();
};

void LocalSocketTest::raiseTravelsAsTwentyBytes()
{
    // Four bytes of big-endian length, counted in bytes and not characters, then UTF-16 in
    // big-endian order: 8 characters make 16 bytes, hence 0x10 in front and 20 in all.
    QCOMPARE(LocalSocketMessage::encode("/raisevf"),
             QByteArray::fromHex("00000010002f0072006100690073006500760066"));
}

void LocalSocketTest::decodesWhatArrived_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // Holds a line break and characters outside ASCII, both of which have to survive the round
    // trip.
    const QString link = QString::fromUtf8("http://a.example/\xc3\xa9t\xc3\xa9.zip\nhttp://b.example/x");
    const QByteArray whole = LocalSocketMessage::encode(link);
    QTest::newRow("whole message") << whole << link;
    // Text that falls short of its announced length is given up entirely; no part of it is
    // returned.
    QTest::newRow("last byte missing") << whole.chopped(1) << "";
    QTest::newRow("only the length") << whole.left(4) << "";
    // Announces 3 bytes and delivers 3, so the length is right, but they cannot be split into
    // two-byte characters.
    QTest::newRow("odd byte count") << QByteArray::fromHex("00000003002f00") << "";
}

void LocalSocketTest::decodesWhatArrived()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString decoded = LocalSocketMessage::decode(bytes);
    QCOMPARE(decoded, text);
    // QCOMPARE treats a null and an empty QString as equal, so only this line proves that broken
    // input gives an empty string that is not null.
    QVERIFY(!decoded.isNull());
}

void LocalSocketTest::socketLivesInTheRuntimeFolder()
{
    QCOMPARE(socketPath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + "/VesperflyLocalServer");
}

void LocalSocketTest::clientMessagesArriveOnePerConnection()
{
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    const QStringList messages{"/raisevf", "/refreshsettings", "_silentlink_http://a.example/f.zip"};
    for (const QString& message : messages) {
        // A new client for each round means a new connection for each message; the order of
        // arrival must still be the order of sending.
        LocalSocketClient client(ServerName);
        client.sendMessage(message);
    }
    QTRY_COMPARE(received.count(), messages.size());
    for (int i = 0; i < messages.size(); ++i)
        QCOMPARE(received.at(i).at(0).toString(), messages.at(i));
}

// While nothing can take them, messages are kept, and come out in the order
// they came once released, before any that comes later.
void LocalSocketTest::heldMessagesArriveInOrderOnRelease()
{
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    server.holdMessages();
    const QStringList held{"_silentlink_http://a.example/1.zip", "/raisevf"};
    for (const QString& message : held)
        QVERIFY(LocalSocketClient(ServerName).sendMessage(message));
    // Long enough for the server to read both, which it does at once.
    QTest::qWait(1000);
    // Without this check the test would also pass if holdMessages() did nothing, since the order
    // at the end would be the same.
    QCOMPARE(received.count(), 0);

    server.releaseMessages();
    QVERIFY(LocalSocketClient(ServerName).sendMessage("/refreshsettings"));
    QTRY_COMPARE(received.count(), 3);
    QStringList texts;
    for (const QList<QVariant>& arguments : received)
        texts << arguments.at(0).toString();
    QCOMPARE(texts, held + QStringList{"/refreshsettings"});
}

// The receiver of a released message may run an event loop (a dialog), in which
// a later start hands over another message: it comes after the ones still held.
void LocalSocketTest::messageDuringAReleaseWaitsBehindTheHeldOnes()
{
    LocalSocketServer server;
    // Held before anything is sent, so both messages are waiting when the release starts.
    server.holdMessages();
    const QStringList held{"_silentlink_http://a.example/1.zip", "/raisevf"};
    for (const QString& message : held)
        handOver(message);
    const QString later("_silentlink_http://a.example/later.zip");
    QStringList received;
    connect(&server, &LocalSocketServer::messageReceived, this, [&received, &later](const QString& message) {
        received << message;
        // Only the first message triggers the hand-over. Without the condition each delivery would
        // send another message and the release would never end. handOver() runs a nested event
        // loop here, so the server takes in the later message while it is still delivering the
        // first.
        if (received.size() == 1)
            handOver(later);
    });

    server.releaseMessages();
    QTRY_COMPARE(received, held + QStringList{later});
}

// The later starts that sent them ended sure that they were delivered.
void LocalSocketTest::heldMessagesLeftAtTheEndAreLogged()
{
    LogCapture log;
    {
        // The inner scope destroys the server before the log is examined, because the loss is
        // reported when it goes away. The wait before that gives it time to read the message; one
        // it had not read could not be reported.
        LocalSocketServer server;
        server.holdMessages();
        QVERIFY(LocalSocketClient(ServerName).sendMessage("_silentlink_http://a.example/lost.zip"));
        QTest::qWait(1000);
    }
    QVERIFY2(
        log.texts().contains(
            "A message of a later start was never taken; lost: \"_silentlink_http://a.example/lost.zip\" "),
        qPrintable(log.texts().join('\n')));
}

void LocalSocketTest::staleSocketFileIsReplaced_data()
{
    QTest::addColumn<bool>("socketFile");
    QTest::newRow("plain file") << false;
    QTest::newRow("socket of a run that crashed") << true;
}

void LocalSocketTest::staleSocketFileIsReplaced()
{
    QFETCH(bool, socketFile);
    if (socketFile) {
        leaveSocketWithoutServer(socketPath());
    } else {
        // Opening for writing creates the file, and it stays on disk when this QFile goes out of
        // scope.
        QFile stale(socketPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFileInfo::exists(socketPath()));

    // Set up before the server, whose constructor already tries to listen and would log a failure
    // there.
    LogCapture log;
    LocalSocketServer server;
    QCOMPARE(log.count(QtCriticalMsg, "Failed to launch local server"), 0);
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    LocalSocketClient(ServerName).sendMessage("/raisevf");
    QTRY_COMPARE(received.count(), 1);
}

void LocalSocketTest::runningServerKeepsItsSocket()
{
    LocalSocketServer running;
    QSignalSpy receivedByRunning(&running, &LocalSocketServer::messageReceived);
    LogCapture log;
    // A start that took itself for the only instance, its process scan having failed.
    LocalSocketServer late;
    // Shows that the late server gets nothing: the message must reach the one that held the path
    // first, which also proves that its socket file was not replaced.
    QSignalSpy receivedByLate(&late, &LocalSocketServer::messageReceived);
    QCOMPARE(log.count(QtCriticalMsg, "Failed to launch local server"), 1);

    LocalSocketClient(ServerName).sendMessage("/raisevf");
    QTRY_VERIFY(receivedByRunning.contains(QVariantList{QString("/raisevf")}));
    QCOMPARE(receivedByLate.count(), 0);
}

void LocalSocketTest::connectionsBeyondTheLimitAreClosed()
{
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    LogCapture log;
    // Six more than the server accepts, so exactly six must end up closed while the rest stay
    // connected.
    const Clients clients = idleClients(LocalSocketServer::MaximumConnections + 6);
    // The ones beyond the limit are closed at once; the others are held.
    QTRY_COMPARE(closedCount(clients), 6);
    for (int i = 0; i < LocalSocketServer::MaximumConnections; ++i)
        QCOMPARE(clients[i]->state(), QLocalSocket::ConnectedState);

    // Held connections count until they end; then messages get through again.
    for (const auto& client : clients)
        client->disconnectFromServer();
    // Each held client leaves without having sent a byte, which logs this line once per client.
    // Reaching the full count shows that the server has let go of all of them.
    QTRY_COMPARE(log.count(QtCriticalMsg, "bytesAvailable() less than sizeof quint16"),
                 LocalSocketServer::MaximumConnections);
    // The comma expression sends a new message at every poll, so an attempt that comes too early
    // does no harm. Several may arrive, which is why only the first is compared.
    QTRY_VERIFY((LocalSocketClient(ServerName).sendMessage("/raisevf"), !received.isEmpty()));
    QCOMPARE(received.at(0).at(0).toString(), QString("/raisevf"));
}

void LocalSocketTest::serverListensAgainAfterItStopped()
{
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    {
        // Connections wait in the queue while the process runs out of
        // descriptors: the server cannot take them and stops listening.
        Clients waiting;
        for (int i = 0; i < 3; ++i)
            waiting.push_back(rawClient());
        // Declared after the clients, so it is destroyed before them and the limit is back when
        // they close. The vanished socket file is the sign that the server stopped listening, its
        // return that it listens again.
        const NoFreeDescriptors exhausted;
        QTRY_VERIFY(!QFileInfo::exists(socketPath()));
    }
    QTRY_VERIFY(QFileInfo::exists(socketPath()));
    LocalSocketClient(ServerName).sendMessage("/raisevf");
    QTRY_VERIFY(received.contains(QVariantList{QString("/raisevf")}));
}

void LocalSocketTest::socketIsForTheUserOnly()
{
    LocalSocketServer server;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // A missing file would report no permissions at all and pass the comparison below, so its
    // existence is checked first.
    QVERIFY(QFileInfo::exists(socketPath()));
    QCOMPARE(QFileInfo(socketPath()).permissions() & others, QFile::Permissions());
}

void LocalSocketTest::messageSentInPiecesIsCollected()
{
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    auto socket = rawClient();
    const QByteArray bytes = LocalSocketMessage::encode("/refreshsettings");
    // The message has 36 bytes: 4 for the length and 32 for 16 characters. The cuts fall inside
    // the length, after 3 bytes, and inside a character, after 13, which is 9 bytes into the text.
    // Neither may lead to an early or garbled message.
    send(*socket, bytes.left(3));
    QTest::qWait(100);
    send(*socket, bytes.mid(3, 10));
    QTest::qWait(100);
    QCOMPARE(received.count(), 0);
    send(*socket, bytes.mid(13));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QString("/refreshsettings"));
}

void LocalSocketTest::silentClientGivesAnEmptyText()
{
    LocalSocketServer server;
    server.setWaitLimit(200);
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    auto socket = rawClient();
    // Three bytes are one too few for the length but more than the server's minimum of two, so
    // this client is not dropped like those in clientWithoutBytesIsDropped(); after 200 ms of
    // silence it counts as an empty message.
    send(*socket, QByteArray::fromHex("000000"));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QString());
    // The server is done with the connection and lets it go.
    QTRY_COMPARE(socket->state(), QLocalSocket::UnconnectedState);
}

void LocalSocketTest::tricklingClientIsCutOffAtTheDeadline()
{
    LocalSocketServer server;
    server.setDeadline(500);
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    auto socket = rawClient();
    // Never silent for long, never done: one byte of a long message at a time.
    send(*socket, QByteArray::fromHex("0000ffff"));
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&socket] { socket->write("a"); });
    trickle.start(50);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
    QCOMPARE(received.at(0).at(0).toString(), QString());
    QTRY_COMPARE(socket->state(), QLocalSocket::UnconnectedState);
}

void LocalSocketTest::clientWithoutBytesIsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing") << QByteArray();
    // One byte is still below the size of a quint16, so it is handled like no bytes at all.
    QTest::newRow("one byte") << QByteArray(1, '\0');
}

void LocalSocketTest::clientWithoutBytesIsDropped()
{
    QFETCH(QByteArray, bytes);
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    LogCapture log;
    {
        auto socket = rawClient();
        if (!bytes.isEmpty())
            send(*socket, bytes);
        socket->disconnectFromServer();
    }
    QTRY_COMPARE(log.count(QtCriticalMsg, "bytesAvailable() less than sizeof quint16"), 1);
    // Gives a message emitted late the chance to show up before the count is checked.
    QTest::qWait(50);
    QCOMPARE(received.count(), 0);
}

void LocalSocketTest::oversizedMessageIsCutOff()
{
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    auto socket = rawClient();
    // The announced length alone is too large, and the bytes that follow, together with the four
    // of the length, exceed MaximumSize. The client stays connected, so it is the server that ends
    // this.
    QByteArray bytes = QByteArray::fromHex("00400000"); // four MiB announced
    bytes += QByteArray(LocalSocketMessage::MaximumSize, 'a');
    socket->write(bytes);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QString());
    QTRY_COMPARE(socket->state(), QLocalSocket::UnconnectedState);
}

void LocalSocketTest::clientWithoutServerLogsTheError()
{
    LogCapture log;
    LocalSocketClient client(ServerName);
    client.sendMessage("/raisevf");
    // Comparing the whole list proves that nothing else was logged. The space at the end belongs
    // to the text.
    QCOMPARE(log.texts(),
             QStringList{QString("socket error:  %1 ").arg(int(QLocalSocket::ServerNotFoundError))});
}

// A later start tries again and again while the instance starts up: it learns
// whether the message went, and its log tells each kind of failure once.
void LocalSocketTest::clientTellsWhetherTheMessageWent()
{
    LogCapture log;
    LocalSocketClient client(ServerName);
    // The same client object makes all three attempts, as it must remember which error it has
    // already logged. The log is compared before a server exists, so no message of the server can
    // get into the list.
    for (int attempt = 0; attempt < 3; ++attempt)
        QVERIFY(!client.sendMessage("/raisevf"));
    QCOMPARE(log.texts(),
             QStringList{QString("socket error:  %1 ").arg(int(QLocalSocket::ServerNotFoundError))});

    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    QVERIFY(client.sendMessage("/raisevf"));
    QTRY_COMPARE(received.count(), 1);
}

void LocalSocketTest::closingTheServerIsLogged()
{
    LogCapture log;
    delete new LocalSocketServer;
    QCOMPARE(log.count(QtCriticalMsg, "closing server"), 1);
}

// The class with Q_OBJECT is defined in this source file, not in a header, so the code that moc
// generates has to be included after it.
VF_TEST_MAIN(LocalSocketTest)
#include "LocalSocketTest.moc"
