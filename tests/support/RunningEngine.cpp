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
    const QDeadlineTimer deadline(20000);
    while (!m_up && !deadline.hasExpired()) {
        m_up = login(m_password);
        if (!m_up)
            QTest::qWait(100);
    }
}

RunningEngine::~RunningEngine()
{
    m_pyLoad->setAppShutdown();
    m_api->kill();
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
