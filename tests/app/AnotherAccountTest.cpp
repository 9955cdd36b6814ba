#include "EngineTestControl.h"
#include "LogCapture.h"
#include "MessageBoxAnswerer.h"
#include "OtherAccount.h"
#include "PeakMemory.h"
#include "ProgramObjectsSetup.h"
#include "RunningProgram.h"
#include "TestEnvironment.h"
#include "app/LocalSocketClient.h"
#include "app/LongLivedObjects.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// The program with its engine while another account of the machine, which reaches
// the engine's port like every account, does what it can with connections: the
// program logs in, refreshes its list and takes a handed-over link as ever, and
// the engine's memory stays where it was.
class AnotherAccountTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void programGoesOnWhileAnotherAccountConnects_data();
    void programGoesOnWhileAnotherAccountConnects();

private:
    // What the start-up asked instead of going on; empty when it asked nothing.
    QString assemble();
    // The package id of the program's last "Package id:" line; 0 without one.
    int lastPackageId() const;

    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<LongLivedObjects> m_objects;
};

void AnotherAccountTest::initTestCase()
{
    QVERIFY(ProgramObjectsSetup::prepareProcess());
}

void AnotherAccountTest::init()
{
    m_environment = ProgramObjectsSetup::environment();
    QVERIFY(m_environment);
    m_log = std::make_unique<LogCapture>();
}

void AnotherAccountTest::cleanup()
{
    m_objects.reset();
    m_log.reset();
    m_environment.reset();
}

QString AnotherAccountTest::assemble()
{
    // A question would wait for an answer that never comes.
    const MessageBoxAnswerer questions(QMessageBox::No);
    m_objects = std::make_unique<LongLivedObjects>(true, QString());
    return questions.texts().join(" / ");
}

int AnotherAccountTest::lastPackageId() const
{
    static const QRegularExpression line(QStringLiteral("^Package id: +(-?\\d+) *$"));
    int id = 0;
    for (const QString& text : m_log->texts()) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            id = match.captured(1).toInt();
    }
    return id;
}

void AnotherAccountTest::programGoesOnWhileAnotherAccountConnects_data()
{
    QTest::addColumn<QStringList>("attack"); // connection_probe's arguments; {port}: the engine's
    QTest::addColumn<QString>("counted");    // a number of its outcome
    QTest::addColumn<qint64>("most");        // and how large it may be

    // From before the engine listens to the end of the test.
    QTest::newRow("wrong logins kept pending")
        << QStringList{"logins", "{port}", "30", "60"} << "answered" << qint64(0);
    QTest::newRow("idle connections made again as they close")
        << QStringList{"idle", "{port}", "1500", "60"} << "answered" << qint64(0);
    // What the engine does not read fills no more than the kernel's buffers.
    QTest::newRow("a body announced at 2 GB")
        << QStringList{"body", "{port}", "2000000000", "268435456", "60"} << "sent" << qint64(64 << 20);
}

void AnotherAccountTest::programGoesOnWhileAnotherAccountConnects()
{
    QFETCH(QStringList, attack);
    QFETCH(QString, counted);
    QFETCH(qint64, most);
    const QString unavailable = OtherAccount::probeUnavailableReason();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    OtherAccount::Probe probe(
        attack.replaceInStrings("{port}", QString::number(m_environment->enginePort())));

    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable("the start-up asked: " + asked));
    // The first login that reached the engine was the program's, and it was let in.
    QCOMPARE(EngineTestControl::methods().count("login"), 1);
    QVERIFY2(probe.waitUntilStarted(), "the other account never reached the engine's port");
    const qint64 engine = RunningProgram::engineOf(QCoreApplication::applicationPid());
    QVERIFY(engine > 0);
    const PeakMemory engineMemory(engine);

    const QString link = EngineTestControl::fileLink("handed.bin", 100);
    LocalSocketClient laterStart(QStringLiteral("VesperflyLocalServer"));
    QVERIFY(laterStart.sendMessage("_silentlink_" + link));
    QTRY_VERIFY_WITH_TIMEOUT(lastPackageId() != 0, 20000);
    QVERIFY2(lastPackageId() > 0, qPrintable(QString::number(lastPackageId())));
    QCOMPARE(EngineTestControl::fieldsOf("addPackage").value(0).value("links").toVariant(),
             QVariant(QVariantList{link}));
    // The list is refreshed every second all along.
    const int refreshes = EngineTestControl::methods().count("statusDownloads");
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::methods().count("statusDownloads") >= refreshes + 3, 20000);
    for (const QString& text : m_log->texts())
        QVERIFY2(!text.startsWith("reply timed out for:"), qPrintable(text));
    QVERIFY2(engineMemory.growth() < 64 << 20, qPrintable(QString::number(engineMemory.growth())));

    const QString outcome = QString::fromUtf8(probe.outcome());
    const QRegularExpressionMatch number = QRegularExpression(counted + " (\\d+)").match(outcome);
    QVERIFY2(number.hasMatch() && number.captured(1).toLongLong() <= most, qPrintable(outcome));
}

VF_TEST_MAIN(AnotherAccountTest)
#include "AnotherAccountTest.moc"
