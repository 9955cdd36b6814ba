#include "app/ProgramSettings.h"
#include "TestEnvironment.h"

#include <QTest>

class ProgramSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort_data();
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort();
    void programNameFollowsTheOverride_data();
    void programNameFollowsTheOverride();
};

namespace {

// The value of a setting read while its variable holds `value` (unset when empty).
template <typename Read>
auto readWith(const char* variable, const QByteArray& value, Read read)
{
    const QByteArray before = qgetenv(variable);
    if (value.isEmpty())
        qunsetenv(variable);
    else
        qputenv(variable, value);
    const auto actual = read();
    qputenv(variable, before);
    return actual;
}

} // namespace

void ProgramSettingsTest::enginePortFollowsTheOverrideOnlyWhenItIsAPort_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: the variable is not set
    QTest::addColumn<int>("port");

    QTest::newRow("not set") << QByteArray() << 52513;
    QTest::newRow("a port") << QByteArray("40001") << 40001;
    QTest::newRow("highest") << QByteArray("65535") << 65535;
    QTest::newRow("zero") << QByteArray("0") << 52513;
    QTest::newRow("too high") << QByteArray("65536") << 52513;
    QTest::newRow("negative") << QByteArray("-5") << 52513;
    QTest::newRow("not a number") << QByteArray("port") << 52513;
}

void ProgramSettingsTest::enginePortFollowsTheOverrideOnlyWhenItIsAPort()
{
    QFETCH(QByteArray, value);
    QFETCH(int, port);

    QCOMPARE(int(readWith("VESPERFLY_ENGINE_PORT", value, ProgramSettings::enginePort)), port);
}

void ProgramSettingsTest::programNameFollowsTheOverride_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: the variable is not set
    QTest::addColumn<QString>("name");

    QTest::newRow("not set") << QByteArray() << "Vesperfly";
    QTest::newRow("a name of a test's own") << QByteArray("Vesperfly-0a1b2c3d") << "Vesperfly-0a1b2c3d";
}

void ProgramSettingsTest::programNameFollowsTheOverride()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, name);
    QCOMPARE(readWith("VESPERFLY_PROGRAM_NAME", value, ProgramSettings::programName), name);
}

VF_TEST_MAIN(ProgramSettingsTest)
#include "ProgramSettingsTest.moc"
