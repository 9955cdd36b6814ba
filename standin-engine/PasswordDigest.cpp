/*
 * Hashes passwords with a salt and checks them by hashing again with the salt taken from the
 * stored digest; make and matches share withSalt, so both get one format.
 */
#include "PasswordDigest.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

QString PasswordDigest::make(const QString& password)
{
    // The bound is exclusive: 0 to 99999, padded below so that 42 becomes "00042".
    const quint32 salt = QRandomGenerator::system()->bounded(100000u);
    return withSalt(QStringLiteral("%1").arg(salt, 5, 10, QLatin1Char('0')), password);
}

bool PasswordDigest::matches(const QString& digest, const QString& password)
{
    return digest.size() == 45 && withSalt(digest.left(5), password) == digest;
}

QString PasswordDigest::withSalt(const QString& salt, const QString& password)
{
    const QByteArray hash = QCryptographicHash::hash(salt.toUtf8() + password.toUtf8(),
                                                     QCryptographicHash::Sha1);
    return salt + QString::fromLatin1(hash.toHex());
}
