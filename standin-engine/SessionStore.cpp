#include "SessionStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

SessionStore::SessionStore(const QString& filePath)
    : m_filePath(filePath)
{
}

bool SessionStore::load(QString* error)
{
    m_users.clear();
    QFile file(m_filePath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(m_filePath, file.errorString());
        return false;
    }
    const QJsonArray sessions = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue& session : sessions) {
        const QString id = session[QLatin1String("id")].toString();
        if (!id.isEmpty())
            m_users.insert(id, session[QLatin1String("user")].toString());
    }
    return true;
}

QString SessionStore::open(const QString& user)
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QString id = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    m_users.insert(id, user);
    if (save())
        return id;
    m_users.remove(id);
    return QString();
}

bool SessionStore::contains(const QString& id) const
{
    return !id.isEmpty() && m_users.contains(id);
}

QStringList SessionStore::ids() const
{
    return m_users.keys();
}

bool SessionStore::save() const
{
    QJsonArray sessions;
    for (auto session = m_users.constBegin(); session != m_users.constEnd(); ++session)
        sessions.append(
            QJsonObject{{QStringLiteral("id"), session.key()}, {QStringLiteral("user"), session.value()}});
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(sessions).toJson(QJsonDocument::Compact));
    return file.commit();
}
