/*
 * Session ids sit in one list ordered by use: open and use put an id at the end, and a full list
 * loses its front.
 */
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

bool SessionStore::use(const QString& id)
{
    const qsizetype found = id.isEmpty() ? -1 : m_ids.indexOf(id);
    if (found < 0)
        return false;
    m_ids.move(found, m_ids.size() - 1);
    return true;
}

void SessionStore::endAllBut(const QString& kept)
{
    // Looked up before the clearing, so an id that was not open stays out.
    const bool keeps = m_ids.contains(kept);
    m_ids.clear();
    if (keeps)
        m_ids.append(kept);
}
