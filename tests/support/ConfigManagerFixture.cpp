/*
 * Builds the surroundings of a ConfigManager from the outside in: an empty data folder, the
 * scripted site with its address in the environment, the engine, the window, and last the manager.
 */
#include "ConfigManagerFixture.h"

#include "EngineTestControl.h"
#include "RecordingMainWindow.h"
#include "RunningEngine.h"
#include "ScriptedHttpServer.h"
#include "app/DataFolder.h"
#include "manager/ConfigManager.h"
#include "ui/QmlMainWindow.h"

#include <QDir>

ConfigManagerFixture::ConfigManagerFixture(RunningEngine::Password password)
{
    QDir(dataFolder()).removeRecursively();
    m_makerSite = std::make_unique<ScriptedHttpServer>();
    m_makerSite->listen();
    m_makerSite->answerEvery(ScriptedHttpServer::Reply::json(R"({"open":1,"ip":"203.0.113.9"})"));
    qputenv("VESPERFLY_MAKER_SITE_URL", m_makerSite->baseUrl().toUtf8());
    m_engine = std::make_unique<RunningEngine>(password);
    m_window = std::make_unique<RecordingMainWindow>();
    m_manager = std::make_unique<ConfigManager>(&m_engine->api(), m_window.get());
    EngineTestControl::calls(true);
}

ConfigManagerFixture::~ConfigManagerFixture()
{
    // The manager was given pointers to the engine's Api and to the window, so it must go before
    // both.
    m_manager.reset();
    m_window.reset();
    m_engine.reset();
}

bool ConfigManagerFixture::isUp() const
{
    return m_makerSite->port() != 0 && m_engine->isUp();
}
