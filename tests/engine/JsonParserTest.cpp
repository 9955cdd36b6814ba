/*
 * Checks which QVariant JsonParser::parse makes of a JSON text and whether it reports success.
 * Each row of parse_data holds the bytes, the expected flag and the expected value, and parse runs
 * once per row. The values go through identical, which is stricter than QVariant's own comparison.
 * Refused texts and a valid null both expect an invalid QVariant, so only the flag tells them
 * apart.
 */
#include "engine/JsonParser.h"
#include "TestEnvironment.h"

#include <QTest>

namespace {

// Equal values of the same types all the way down: a qlonglong 1 is not an int 1,
// and an invalid QVariant is not an empty string.
bool identical(const QVariant& actual, const QVariant& expected)
{
    // QVariant's == converts between number types, so the types have to be compared first. Maps
    // and lists are walked below for the same reason, as their own == would be just as lenient
    // about the values inside.
    if (actual.typeId() != expected.typeId())
        return false;
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap a = actual.toMap();
        const QVariantMap e = expected.toMap();
        // QVariantMap keeps its keys sorted, so the order in the JSON text does not matter. With
        // equal keys, value() below cannot mistake a missing entry for a null one.
        if (a.keys() != e.keys())
            return false;
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (!identical(a.value(it.key()), it.value()))
                return false;
        }
        return true;
    }
    if (expected.typeId() == QMetaType::QVariantList) {
        const QVariantList a = actual.toList();
        const QVariantList e = expected.toList();
        // Keeps a[i] below within range.
        if (a.size() != e.size())
            return false;
        for (qsizetype i = 0; i < e.size(); ++i) {
            if (!identical(a[i], e[i]))
                return false;
        }
        return true;
    }
    // Two invalid variants are equal here, which is what the null and the refused rows need.
    return actual == expected;
}

} // namespace

class JsonParserTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void JsonParserTest::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("expected");

    const QVariantMap task{{"tid", qlonglong(4)}, {"data", QString("iVBOR")}, {"done", false}};
    QTest::newRow("object") << QByteArray(R"({"tid":4,"data":"iVBOR","done":false})") << true
                            << QVariant(task);
    // Integers are expected as qlonglong however small they are, and null keeps its place in the
    // list as an invalid QVariant.
    const QVariantList mixed{qlonglong(1), 2.5,        QString("t"),
                             true,         QVariant(), QVariantMap{{"fids", QVariantList{qlonglong(-3)}}}};
    QTest::newRow("array of every kind")
        << QByteArray(R"([1,2.5,"t",true,null,{"fids":[-3]}])") << true << QVariant(mixed);
    // Without its quotes 5e55 would be a number in exponent notation; it has to stay text.
    QTest::newRow("bare string") << QByteArray(R"("5e55")") << true << QVariant(QString("5e55"));
    QTest::newRow("escaped string") << QByteArray(R"("C:\\Down\"loads\/x \u00e9")") << true
                                    << QVariant(QString("C:\\Down\"loads/x \u00e9"));
    QTest::newRow("bare integer") << QByteArray("42") << true << QVariant(qlonglong(42));
    QTest::newRow("integer beyond 32 bits")
        << QByteArray("123456789012") << true << QVariant(qlonglong(123456789012));
    QTest::newRow("negative integer") << QByteArray("-7") << true << QVariant(qlonglong(-7));
    QTest::newRow("fraction") << QByteArray("0.25") << true << QVariant(0.25);
    QTest::newRow("boolean") << QByteArray("true") << true << QVariant(true);
    QTest::newRow("null") << QByteArray("null") << true << QVariant();
    QTest::newRow("white space around") << QByteArray(" 7\r\n") << true << QVariant(qlonglong(7));
    QTest::newRow("empty") << QByteArray() << false << QVariant();
    QTest::newRow("no JSON") << QByteArray("Internal error") << false << QVariant();
    // Between square brackets this would be a valid list of two, but as it stands it is two values
    // and not one JSON text.
    QTest::newRow("two values") << QByteArray("1,2") << false << QVariant();
    // Between square brackets this would read [1],[2], an array with more text after it.
    QTest::newRow("broken out of the wrapping") << QByteArray("1],[2") << false << QVariant();
    QTest::newRow("open array") << QByteArray("[1") << false << QVariant();
    QTest::newRow("missing value") << QByteArray(R"({"a":})") << false << QVariant();
    QTest::newRow("open string") << QByteArray(R"("open)") << false << QVariant();
}

void JsonParserTest::parse()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QVariant, expected);

    // Starts as the opposite of what the row expects, so a parser that never sets the flag fails
    // the comparison.
    bool parsed = !ok;
    const QVariant value = JsonParser::parse(json, &parsed);
    QCOMPARE(parsed, ok);
    QVERIFY2(identical(value, expected), qPrintable(QDebug::toString(value)));
}

VF_TEST_MAIN(JsonParserTest)
#include "JsonParserTest.moc"
