#pragma once

#include <QString>
#include <QStringList>

// The sessions that logins have opened, in memory only: none outlives the
// engine, so that a session once seen by someone else opens no later engine.
// A password change ends the others; past MaxSessions a new session ends the one
// used least recently, so that logins never pile up and never end a session that
// is in use, such as the program's, which calls every second.
class SessionStore
{
public:
    static constexpr int MaxSessions = 32;

    // A new session.
    QString open();
    // Whether the session is open; it counts as used now.
    bool use(const QString& id);
    // Ends every session but `kept`.
    void endAllBut(const QString& kept);
    // The one used least recently first.
    QStringList ids() const { return m_ids; }

private:
    QStringList m_ids; // the one used least recently first
};
