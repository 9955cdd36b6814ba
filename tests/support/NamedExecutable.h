#pragma once

#include <QString>

// An executable under a name of a test's choosing, so that a scan of the process
// list sees a process of that name: a hard link to the original where the file
// system allows one (the original's folder keeps working as the program folder),
// a copy otherwise. Removed when this goes away.
class NamedExecutable
{
public:
    NamedExecutable(const QString& original, const QString& folder, const QString& name);
    ~NamedExecutable();
    NamedExecutable(const NamedExecutable&) = delete;
    NamedExecutable& operator=(const NamedExecutable&) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
};
