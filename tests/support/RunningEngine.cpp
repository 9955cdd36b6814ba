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
        m_pyLoad->setPasswordSource([](bool) { return QString(); });
    } else {
        m_pyLoad->setPasswordSource([this](bool databaseIsNew) { return passwordFor(databaseIsNew); });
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
// random one is made and stored there.
QString RunningEngine::passwordFor(bool databaseIsNew)
{
    SqliteLocalStorage store;
    store.open(dataFolder());
    m_password = store.getPassword();
    if (!m_password.isEmpty())
        return databaseIsNew ? m_password : QString();
    m_password = EnginePassword::random();
    store.storePasswordChosenByUser(false) && store.storePassword(m_password);
    return m_password;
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
