// The autostart entry as the desktop uses it: GLib's reader of desktop entries
// takes the file written and starts what it names, as a session does at logon.

// GLib's headers first: they use names that Qt's keywords take.
#include <gio/gdesktopappinfo.h>

#include "RecordingScript.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the writing, replacing and removal of an autostart entry from two sides. One test writes
// an entry for a recording script, launches it through GLib and compares the path and arguments
// the script received; the others look at the file's text or at the results of the platform calls.
// The tests share one entry name and so one file under XDG_CONFIG_HOME, which is why it is removed
// after each test and each data row.
const QString EntryName = QStringLiteral("Vesperfly");

// Starts the entry the way a desktop does at logon; an error text, empty when it
// was started.
QString launch(const QString& entryFile)
{
    // Null comes back for a file GLib cannot use, which includes an Exec line whose program it
    // cannot find.
    GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(QFile::encodeName(entryFile).constData());
    if (!entry)
        return QStringLiteral("not a valid desktop entry");
    GError* error = nullptr;
    // No files and no launch context are passed. The call returns once the process is spawned,
    // without waiting for it, so the caller has to wait for the program's effect.
    const bool started = g_app_info_launch(G_APP_INFO(entry), nullptr, nullptr, &error);
    QString text;
    if (!started)
        text = error ? QString::fromUtf8(error->message) : QStringLiteral("not started");
    // The message was copied into text above, so the error can be freed here; g_clear_error does
    // nothing when none was set.
    g_clear_error(&error);
    g_object_unref(entry);
    return text;
}

} // namespace

class AutostartEntryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after every data row too. The result is ignored because a test may have removed the
    // entry itself.
    void cleanup();
    void entryStartsTheProgram_data();
    void entryStartsTheProgram();
    void execLineEscapes_data();
    void execLineEscapes();
    void entryIsReplaced();
    void removingTwiceIsHarmless();
    void entryThatCannotBeWritten();

private:
    // Holds the programs and the record file of all rows, and is deleted with the test object.
    QTemporaryDir root;
};

// Ties the entry's path to XDG_CONFIG_HOME before any test writes or deletes there.
void AutostartEntryTest::initTestCase()
{
    QVERIFY(root.isValid());
    QCOMPARE(platform::autostartEntryFile(EntryName),
             qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/Vesperfly.desktop"));
}

void AutostartEntryTest::cleanup()
{
    QFile::remove(platform::autostartEntryFile(EntryName));
}

void AutostartEntryTest::entryStartsTheProgram_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("arguments");
    const QStringList minimized{QStringLiteral("/minimized")};
    QTest::newRow("plain") << "Programs" << minimized;
    QTest::newRow("blanks") << "My Programs/Vesperfly 1.0" << minimized;
    QTest::newRow("quotes and dollar") << R"(it's "odd" $HOME)" << minimized;
    QTest::newRow("backslash") << R"(back \ slash\)" << minimized;
    // The folder is a\"b. Quoting makes three backslashes before the quote, and the file's own
    // escaping doubles them to six; both layers must be undone for the path to be found.
    QTest::newRow("backslash before quote") << R"(a\"b)" << minimized;
    QTest::newRow("shell characters") << "a`b;c&d|e<f>g*h?i#j(k)l~m" << minimized;
    QTest::newRow("non-latin") << QStringLiteral("Программы") << minimized;
    // The empty argument must arrive as an argument of its own, and "%f" as two plain characters,
    // since an unescaped %f is a field code that a launch without files replaces with nothing.
    QTest::newRow("arguments that need quotes")
        << "Programs" << QStringList{"-link", "http://a.example/x y?q=1&b=%20", "", "it's", "100%", "%f"};
    // No row puts a percent sign into the program's folder: GLib looks for the
    // program before it reads the escaped sign back, and finds none.
}

void AutostartEntryTest::entryStartsTheProgram()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, arguments);
    const QString programFolder = root.filePath(folder);
    const QString program = programFolder + QStringLiteral("/Vesperfly");
    const QString record = root.filePath(QStringLiteral("record"));
    QVERIFY(writeFile(program, recordingScript(record)));
    // GLib accepts only an executable file as the program of an Exec line.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // All rows use the same record path, so a record left by the row before would end the wait
    // below too early.
    QFile::remove(record);

    QVERIFY(platform::setAutostartEntry(EntryName, program, arguments));
    QVERIFY(platform::hasAutostartEntry(EntryName));
    const QString error = launch(platform::autostartEntryFile(EntryName));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 30000);
    QCOMPARE(recordedStart(record), QStringList{program} + arguments);
}

// What GLib does not check: the characters a shell would act on inside double
// quotes, and the escapes of the file's values.
void AutostartEntryTest::execLineEscapes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("exec");
    // Two layers show here: quoting turns $ into \$, then the escaping of the file's values
    // doubles that backslash, giving \\$.
    QTest::newRow("dollar and backquote")
        << "/opt/$x `y`/Vesperfly" << QStringList() << QByteArray(R"("/opt/\\$x \\`y\\`/Vesperfly")");
    // By the same two steps a quote gets two backslashes in front and a single backslash becomes
    // four.
    QTest::newRow("quote and backslash")
        << R"(/opt/a"b\c/Vesperfly)" << QStringList() << QByteArray(R"("/opt/a\\"b\\\\c/Vesperfly")");
    QTest::newRow("percent") << "/opt/100%/Vesperfly" << QStringList{"%u"}
                             << QByteArray(R"("/opt/100%%/Vesperfly" %%u)");
    // Line end and tab are escaped only as file values, hence one backslash; the raw strings hold
    // a backslash and a letter. The real line end would otherwise cut the Exec line in two.
    QTest::newRow("line end and tab") << "/opt/a\nb\tc/Vesperfly" << QStringList{"x\ty"}
                                      << QByteArray(R"("/opt/a\nb\tc/Vesperfly" "x\ty")");
    // The program is quoted even when it needs no quotes, an argument only when it does.
    QTest::newRow("plain arguments") << "/opt/Vesperfly" << QStringList{"/minimized", "-link"}
                                     << QByteArray(R"("/opt/Vesperfly" /minimized -link)");
}

void AutostartEntryTest::execLineEscapes()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, exec);
    QVERIFY(platform::setAutostartEntry(EntryName, program, arguments));
    QFile file(platform::autostartEntryFile(EntryName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Index 3 is the fourth line, after the group header, Type and Name. value() gives an empty
    // array if the file is shorter, so the comparison fails instead of reading out of range.
    QCOMPARE(file.readAll().split('\n').value(3), "Exec=" + exec);
}

void AutostartEntryTest::entryIsReplaced()
{
    QVERIFY(platform::setAutostartEntry(EntryName, QStringLiteral("/opt/old/Vesperfly"), {}));
    QVERIFY(platform::setAutostartEntry(EntryName, QStringLiteral("/opt/new/Vesperfly"), {"/minimized"}));
    QFile file(platform::autostartEntryFile(EntryName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Comparing the whole file shows that nothing of the first entry is left, neither its path nor
    // a second Exec line.
    QCOMPARE(file.readAll(), QByteArray("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vesperfly\n"
                                        "Exec=\"/opt/new/Vesperfly\" /minimized\n"));
}

void AutostartEntryTest::removingTwiceIsHarmless()
{
    QVERIFY(platform::setAutostartEntry(EntryName, QStringLiteral("/opt/Vesperfly/Vesperfly"), {}));
    QVERIFY(platform::removeAutostartEntry(EntryName));
    QVERIFY(!platform::hasAutostartEntry(EntryName));
    // Removing an entry that does not exist counts as success.
    QVERIFY(platform::removeAutostartEntry(EntryName));
    QVERIFY(!platform::hasAutostartEntry(EntryName));
    // The autostart folder must outlive the entry, as other programs keep theirs in it.
    QVERIFY(QFileInfo(QFileInfo(platform::autostartEntryFile(EntryName)).absolutePath()).isDir());
}

// A file where the autostart folder belongs: nothing can be written below it.
void AutostartEntryTest::entryThatCannotBeWritten()
{
    const QString folder = QFileInfo(platform::autostartEntryFile(EntryName)).absolutePath();
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(writeFile(folder, QByteArray()));

    QVERIFY(!platform::setAutostartEntry(EntryName, QStringLiteral("/opt/Vesperfly/Vesperfly"), {}));
    QVERIFY(!platform::hasAutostartEntry(EntryName));
    // QFile::remove fails on a folder, so this also shows that the failed write left the blocking
    // file in place, and it frees the path again.
    QVERIFY(QFile::remove(folder));
}

VF_TEST_MAIN(AutostartEntryTest)
#include "AutostartEntryTest.moc"
