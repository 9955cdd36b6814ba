// The password the program gives its engine's database before the engine
// starts, and keeps: made at random while the program has none of its own,
// kept in config.db sealed, and kept for the run when config.db cannot.
#include "ConfigDb.h"
#include "RecordingMainWindow.h"
#include "TestEnvironment.h"
#include "app/DataFolder.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"

#include <QDir>
#include <QRegularExpression>

#include <memory>

namespace {

enum class Stored { Nothing, BuiltIn, Random, Own };

} // namespace

Q_DECLARE_METATYPE(Stored)

class EnginePasswordTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void databaseGetsThePasswordTheProgramKeeps_data();
    void databaseGetsThePasswordTheProgramKeeps();
    void passwordIsKeptForTheRunWhenConfigDbCannot();

private:
    std::unique_ptr<Api> m_api;
    std::unique_ptr<RecordingMainWindow> m_window;
};

void EnginePasswordTest::init()
{
    QDir(dataFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(dataFolder()));
    m_api = std::make_unique<Api>();
    m_window = std::make_unique<RecordingMainWindow>();
}

void EnginePasswordTest::cleanup()
{
    m_window.reset();
    m_api.reset();
}

void EnginePasswordTest::databaseGetsThePasswordTheProgramKeeps_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<bool>("databaseIsNew");
    QTest::addColumn<bool>("newRandom"); // else: the stored one, or none when empty
    QTest::addColumn<bool>("given");

    QTest::newRow("first start") << Stored::Nothing << true << true << true;
    QTest::newRow("an earlier version's folder") << Stored::Nothing << false << true << true;
    QTest::newRow("the built-in one in the clear") << Stored::BuiltIn << false << true << true;
    QTest::newRow("own password, database kept") << Stored::Own << false << false << false;
    QTest::newRow("own password, database copied again") << Stored::Own << true << false << true;
    QTest::newRow("the program's, database kept") << Stored::Random << false << false << false;
}

void EnginePasswordTest::databaseGetsThePasswordTheProgramKeeps()
{
    QFETCH(Stored, stored);
    QFETCH(bool, databaseIsNew);
    QFETCH(bool, newRandom);
    QFETCH(bool, given);

    const QString own = QStringLiteral("own password");
    const QString random = QStringLiteral("Abcdefghijklmnopqrstuvwx");
    {
        ConfigManager earlier(m_api.get(), m_window.get());
        if (stored == Stored::BuiltIn)
            ConfigDb().store("webinterface_password", ProgramSettings::defaultEnginePassword());
        else if (stored == Stored::Random)
            ConfigDb().store("webinterface_password", random);
        else if (stored == Stored::Own)
            ConfigDb().store("webinterface_password", own);
    }
    ConfigManager manager(m_api.get(), m_window.get());
    const QString password = manager.enginePasswordFor(databaseIsNew);

    if (!given) {
        QCOMPARE(password, QString());
        return;
    }
    if (newRandom) {
        QVERIFY2(QRegularExpression("^[A-Za-z0-9]{24}$").match(password).hasMatch(), qPrintable(password));
        // Kept sealed for the next start, as the program's and not the user's.
        QCOMPARE(manager.getPassword(), password);
        QVERIFY(ConfigDb().value("webinterface_password").startsWith("vfdp1:"));
        QCOMPARE(ConfigManager(m_api.get(), m_window.get()).getPassword(), password);
        QVERIFY(ConfigDb().value("webinterface_password_chosen") != "1");
    } else {
        QCOMPARE(password, stored == Stored::Own ? own : random);
    }
}

void EnginePasswordTest::passwordIsKeptForTheRunWhenConfigDbCannot()
{
    QVERIFY(QDir().mkpath(dataFolder() + "/config.db"));
    ConfigManager manager(m_api.get(), m_window.get());
    const QString password = manager.enginePasswordFor(true);
    QVERIFY(!password.isEmpty() && password != ProgramSettings::defaultEnginePassword());
    // The login of this run takes it from memory.
    QCOMPARE(manager.getPassword(), password);
    QCOMPARE(manager.enginePasswordFor(false), QString());
}

VF_TEST_MAIN(EnginePasswordTest)
#include "EnginePasswordTest.moc"
