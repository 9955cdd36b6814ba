#pragma once

#include "RunningEngine.h"

#include <memory>

class ConfigManager;
class RecordingMainWindow;
class ScriptedHttpServer;

// The settings front end with the real engine, started from the engine's
// templates and an empty config.db (which then keeps the engine's password, see
// RunningEngine), and the maker's site a server of the test,
// which answers every remote-access check with "reachable at 203.0.113.9".
// Needs a TestEnvironment, and the build folder as the current folder.
class ConfigManagerFixture
{
public:
    explicit ConfigManagerFixture(RunningEngine::Password password = RunningEngine::Password::OwnRandom);
    ~ConfigManagerFixture();

    // False when the engine did not come up.
    bool isUp() const;
    RunningEngine& engine() const { return *m_engine; }
    ScriptedHttpServer& makerSite() const { return *m_makerSite; }
    // Its tray messages are recorded.
    RecordingMainWindow& window() const { return *m_window; }
    ConfigManager& manager() const { return *m_manager; }

private:
    std::unique_ptr<ScriptedHttpServer> m_makerSite;
    std::unique_ptr<RunningEngine> m_engine;
    std::unique_ptr<RecordingMainWindow> m_window;
    std::unique_ptr<ConfigManager> m_manager;
};
