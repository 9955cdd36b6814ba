#pragma once

#include <QString>

// The password of the engine's one user, "Vesperfly". The engine keeps it in its
// database as five decimal digits of salt followed by the lower-case hex SHA-1 of
// salt and password (UTF-8).
class EnginePassword
{
public:
    static const QString User;

    // 24 letters and digits from the system's secure random source; empty when
    // that cannot be used.
    static QString random();

    // Gives the engine user of the database at `filesDb` the password `password`,
    // with a fresh salt. Only while no engine runs on that database; false, with a
    // critical log line, when it could not be written.
    static bool writeInto(const QString& filesDb, const QString& password);
};
