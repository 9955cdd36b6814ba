/*
 * Checks the rule that turns a given name into a package name. Each test slot runs once per row of
 * its _data partner. One table expects the characters / : * ? < > | to vanish, the other expects a
 * dated default when nothing is left. Both tests feed the result back in, so the rule must leave
 * its own output unchanged.
 */
#include "manager/PackageName.h"
#include "TestEnvironment.h"

#include <QRegularExpression>

class PackageNameTest : public QObject
{
    Q_OBJECT

private slots:
    void unusableCharactersAreRemoved_data();
    void unusableCharactersAreRemoved();
    void nothingLeftGivesTheDefaultName_data();
    void nothingLeftGivesTheDefaultName();
};

void PackageNameTest::unusableCharactersAreRemoved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");

    QTest::newRow("plain") << "Holiday photos"
                           << "Holiday photos";
    QTest::newRow("every unusable character") << "a/b:c*d?e<f>g|h"
                                              << "abcdefgh";
    QTest::newRow("the last character") << "movie|"
                                        << "movie";
    QTest::newRow("the first character") << "/movie"
                                         << "movie";
    // A backslash, double quotes and a non-ASCII letter are not among the removed characters.
    QTest::newRow("others stay") << "C\\x \"y\" caf\u00e9.rar"
                                 << "C\\x \"y\" caf\u00e9.rar";
}

void PackageNameTest::unusableCharactersAreRemoved()
{
    QFETCH(QString, name);
    QFETCH(QString, result);
    QCOMPARE(packageNameRule(name), result);
    QCOMPARE(packageNameRule(result), result);
}

void PackageNameTest::nothingLeftGivesTheDefaultName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("unusable characters only") << "/:*?<>|";
}

void PackageNameTest::nothingLeftGivesTheDefaultName()
{
    QFETCH(QString, name);
    const QDateTime before = QDateTime::currentDateTime();
    const QString result = packageNameRule(name);
    const QDateTime after = QDateTime::currentDateTime();

    static const QRegularExpression form(
        QStringLiteral("^Package (\\d\\d-\\d\\d-\\d{4} \\d\\d-\\d\\d-\\d\\d)$"));
    const QRegularExpressionMatch match = form.match(result);
    QVERIFY2(match.hasMatch(), qPrintable(result));
    const QDateTime when = QDateTime::fromString(match.captured(1), QStringLiteral("dd-MM-yyyy hh-mm-ss"));
    // The name carries whole seconds only, so the lower bound drops its milliseconds. With before
    // at 10:00:05.700, a name reading 10-00-05 parses to 10:00:05.000 and must still pass.
    QVERIFY(when >= before.addMSecs(-before.time().msec()) && when <= after);
    QCOMPARE(packageNameRule(result), result);
}

VF_TEST_MAIN(PackageNameTest)
#include "PackageNameTest.moc"
