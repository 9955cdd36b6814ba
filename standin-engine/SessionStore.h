#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The sessions that logins have opened. They are kept in a file of the config
// folder, readable by the user alone, so that they outlive a restart of the
// engine: the program logs in once and sends the same session from then on.
// Sessions do not expire.
class SessionStore
{
public:
    explicit SessionStore(const QString& filePath);

    // Reads the file; a missing file means no sessions.
    bool load(QString* error);
    // A new session of that user, stored at once; empty when it cannot be stored.
    QString open(const QString& user);
    bool contains(const QString& id) const;
    QStringList ids() const;

private:
    bool save() const;

    QString m_filePath;
    QHash<QString, QString> m_users; // session id -> user name
};
