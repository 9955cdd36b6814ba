#include "SessionStore.h"

#include <QByteArray>
#include <QRandomGenerator>

QString SessionStore::open()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QString id = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    if (m_ids.size() >= MaxSessions)
        m_ids.removeFirst();
    m_ids.append(id);
    return id;
}

bool SessionStore::contains(const QString& id) const
{
    return !id.isEmpty() && m_ids.contains(id);
}

void SessionStore::endAllBut(const QString& kept)
{
    const bool keeps = contains(kept);
    m_ids.clear();
    if (keeps)
        m_ids.append(kept);
}
