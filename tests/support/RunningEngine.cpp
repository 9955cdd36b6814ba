#include "RunningEngine.h"

#include "RunningProgram.h"

#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

RunningEngine::RunningEngine()
{
    qputenv("VESPERFLY_ENGINE_TEST", "1");
    m_api = std::make_unique<Api>();
    m_pyLoad = std::make_unique<PyLoad>(nullptr);
    QObject::connect(m_api.get(), &Api::restartIncoming, m_pyLoad.get(), &PyLoad::restartIncomingHandler);
    m_pyLoad->startCore();
    const QDeadlineTimer deadline(20000);
    while (!m_up && !deadline.hasExpired()) {
        m_up = login(ProgramSettings::defaultEnginePassword());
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

bool RunningEngine::login(const QString& password) const
{
    const QString session = m_api->login(QStringLiteral("Vesperfly"), password);
    return !session.isEmpty() && session != QLatin1String("false");
}

qint64 RunningEngine::processId() const
{
    return RunningProgram::engineOf(QCoreApplication::applicationPid());
}
