#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The files that running downloads write. A download's target is its own: a name
// already taken in its folder, by a file on disk, by another download's target or
// partial file, or by one of the engine's own files, gives way to the next free
// numbered name, as the program numbers its moved files: "same.bin" becomes
// "same(1).bin", "a.tar.gz" becomes "a(1).tar.gz" and "get" becomes "get(1)".
class TargetNames
{
public:
    // Numbered names tried before a download gives up.
    static constexpr int MostNumbers = 9999;

    explicit TargetNames(const QString& configFolder);

    // Holds the first free name for a new file in `folder` (which exists), `wanted`
    // or a numbered form of it, and returns it; empty when none is free. The partial
    // file of `leftover` that no running download holds is the link's own, left by
    // an earlier run, and does not count as taken, unless it is among the
    // `claimed` partial files, which other links are to continue.
    QString take(const QString& folder, const QString& wanted, const QString& leftover,
                 const QStringList& claimed);
    // The download that held this name has ended.
    void release(const QString& folder, const QString& name);
    // Whether a running download holds this name in that folder.
    bool isHeld(const QString& folder, const QString& name) const;

    // "<name before its first dot>(n)<the rest>".
    static QString numbered(const QString& name, int number);

private:
    bool isFree(const QString& folder, const QString& name, const QString& leftover,
                const QStringList& claimed) const;
    static QString key(const QString& folder, const QString& name);

    QString m_configFolder;
    QSet<QString> m_held;
};
