/*
 * Checks that platform::protectText and platform::unprotectText fit together and how both treat
 * the key file they share. init removes that file before each test, so the first protectText call
 * has to make a new key. The tests then read, delete or shorten the file between calls and look at
 * what the next call returns. A refusal is expected as an empty optional, and broken stored texts
 * come from storedForm, which rebuilds a freshly sealed text with one thing wrong.
 */
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "platform/platform.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Worked out here independently of the platform code, so moving or renaming the key file there
// makes these tests fail.
QString keyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1String("/Vesperfly/protection.key");
}

// A form added here needs its own case in storedForm; without one the box would be encoded again
// unchanged and the text would open.
enum StoredForm { PlainText, OtherPrefix, PrefixOnly, NotBase64, Truncated, ChangedBox };

// A stored text made from a good sealed text, or like one, that must not open.
QString storedForm(StoredForm form, const QString& sealed)
{
    // Six is the length of "vfdp1:", so only the Base64 part is decoded.
    QByteArray box = QByteArray::fromBase64(sealed.mid(6).toLatin1());
    switch (form) {
    case PlainText:
        return QStringLiteral("secret");
    case OtherPrefix:
        // The box stays good, so only the prefix can cause the refusal.
        return QStringLiteral("vfdp2:") + sealed.mid(6);
    case PrefixOnly:
        return QStringLiteral("vfdp1:");
    case NotBase64:
        // fromBase64 skips foreign characters by default, so a lenient decoder would still find
        // the good box here.
        return sealed + QLatin1String("*");
    case Truncated:
        // One byte less than the 24 + 16 = 40 that even an empty text takes.
        box.truncate(39);
        break;
    case ChangedBox:
        // One flipped bit keeps the length and the Base64 valid, which leaves only the
        // authenticator to notice.
        box[box.size() - 1] = char(box[box.size() - 1] ^ 0x01);
        break;
    }
    return QStringLiteral("vfdp1:") + QString::fromLatin1(box.toBase64());
}

} // namespace

class DataProtectionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void secretRoundTrips_data();
    void secretRoundTrips();
    void keyFileIsPrivateAndKept();
    void textsThatDoNotUnprotect_data();
    void textsThatDoNotUnprotect();
    void textSealedWithAnotherKeyDoesNotUnprotect();
    void unprotectMakesNoKey();
    void damagedKeyIsNeitherUsedNorReplaced();
};

// Qt Test calls this before every data row too. The result is ignored because there may be no file
// yet.
void DataProtectionTest::init()
{
    QFile::remove(keyPath());
}

void DataProtectionTest::secretRoundTrips_data()
{
    QTest::addColumn<QString>("secret");
    QTest::newRow("empty") << QString("");
    QTest::newRow("ascii") << "hunter2";
    QTest::newRow("form characters") << "a&b=c+d%20\"e\"\\f";
    // 11 characters but 23 bytes in UTF-8, so the box must be 63 bytes, not 51.
    QTest::newRow("non-latin") << "пароль ✓ 密码";
    QTest::newRow("long") << QString(5000, QLatin1Char('z'));
}

void DataProtectionTest::secretRoundTrips()
{
    QFETCH(QString, secret);
    const std::optional<QString> sealed = platform::protectText(secret);
    QVERIFY(sealed.has_value());
    QVERIFY(sealed->startsWith(QLatin1String("vfdp1:")));
    // Nonce (24 bytes), authenticator (16 bytes) and the UTF-8 text, in Base64.
    const QByteArray box = QByteArray::fromBase64(sealed->mid(6).toLatin1());
    QCOMPARE(box.size(), 24 + 16 + secret.toUtf8().size());
    // Any byte array contains the empty one, so the check would fail for the empty secret.
    if (!secret.isEmpty())
        QVERIFY(!box.contains(secret.toUtf8()));
    QCOMPARE(platform::unprotectText(*sealed), std::optional<QString>(secret));

    // A fresh nonce every time: the same secret never gives the same text.
    const std::optional<QString> again = platform::protectText(secret);
    QVERIFY(again.has_value());
    QVERIFY(*again != *sealed);
    QCOMPARE(platform::unprotectText(*again), std::optional<QString>(secret));
}

void DataProtectionTest::keyFileIsPrivateAndKept()
{
    QVERIFY(!QFile::exists(keyPath()));
    QVERIFY(platform::protectText(QStringLiteral("one")).has_value());
    const QByteArray key = readFile(keyPath());
    QCOMPARE(key.size(), 32);
    const QFile::Permissions permissions = QFile::permissions(keyPath());
    QVERIFY(permissions.testFlag(QFile::ReadOwner) && permissions.testFlag(QFile::WriteOwner));
    // ExeOwner is in the mask as well, so together with the check above exactly read and write for
    // the owner remain.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther
                                      | QFile::ExeOwner;
    QCOMPARE(permissions & others, QFile::Permissions());

    // A second call must use the existing key, or the first text could no longer be opened.
    QVERIFY(platform::protectText(QStringLiteral("two")).has_value());
    QCOMPARE(readFile(keyPath()), key);
    const QStringList leftovers = QDir(QFileInfo(keyPath()).path()).entryList(QDir::Files);
    QCOMPARE(leftovers, QStringList{QStringLiteral("protection.key")});
}

void DataProtectionTest::textsThatDoNotUnprotect_data()
{
    QTest::addColumn<int>("form");
    QTest::newRow("plain text") << int(PlainText);
    QTest::newRow("other prefix") << int(OtherPrefix);
    QTest::newRow("prefix only") << int(PrefixOnly);
    QTest::newRow("not base64") << int(NotBase64);
    QTest::newRow("shorter than nonce and authenticator") << int(Truncated);
    QTest::newRow("changed box") << int(ChangedBox);
}

void DataProtectionTest::textsThatDoNotUnprotect()
{
    QFETCH(int, form);
    const std::optional<QString> sealed = platform::protectText(QStringLiteral("secret"));
    QVERIFY(sealed.has_value());
    // Shows that the key and the text are good, so the refusal below comes from the change alone.
    QVERIFY(platform::unprotectText(*sealed).has_value());
    const QString stored = storedForm(StoredForm(form), *sealed);
    QCOMPARE(platform::unprotectText(stored), std::nullopt);
}

void DataProtectionTest::textSealedWithAnotherKeyDoesNotUnprotect()
{
    const std::optional<QString> sealed = platform::protectText(QStringLiteral("secret"));
    QVERIFY(sealed.has_value());
    QVERIFY(QFile::remove(keyPath()));
    // Puts a new key in place; otherwise the refusal would only show a missing key, which
    // unprotectMakesNoKey covers.
    QVERIFY(platform::protectText(QStringLiteral("new key")).has_value());
    QCOMPARE(platform::unprotectText(*sealed), std::nullopt);
}

void DataProtectionTest::unprotectMakesNoKey()
{
    const std::optional<QString> sealed = platform::protectText(QStringLiteral("secret"));
    QVERIFY(sealed.has_value());
    QVERIFY(QFile::remove(keyPath()));
    QCOMPARE(platform::unprotectText(*sealed), std::nullopt);
    QVERIFY(!QFile::exists(keyPath()));
}

void DataProtectionTest::damagedKeyIsNeitherUsedNorReplaced()
{
    const std::optional<QString> sealed = platform::protectText(QStringLiteral("secret"));
    QVERIFY(sealed.has_value());
    QFile key(keyPath());
    // One byte short of the 32 that a key has.
    QVERIFY(key.resize(31));
    const QByteArray damaged = readFile(keyPath());

    // Sealing must fail as well, instead of quietly making a new key over the damaged one.
    QCOMPARE(platform::protectText(QStringLiteral("secret")), std::nullopt);
    QCOMPARE(platform::unprotectText(*sealed), std::nullopt);
    QCOMPARE(readFile(keyPath()), damaged);
}

VF_TEST_MAIN(DataProtectionTest)
#include "DataProtectionTest.moc"
