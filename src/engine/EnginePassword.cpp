/*
 * Makes a random password and stores its salted digest in the engine's user table. The plain
 * password is never written here, so the caller must keep the one it passes to writeInto. Both
 * methods first make sure that libsodium is ready, because password and salt draw on its random
 * source.
 */
#include "EnginePassword.h"

#include "app/LogStream.h"

#include <QCryptographicHash>
#include <QFile>

#include <sodium.h>
#include <sqlite3.h>

const QString EnginePassword::User = QStringLiteral("Vesperfly");

namespace {

QString digestOf(const QString& password)
{
    // Draws 0 to 99999 and pads it, so 42 becomes "00042" and the salt always fills five
    // characters.
    const QByteArray salt = QByteArray::number(randombytes_uniform(100000)).rightJustified(5, '0');
    return QString::fromLatin1(
        salt + QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

QString EnginePassword::random()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (sodium_init() < 0)
        return QString();
    QString password;
    // The size of the array counts its closing null, so one is taken off to leave the 62
    // characters.
    for (int i = 0; i < 24; ++i)
        password += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return password;
}

bool EnginePassword::writeInto(const QString& filesDb, const QString& password)
{
    if (sodium_init() < 0 || password.isEmpty()) {
        qCritical("no password to give the engine");
        return false;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // Opened without the create flag: a missing database is a failure, not a new empty file.
    bool written =
        sqlite3_open_v2(QFile::encodeName(filesDb).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, "UPDATE users SET password = ? WHERE name = ?", -1, &statement, nullptr)
               == SQLITE_OK;
    if (written) {
        const QByteArray digest = digestOf(password).toLatin1();
        const QByteArray user = User.toUtf8();
        sqlite3_bind_text(statement, 1, digest.constData(), int(digest.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, user.constData(), int(user.size()), SQLITE_TRANSIENT);
        // An update that matches no user also ends as done, so the count of changed rows has to
        // confirm it.
        written = sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(db) == 1;
    }
    if (!written)
        LogStream(QtCriticalMsg) << "could not give the engine database a password of its own:" << filesDb
                                 << (db ? sqlite3_errmsg(db) : "out of memory");
    // The statement goes first, since SQLite refuses to close a connection with an open one; both
    // calls accept null.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return written;
}
