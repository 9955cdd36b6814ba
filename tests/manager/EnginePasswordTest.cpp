// The password the program gives its engine's database before the engine
// starts, and keeps: made at random while the program has none of its own or
// the engine refused its own, kept in config.db sealed only once the database
// holds it, and kept for the run when config.db cannot.
#include "ConfigDb.h"
#include "EngineFilesDb.h"
#include "RecordingMainWindow.h"
#include "SqliteRows.h"
#include "TestEnvironment.h"
#include "app/DataFolder.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "manager/ConfigManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

#include <memory>

namespace {

enum class Stored { Nothing, BuiltIn, Random, Own };
enum class Given { NewRandom, TheStoredOne, None };

const QString OwnPassword = QStringLiteral("own password");
const QString RandomPassword = QStringLiteral("Abcdefghijklmnopqrstuvwx");

void store(Stored stored)
{
    if (stored == Stored::BuiltIn)
        ConfigDb().store("webinterface_password", ProgramSettings::defaultEnginePassword());
    else if (stored == Stored::Random)
        ConfigDb().store("webinterface_password", RandomPassword);
    else if (stored == Stored::Own)
        ConfigDb().store("webinterface_password", OwnPassword);
    if (stored == Stored::Random)
        ConfigDb().store("webinterface_password_chosen", "0");
}

// Whether the engine user of files.db has `password`, as the engine checks it:
// five digits of salt, then the hex SHA-1 of salt and password.
bool databaseHolds(const QString& password)
{
    const QString digest = SqliteRows::inFile(EngineFilesDb::path(),
                                              "SELECT password FROM users WHERE name = 'Vesperfly'")
                               .value(0);
    const QByteArray salt = digest.left(5).toLatin1();
    return digest.size() == 45
           && digest.mid(5)
                  == QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha1).toHex();
}

} // namespace

Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(Given)
Q_DECLARE_METATYPE(PyLoad::PasswordNeed)

class EnginePasswordTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void databaseGetsThePasswordTheProgramKeeps_data();
    void databaseGetsThePasswordTheProgramKeeps();
    void passwordIsKeptOnlyOnceTheDatabaseHoldsIt_data();
    void passwordIsKeptOnlyOnceTheDatabaseHoldsIt();
    void passwordIsKeptForTheRunWhenConfigDbCannot();

private:
    std::unique_ptr<Api> m_api;
    std::unique_ptr<RecordingMainWindow> m_window;
};

void EnginePasswordTest::init()
{
    QDir(dataFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(dataFolder()));
    // The engine's database as the template gives it, with the built-in password.
    QVERIFY(EngineFilesDb().isOpen());
    QVERIFY(databaseHolds(ProgramSettings::defaultEnginePassword()));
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
    using Need = PyLoad::PasswordNeed;
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<Need>("need");
    QTest::addColumn<Given>("given");

    QTest::newRow("first start") << Stored::Nothing << Need::New << Given::NewRandom;
    QTest::newRow("an earlier version's folder") << Stored::Nothing << Need::Kept << Given::NewRandom;
    QTest::newRow("the built-in one in the clear") << Stored::BuiltIn << Need::Kept << Given::NewRandom;
    QTest::newRow("own password, database kept") << Stored::Own << Need::Kept << Given::None;
    QTest::newRow("own password, database copied again") << Stored::Own << Need::New << Given::TheStoredOne;
    QTest::newRow("the program's, database kept") << Stored::Random << Need::Kept << Given::None;
    QTest::newRow("the program's, database copied again")
        << Stored::Random << Need::New << Given::TheStoredOne;
    // The key that sealed it is gone, say, and the engine refuses what is read.
    QTest::newRow("the program's, refused") << Stored::Random << Need::Refused << Given::NewRandom;
    QTest::newRow("own password, refused") << Stored::Own << Need::Refused << Given::NewRandom;
}

void EnginePasswordTest::databaseGetsThePasswordTheProgramKeeps()
{
    QFETCH(Stored, stored);
    QFETCH(PyLoad::PasswordNeed, need);
    QFETCH(Given, given);

    store(stored);
    const QString storedBefore = ConfigDb().value("webinterface_password");
    ConfigManager manager(m_api.get(), m_window.get());
    manager.giveEnginePassword(EngineFilesDb::path(), need);

    const QString kept = manager.getPassword();
    switch (given) {
    case Given::None:
        QVERIFY(databaseHolds(ProgramSettings::defaultEnginePassword()));
        QCOMPARE(ConfigDb().value("webinterface_password"), storedBefore);
        break;
    case Given::TheStoredOne:
        QCOMPARE(kept, stored == Stored::Own ? OwnPassword : RandomPassword);
        QVERIFY(databaseHolds(kept));
        QCOMPARE(ConfigDb().value("webinterface_password"), storedBefore);
        break;
    case Given::NewRandom:
        QVERIFY2(QRegularExpression("^[A-Za-z0-9]{24}$").match(kept).hasMatch(), qPrintable(kept));
        QVERIFY(kept != RandomPassword);
        QVERIFY(databaseHolds(kept));
        // Kept sealed for the next start, as the program's and not the user's.
        QVERIFY(ConfigDb().value("webinterface_password").startsWith("vfdp1:"));
        QCOMPARE(ConfigManager(m_api.get(), m_window.get()).getPassword(), kept);
        QCOMPARE(ConfigDb().value("webinterface_password_chosen"), QString("0"));
        break;
    }
}

void EnginePasswordTest::passwordIsKeptOnlyOnceTheDatabaseHoldsIt_data()
{
    using Need = PyLoad::PasswordNeed;
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<Need>("need");

    QTest::newRow("first start") << Stored::Nothing << Need::New;
    QTest::newRow("refused") << Stored::Random << Need::Refused;
}

// Another connection holds files.db's write lock, as a crashed engine's left
// journal or a backup tool may: the database keeps its password, and so does
// config.db, which the next login then uses.
void EnginePasswordTest::passwordIsKeptOnlyOnceTheDatabaseHoldsIt()
{
    QFETCH(Stored, stored);
    QFETCH(PyLoad::PasswordNeed, need);

    store(stored);
    const QString storedBefore = ConfigDb().value("webinterface_password");
    const QString chosenBefore = ConfigDb().value("webinterface_password_chosen");
    ConfigManager manager(m_api.get(), m_window.get());
    const QString passwordBefore = manager.getPassword();
    EngineFilesDb locker;
    QVERIFY(locker.exec("BEGIN IMMEDIATE"));
    manager.giveEnginePassword(EngineFilesDb::path(), need);
    QVERIFY(locker.exec("COMMIT"));

    QVERIFY(databaseHolds(ProgramSettings::defaultEnginePassword()));
    QCOMPARE(ConfigDb().value("webinterface_password"), storedBefore);
    QCOMPARE(ConfigDb().value("webinterface_password_chosen"), chosenBefore);
    QCOMPARE(manager.getPassword(), passwordBefore);
}

void EnginePasswordTest::passwordIsKeptForTheRunWhenConfigDbCannot()
{
    QVERIFY(QDir().mkpath(dataFolder() + "/config.db"));
    ConfigManager manager(m_api.get(), m_window.get());
    manager.giveEnginePassword(EngineFilesDb::path(), PyLoad::PasswordNeed::New);
    const QString password = manager.getPassword();
    QVERIFY(!password.isEmpty() && password != ProgramSettings::defaultEnginePassword());
    QVERIFY(databaseHolds(password));
    // The login of this run takes it from memory, and the next start of the
    // engine leaves the database as it is.
    manager.giveEnginePassword(EngineFilesDb::path(), PyLoad::PasswordNeed::Kept);
    QVERIFY(databaseHolds(password));
    QCOMPARE(manager.getPassword(), password);
}

VF_TEST_MAIN(EnginePasswordTest)
#include "EnginePasswordTest.moc"
