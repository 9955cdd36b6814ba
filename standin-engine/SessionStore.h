#pragma once

#include <QString>
#include <QStringList>

// The sessions that logins have opened, in memory only: none outlives the
// engine, so that a session once seen by someone else opens no later engine.
// A password change ends the others; past MaxSessions a new session ends the
// oldest, so that logins never pile up.
class SessionStore
{
public:
    static constexpr int MaxSessions = 32;

    // A new session.
    QString open();
    bool contains(const QString& id) const;
    // Ends every session but `kept`.
    void endAllBut(const QString& kept);
    // Oldest first.
    QStringList ids() const { return m_ids; }

private:
    QStringList m_ids;
};
