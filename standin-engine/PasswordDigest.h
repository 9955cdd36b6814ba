#pragma once

#include <QString>

// The engine's stored form of a user password: five decimal digits of salt, then
// the lower-case hex SHA-1 of salt and password (UTF-8), 45 characters in all.
class PasswordDigest
{
public:
    // A digest with a fresh random salt.
    static QString make(const QString& password);
    static bool matches(const QString& digest, const QString& password);

private:
    static QString withSalt(const QString& salt, const QString& password);
};
