#pragma once

#include "engine/PyLoad.h"

#include <QString>

#include <memory>

class Api;

// The real stand-in engine, started by the program's own PyLoad in the test's
// data folder (templates copied on first start) with its test control on, and a
// logged-in Api to it, logged in again after every later start of the engine.
// The engine is stopped the way the program stops it when this goes away. Needs a TestEnvironment, and the
// build folder as the current folder (the engine is found below the program's folder).
class RunningEngine
{
public:
    enum class Password {
        // As the program starts it: a database without a password of the
        // program's gets a random one, kept in config.db, before the engine starts.
        OwnRandom,
        // As an earlier version left the data folder: the engine keeps the
        // template's built-in password, and config.db holds none.
        BuiltIn,
    };

    explicit RunningEngine(Password password = Password::OwnRandom);
    ~RunningEngine();

    // False when the engine did not accept the login within 20 s.
    bool isUp() const { return m_up; }
    Api& api() const { return *m_api; }
    PyLoad& process() const { return *m_pyLoad; }
    // The password the engine was started with.
    QString password() const { return m_password; }

    // The engine's process id; 0 when it does not run.
    qint64 processId() const;
    // Logs in again (a new session) with the given password; true on success.
    bool login(const QString& password) const;

private:
    void givePassword(const QString& databaseFile, PyLoad::PasswordNeed need);
    bool logInWithin(int milliseconds);
    QString currentPassword() const;

    std::unique_ptr<Api> m_api;
    std::unique_ptr<PyLoad> m_pyLoad;
    QString m_password;
    bool m_up = false;
};
