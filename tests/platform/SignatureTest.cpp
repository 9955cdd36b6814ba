/*
 * Checks platform::isSignedBy with files and certificates that TestSigner makes during the run.
 * Each data row carries a Maker, which writes the certificate, if any, and returns the bytes of
 * the file; verification stores them and compares the answer with the expected one. A signed file
 * ends with the signature and an eight-byte trailer that begins with the signature's length, and
 * several rows damage just one of these parts. The last test turns to isSignedByPublisher, which
 * is given no certificate path.
 */
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestSigner.h"

#include "platform/platform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// The explicit length 4 keeps the zero byte, at which the text would otherwise end. The whole is
// 13 + 4000 + 4 = 4017 bytes.
const QByteArray Content = QByteArray("MZ installer ") + QByteArray(4000, '\x90') + QByteArray("\0end", 4);

// Makes the publisher's certificate file and the file to check; a maker that
// leaves the certificate out stands for a program without publisher.pem.
using Maker = std::function<QByteArray(const QString& certificatePath)>;

// A file signed by `signer`, whose certificate the program trusts.
QByteArray signedBy(const TestSigner& signer, const QString& certificatePath)
{
    signer.writeCertificate(certificatePath);
    return signer.sign(Content);
}

// Works on its own copy and flips one bit, so the byte differs for certain and the length stays.
// The index must lie within the array.
QByteArray changedAt(QByteArray bytes, qsizetype index)
{
    bytes[index] = char(bytes[index] ^ 0x20);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Maker)

class SignatureTest : public QObject
{
    Q_OBJECT

private slots:
    void verification_data();
    void verification();
    void nothingPassesWithoutPublisherBesideProgram();
};

// The makers run only in verification, so building this table creates no keys or certificates.
void SignatureTest::verification_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<bool>("passes");

    QTest::newRow("signed by the publisher")
        << Maker([](const QString& pem) { return signedBy(TestSigner(QStringLiteral("Halvane")), pem); })
        << true;
    QTest::newRow("code-signing certificate") << Maker([](const QString& pem) {
        return signedBy(TestSigner(QStringLiteral("Halvane"), nullptr, TestSigner::Kind::CodeSigning), pem);
    }) << true;
    // The certificate file comes from the publisher's signer, not from the authority, so a trusted
    // certificate needn't be self-signed.
    QTest::newRow("publisher certificate issued by an authority") << Maker([](const QString& pem) {
        const TestSigner authority(QStringLiteral("Root"), nullptr, TestSigner::Kind::Authority);
        return signedBy(TestSigner(QStringLiteral("Halvane"), &authority, TestSigner::Kind::CodeSigning),
                        pem);
    }) << true;
    // The file is just a signature and its trailer, which is valid, unlike the "trailer only" row
    // below.
    QTest::newRow("empty content") << Maker([](const QString& pem) {
        const TestSigner publisher(QStringLiteral("Halvane"));
        publisher.writeCertificate(pem);
        return publisher.sign(QByteArray());
    }) << true;
    // Comparing subject names alone would let this file pass.
    QTest::newRow("another key, same subject") << Maker([](const QString& pem) {
        TestSigner(QStringLiteral("Halvane")).writeCertificate(pem);
        return TestSigner(QStringLiteral("Halvane")).sign(Content);
    }) << false;
    // The signer's certificate leads back to the trusted one, so checking the chain alone would
    // accept it; the publisher itself must have signed.
    QTest::newRow("issued by the publisher, another subject") << Maker([](const QString& pem) {
        const TestSigner publisher(QStringLiteral("Halvane"), nullptr, TestSigner::Kind::Authority);
        publisher.writeCertificate(pem);
        return TestSigner(QStringLiteral("Somebody else"), &publisher).sign(Content);
    }) << false;
    QTest::newRow("changed content byte") << Maker([](const QString& pem) {
        // Byte 20 lies in the filler that starts at byte 13, so 0x90 becomes 0xb0.
        return changedAt(signedBy(TestSigner(QStringLiteral("Halvane")), pem), 20);
    }) << false;
    QTest::newRow("changed signature byte") << Maker([](const QString& pem) {
        const QByteArray file = signedBy(TestSigner(QStringLiteral("Halvane")), pem);
        // 22 bytes before the trailer, so near the end of the signature.
        return changedAt(file, file.size() - 30);
    }) << false;
    QTest::newRow("trailer cut") << Maker([](const QString& pem) {
        return signedBy(TestSigner(QStringLiteral("Halvane")), pem).chopped(1);
    }) << false;
    QTest::newRow("signature length beyond the file") << Maker([](const QString& pem) {
        QByteArray file = signedBy(TestSigner(QStringLiteral("Halvane")), pem);
        // The length claimed is eight more than all the bytes before the trailer; subtracting it
        // unchecked would give a negative start.
        return file.chopped(8) + TestSigner::trailer(file.size());
    }) << false;
    QTest::newRow("signature length zero") << Maker([](const QString& pem) {
        QByteArray file = signedBy(TestSigner(QStringLiteral("Halvane")), pem);
        return file.chopped(8) + TestSigner::trailer(0);
    }) << false;
    QTest::newRow("signature moved into the content") << Maker([](const QString& pem) {
        // The length claims four bytes fewer: the signature no longer parses.
        QByteArray file = signedBy(TestSigner(QStringLiteral("Halvane")), pem);
        const quint32 length = qFromBigEndian<quint32>(file.constData() + file.size() - 8);
        // If the signature had 1000 bytes, 996 would be claimed, and its first four would count as
        // content.
        return file.chopped(8) + TestSigner::trailer(length - 4);
    }) << false;
    QTest::newRow("not signed") << Maker([](const QString& pem) {
        TestSigner(QStringLiteral("Halvane")).writeCertificate(pem);
        // Here the last eight bytes, four of filler and "\0end", stand where a trailer would be.
        return Content;
    }) << false;
    QTest::newRow("trailer only") << Maker([](const QString& pem) {
        TestSigner(QStringLiteral("Halvane")).writeCertificate(pem);
        return TestSigner::trailer(0);
    }) << false;
    QTest::newRow("empty file") << Maker([](const QString& pem) {
        TestSigner(QStringLiteral("Halvane")).writeCertificate(pem);
        return QByteArray();
    }) << false;
    // The signature is good; only the certificate to compare it with is missing.
    QTest::newRow("no publisher certificate")
        << Maker([](const QString&) { return TestSigner(QStringLiteral("Halvane")).sign(Content); }) << false;
    QTest::newRow("publisher certificate not PEM") << Maker([](const QString& pem) {
        writeFile(pem, "not a certificate\n");
        return TestSigner(QStringLiteral("Halvane")).sign(Content);
    }) << false;
}

void SignatureTest::verification()
{
    QFETCH(Maker, make);
    QFETCH(bool, passes);

    // A new folder for each row, so no certificate from an earlier row can be found.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString certificatePath = folder.filePath(QStringLiteral("publisher.pem"));
    const QString path = folder.filePath(QStringLiteral("VesperflySetup.exe"));
    // The maker has to run before the check, as it also writes the certificate.
    QVERIFY(writeFile(path, make(certificatePath)));

    QCOMPARE(platform::isSignedBy(path, certificatePath), passes);
}

void SignatureTest::nothingPassesWithoutPublisherBesideProgram()
{
    // The last check means something only if the test program's own folder holds no certificate.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/publisher.pem")));
    QTemporaryDir folder;
    const TestSigner publisher(QStringLiteral("Halvane"));
    const QString certificatePath = folder.filePath(QStringLiteral("publisher.pem"));
    const QString path = folder.filePath(QStringLiteral("VesperflySetup.exe"));
    QVERIFY(publisher.writeCertificate(certificatePath));
    QVERIFY(writeFile(path, publisher.sign(Content)));

    // Proves the file and its signature good, so the refusal below can only come from the missing
    // certificate. The publisher.pem next to the checked file must not be used in its place.
    QVERIFY(platform::isSignedBy(path, certificatePath));
    QVERIFY(!platform::isSignedByPublisher(path));
}

VF_TEST_MAIN(SignatureTest)
#include "SignatureTest.moc"
