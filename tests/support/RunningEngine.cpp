#include "RunningEngine.h"

#include "RunningProgram.h"
#include "app/DataFolder.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/EnginePassword.h"
#include "engine/PyLoad.h"
#include "engine/SqliteLocalStorage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

RunningEngine::RunningEngine(Password password)
{
    qputenv("VESPERFLY_ENGINE_TEST", "1");
    m_api = std::make_unique<Api>();
    m_pyLoad = std::make_unique<PyLoad>(nullptr);
    QObject::connect(m_api.get(), &Api::restartIncoming, m_pyLoad.get(), &PyLoad::restartIncomingHandler);
    if (password == Password::BuiltIn) {
        m_password = ProgramSettings::defaultEnginePassword();
        m_pyLoad->setPasswordSource([](const QString&, PyLoad::PasswordNeed) {});
    } else {
        m_pyLoad->setPasswordSource([this](const QString& databaseFile, PyLoad::PasswordNeed need) {
            givePassword(databaseFile, need);
        });
    }
    m_pyLoad->startCore();
    m_up = logInWithin(20000);
    // As in the program: the session ends with its engine, and every engine
    // started again is logged in to again.
    QObject::connect(m_pyLoad.get(), &PyLoad::coreEnded, m_api.get(), &Api::endSession);
    QObject::connect(
        m_pyLoad.get(), &PyLoad::coreStarted, m_api.get(),
        [this] {
            if (!m_api->hasSession())
                logInWithin(20000);
        },
        Qt::QueuedConnection);
}

bool RunningEngine::logInWithin(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!login(currentPassword())) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

// The password the program keeps in config.db, which changes when a test has
// the program change it; the one the engine was started with while none is kept.
QString RunningEngine::currentPassword() const
{
    SqliteLocalStorage store;
    store.open(dataFolder());
    const QString stored = store.getPassword();
    return stored.isEmpty() ? m_password : stored;
}

RunningEngine::~RunningEngine()
{
    m_pyLoad->setAppShutdown();
    if (!m_api->kill())
        m_pyLoad->terminateCore();
    m_pyLoad->waitForFinished(5000);
}

// What the program's settings do: a password stored in config.db stays, else a
// random one is made and stored there once the database holds it.
void RunningEngine::givePassword(const QString& databaseFile, PyLoad::PasswordNeed need)
{
    SqliteLocalStorage store;
    store.open(dataFolder());
    m_password = store.getPassword();
    if (!m_password.isEmpty() && need == PyLoad::PasswordNeed::Kept)
        return;
    const bool madeHere = m_password.isEmpty() || need == PyLoad::PasswordNeed::Refused;
    if (madeHere)
        m_password = EnginePassword::random();
    if (EnginePassword::writeInto(databaseFile, m_password) && madeHere)
        store.storePasswordChosenByUser(false) && store.storePassword(m_password);
}

bool RunningEngine::login(const QString& password) const
{
    const QString session = m_api->login(QStringLiteral("Vesperfly"), password);
    return !session.isEmpty() && session != QLatin1String("false");
}

qint64 RunningEngine::processId() const
{
    return RunningProgram::engineOf(QCoreApplication::applicationPid());
}
