/*
 * Picks file names that do not collide and remembers them until they are released. take tries the
 * wanted name and then its numbered forms against isFree, and records the winner in m_held;
 * release must be given the same folder and the returned name, since both make up the key.
 */
#include "TargetNames.h"

#include "FileNames.h"

#include <QDir>
#include <QFileInfo>

namespace {

// What the engine keeps in its config folder; SQLite adds its journals beside the
// database.
const QStringList EngineFiles = {
    QStringLiteral("pyload.conf"),  QStringLiteral("files.db"),     QStringLiteral("files.db-journal"),
    QStringLiteral("files.db-wal"), QStringLiteral("files.db-shm"), QStringLiteral("sessions.json"),
};

} // namespace

TargetNames::TargetNames(const QString& configFolder)
    : m_configFolder(FileNames::canonicalFolder(configFolder))
{
}

QString TargetNames::take(const QString& folder, const QString& wanted, const QString& leftover,
                          const QStringList& claimed)
{
    const QString place = FileNames::canonicalFolder(folder);
    for (int number = 0; number <= MostNumbers; ++number) {
        const QString name = number == 0 ? wanted : numbered(wanted, number);
        if (isFree(place, name, leftover, claimed)) {
            // Nothing is created on disk here, so until the file exists this entry alone keeps a
            // second take from choosing the same name.
            m_held.insert(key(place, name));
            return name;
        }
    }
    return QString();
}

void TargetNames::release(const QString& folder, const QString& name)
{
    m_held.remove(key(FileNames::canonicalFolder(folder), name));
}

bool TargetNames::isHeld(const QString& folder, const QString& name) const
{
    return m_held.contains(key(FileNames::canonicalFolder(folder), name));
}

QString TargetNames::numbered(const QString& name, int number)
{
    // The first dot counts even at the start: ".profile" with 1 becomes "(1).profile".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const qsizetype split = dot < 0 ? name.size() : dot;
    return name.left(split) + QLatin1Char('(') + QString::number(number) + QLatin1Char(')') + name.mid(split);
}

bool TargetNames::isFree(const QString& folder, const QString& name, const QString& leftover,
                         const QStringList& claimed) const
{
    if (m_held.contains(key(folder, name)) || (folder == m_configFolder && EngineFiles.contains(name)))
        return false;
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return false;
    if (claimed.contains(name))
        return false;
    // With "a.bin.part" on disk, "a.bin" is free only when it is the leftover; other callers go on
    // to "a(1).bin". Claimed names were turned down above, so being the leftover does not help
    // those.
    return name == leftover || !QFileInfo::exists(dir.filePath(name + QLatin1String(".part")));
}

QString TargetNames::key(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}
