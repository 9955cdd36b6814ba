/*
 * Checks how a list of arguments becomes the settings the program starts with. Each row gives the
 * whole list, with the program's path first as in argv, and the values expected from it; one test
 * function builds a CommandLine from the list and compares all of them.
 */
#include "app/CommandLine.h"
#include "TestEnvironment.h"

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheSwitches_data();
    void readsTheSwitches();
};

void CommandLineTest::readsTheSwitches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("showWindow");
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<bool>("linkTextIsNull");
    QTest::addColumn<bool>("removeEngineConfig");
    QTest::addColumn<bool>("refreshSettings");

    const QString program("/opt/vesperfly/Vesperfly");
    // The defaults: the window is shown, and the link text is null rather than empty.
    QTest::newRow("no switches") << QStringList{program} << true << QString() << true << false << false;
    QTest::newRow("minimized") << QStringList{program, "/minimized"} << false << QString() << true << false
                               << false;
    QTest::newRow("link") << QStringList{program, "-link", "http://a.example/f.zip"} << true
                          << "http://a.example/f.zip" << false << false << false;
    // With nothing after -link the text is empty but not null, which still tells it from a start
    // without the switch.
    QTest::newRow("link as the last argument")
        << QStringList{program, "-link"} << true << "" << false << false << false;
    QTest::newRow("first link counts")
        << QStringList{program, "-link", "one", "-link", "two"} << true << "one" << false << false << false;
    // The argument after -link is taken as the link whatever it looks like, so /minimized does not
    // hide the window here.
    QTest::newRow("link then minimized")
        << QStringList{program, "-link", "/minimized"} << false << "/minimized" << false << false << false;
    // The prefix alone hides the window, without /minimized, and stays part of the link text.
    QTest::newRow("silent link") << QStringList{program, "-link", "_silentlink_http://a.example/x"} << false
                                 << "_silentlink_http://a.example/x" << false << false << false;
    QTest::newRow("switch after the link")
        << QStringList{program, "/refreshsettings", "-link", "x"} << true << "x" << false << false << true;
    QTest::newRow("remove engine config")
        << QStringList{program, "/removepyloadconf"} << true << QString() << true << true << false;
    QTest::newRow("capital M") << QStringList{program, "/Minimized"} << true << QString() << true << false
                               << false;
    QTest::newRow("capital L") << QStringList{program, "-Link", "x"} << true << QString() << true << false
                               << false;
    // The prefix is matched with its case: in capitals it is ordinary link text and the window
    // shows.
    QTest::newRow("silent prefix with capitals") << QStringList{program, "-link", "_SILENTLINK_x"} << true
                                                 << "_SILENTLINK_x" << false << false << false;
    // The trailing blank makes it another argument; switches must match whole.
    QTest::newRow("switch inside an argument")
        << QStringList{program, "/minimized "} << true << QString() << true << false << false;
}

void CommandLineTest::readsTheSwitches()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, showWindow);
    QFETCH(QString, linkText);
    QFETCH(bool, linkTextIsNull);
    QFETCH(bool, removeEngineConfig);
    QFETCH(bool, refreshSettings);

    const CommandLine commandLine(arguments);
    QCOMPARE(commandLine.showWindow(), showWindow);
    QCOMPARE(commandLine.linkText(), linkText);
    // QCOMPARE takes a null and an empty QString as equal, so the difference needs a check of its
    // own.
    QCOMPARE(commandLine.linkText().isNull(), linkTextIsNull);
    QCOMPARE(commandLine.removeEngineConfig(), removeEngineConfig);
    QCOMPARE(commandLine.refreshSettings(), refreshSettings);
}

VF_TEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
