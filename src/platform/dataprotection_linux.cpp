#include "platform.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <sodium.h>
#include <unistd.h>

namespace platform {

namespace {

const QLatin1String protectedPrefix("vfdp1:");

constexpr qsizetype nonceSize = crypto_secretbox_NONCEBYTES;
constexpr qsizetype macSize = crypto_secretbox_MACBYTES;

// The key stays in memory only while it is used and is wiped afterwards.
struct UserKey
{
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    ~UserKey() { sodium_memzero(bytes, sizeof bytes); }
};

QString keyFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1String("/Vesperfly");
}

QString keyPath()
{
    return keyFolder() + QLatin1String("/protection.key");
}

bool readKey(UserKey& key)
{
    QFile file(keyPath());
    if (!file.open(QIODevice::ReadOnly) || file.size() != qint64(sizeof key.bytes))
        return false;
    return file.read(reinterpret_cast<char*>(key.bytes), sizeof key.bytes) == qint64(sizeof key.bytes);
}

// The new key is written to a private temporary file and then linked into place,
// which fails when the key exists: a second process making a key at the same
// moment never sees half a key, and the one that comes second uses the first's.
bool createKey(UserKey& key)
{
    if (!QDir().mkpath(keyFolder()))
        return false;
    crypto_secretbox_keygen(key.bytes);
    QTemporaryFile file(keyPath() + QLatin1String(".XXXXXX")); // made with mode 0600
    if (!file.open()
        || file.write(reinterpret_cast<const char*>(key.bytes), sizeof key.bytes) != qint64(sizeof key.bytes)
        || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    if (::link(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(keyPath()).constData()) == 0)
        return true;
    return errno == EEXIST && readKey(key);
}

// An existing key file is never replaced: whatever was sealed with it would be lost.
bool userKey(UserKey& key, bool create)
{
    if (sodium_init() < 0)
        return false;
    if (QFileInfo::exists(keyPath()))
        return readKey(key);
    return create && createKey(key);
}

const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

std::optional<QString> protectText(const QString& secret)
{
    UserKey key;
    if (!userKey(key, true))
        return std::nullopt;
    QByteArray message = secret.toUtf8();
    QByteArray sealed(nonceSize + macSize + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, nonceSize);
    crypto_secretbox_easy(nonce + nonceSize, bytesOf(message), message.size(), nonce, key.bytes);
    sodium_memzero(message.data(), message.size());
    return protectedPrefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> unprotectText(const QString& stored)
{
    if (!stored.startsWith(protectedPrefix))
        return std::nullopt;
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        stored.mid(protectedPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& sealed = decoded.decoded;
    if (!decoded || sealed.size() < nonceSize + macSize)
        return std::nullopt;
    UserKey key;
    if (!userKey(key, false))
        return std::nullopt;
    const unsigned char* nonce = bytesOf(sealed);
    QByteArray message(sealed.size() - nonceSize - macSize, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()), nonce + nonceSize,
                                   sealed.size() - nonceSize, nonce, key.bytes)
        != 0)
        return std::nullopt;
    const QString secret = QString::fromUtf8(message);
    sodium_memzero(message.data(), message.size());
    return secret;
}

} // namespace platform
