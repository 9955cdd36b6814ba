#include "DesktopOpener.h"
#include "FakeFileManager.h"
#include "LogCapture.h"
#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "app/FileHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace {

// A finished link of the engine's database.
PyloadTask finishedLink(int id, const QString& folder, const QString& name)
{
    PyloadTask task;
    task.status = 0;
    task.id = id;
    task.folder = folder;
    task.name = name;
    return task;
}

// Every file below `dir`, relative to it, with its content: a whole folder's state.
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    // The map is sorted by path, so two snapshots compare equal whatever order the file system
    // lists its entries in.
    QMap<QString, QByteArray> files;
    // Folders are listed too, so that one made or removed shows even when it is empty, and hidden
    // files are not missed.
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), it.fileInfo().isDir() ? "<dir>" : readFile(path));
    }
    return files;
}

// The file system's number of a file, which a rename keeps and a copy does not.
ino_t inodeOf(const QString& path)
{
    struct stat status = {};
    // 0 stands for a file that can't be read. Two failures would compare equal, so a caller must
    // first check one of the numbers against 0.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

class FileHelpersTest : public QObject
{
    Q_OBJECT

private:
    // Holds the download folder and, beside it, the files that names climbing out of that folder
    // would reach.
    QTemporaryDir m_root;
    QString m_dest; // the download folder
    PrivateSessionBus m_bus;
    DesktopOpener m_opener;

    QString packageFile(const QString& folder, const QString& name) const
    {
        return m_dest + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    }
    QString makeProgram(const QString& name);

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around each row of a _data function, not once for each
    // function.
    void init();
    void cleanup();

    void moveDownloadedFile_data();
    void moveDownloadedFile();
    void moveWithinFileSystemRenames();
    void moveAcrossFileSystemsCopies();
    void moveWithSourceGoneFailsAtCopy();
    void moveWithAllNumberedNamesTakenTouchesNothing();
    void moveWithUnremovableSourceKeepsCopy();
    void unsafeNamesAreRefused_data();
    void unsafeNamesAreRefused();

    void setNormalFileAttributes_data();
    void setNormalFileAttributes();

    void openFileWithoutParameters_data();
    void openFileWithoutParameters();
    void openFileWithParametersStartsProgram_data();
    void openFileWithParametersStartsProgram();
    void openFileWithParametersRefusesBadProgram_data();
    void openFileWithParametersRefusesBadProgram();

    void fileManagerRequests_data();
    void fileManagerRequests();
};

void FileHelpersTest::initTestCase()
{
    // One bus serves all tests. If it does not start, the failure here keeps Qt Test from running
    // any of them.
    const QString problem = m_bus.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void FileHelpersTest::init()
{
    m_dest = m_root.filePath(QStringLiteral("Downloads"));
    QVERIFY(QDir().mkpath(m_dest));
    // The opener outlives the single test, so what an earlier row opened must not count for this
    // one.
    m_opener.urls.clear();
}

void FileHelpersTest::cleanup()
{
    // moveWithUnremovableSourceKeepsCopy() takes the write permission from this folder, and its
    // files could not be removed without it. In tests that leave no such folder the call fails,
    // which does not matter.
    QFile::setPermissions(m_dest + QLatin1String("/pkg"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(QDir(m_dest).removeRecursively());
}

// The expected result is the number put into the name, 0 when the file keeps its own. The names in
// `taken` are made in the download folder before the move.
void FileHelpersTest::moveDownloadedFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");   // names already in the download folder
    QTest::addColumn<bool>("packageHasMore"); // another file stays in the package folder
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("target");

    QTest::newRow("free name, last file") << "movie.avi" << QStringList() << false << 0 << "movie.avi";
    QTest::newRow("free name, folder keeps others")
        << "movie.avi" << QStringList() << true << 0 << "movie.avi";
    // The number goes before the first dot, not before the last extension: "movie" + "(1)" +
    // ".part1.rar".
    QTest::newRow("clash splits at first dot")
        << "movie.part1.rar" << QStringList{"movie.part1.rar"} << false << 1 << "movie(1).part1.rar";
    QTest::newRow("first numbered name taken")
        << "movie.part1.rar" << QStringList{"movie.part1.rar", "movie(1).part1.rar"} << false << 2
        << "movie(2).part1.rar";
    // Numbers are tried upwards from 1 and the first free one is taken: 1 is in use, 2 is free,
    // and the 3 behind it plays no part.
    QTest::newRow("gap in numbered names")
        << "a.txt" << QStringList{"a.txt", "a(1).txt", "a(3).txt"} << false << 2 << "a(2).txt";
    // A number already in the name is not counted on: "clip(1)" is the part before the dot and
    // gets a "(1)" of its own.
    QTest::newRow("name with a number in brackets")
        << "clip(1).avi" << QStringList{"clip(1).avi"} << false << 1 << "clip(1)(1).avi";
    QTest::newRow("name without dot") << "README" << QStringList{"README"} << false << 1 << "README(1)";
    // Nothing follows the dot here, and the numbered name loses the dot as well.
    QTest::newRow("name ending in a dot") << "notes." << QStringList{"notes."} << false << 1 << "notes(1)";
    // The first dot is the first character, so the part before it is empty and the name begins
    // with the number.
    QTest::newRow("name starting with a dot")
        << ".hidden" << QStringList{".hidden"} << false << 1 << "(1).hidden";
    QTest::newRow("blanks and unicode") << "Ferien Фото 2024.tar.gz" << QStringList{"Ferien Фото 2024.tar.gz"}
                                        << true << 1 << "Ferien Фото 2024(1).tar.gz";
}

void FileHelpersTest::moveDownloadedFile()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(bool, packageHasMore);
    QFETCH(int, expected);
    QFETCH(QString, target);

    const QString folder = QStringLiteral("My Package");
    QVERIFY(QDir().mkpath(m_dest + QLatin1Char('/') + folder));
    // The content says where a file came from: "downloaded" for the one to be moved, "old" for
    // those in its way. An overwritten or mixed-up file shows by it.
    QVERIFY(writeFile(packageFile(folder, name), "downloaded " + name.toUtf8()));
    if (packageHasMore)
        QVERIFY(writeFile(packageFile(folder, QStringLiteral("other.bin")), "other"));
    for (const QString& existing : taken)
        QVERIFY(writeFile(m_dest + QLatin1Char('/') + existing, "old " + existing.toUtf8()));

    LogCapture log;
    // The leading :: is needed, as the test's own member of the same name hides the function under
    // test.
    QCOMPARE(::moveDownloadedFile(finishedLink(12, folder, name), m_dest), expected);

    QCOMPARE(log.texts(), QStringList());
    QCOMPARE(readFile(m_dest + QLatin1Char('/') + target), "downloaded " + name.toUtf8());
    QVERIFY(!QFileInfo::exists(packageFile(folder, name)));
    // The package folder goes with its last file, but stays as long as another file is in it.
    QCOMPARE(QFileInfo::exists(m_dest + QLatin1Char('/') + folder), packageHasMore);
    for (const QString& existing : taken)
        QCOMPARE(readFile(m_dest + QLatin1Char('/') + existing), "old " + existing.toUtf8());
}

void FileHelpersTest::moveWithinFileSystemRenames()
{
    // A finished download of several gigabytes, sparse so that the test costs no
    // disk: copying it would read and write every byte.
    const qint64 size = Q_INT64_C(6) * 1024 * 1024 * 1024 + 7;
    const QString source = packageFile(QStringLiteral("pkg"), QStringLiteral("disk.img"));
    QVERIFY(QDir().mkpath(m_dest + QLatin1String("/pkg")));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    file.close();
    // Taken before the move, as the source path is gone afterwards.
    const ino_t inode = inodeOf(source);
    QVERIFY(inode != 0);

    LogCapture log;
    QCOMPARE(::moveDownloadedFile(finishedLink(8, QStringLiteral("pkg"), QStringLiteral("disk.img")), m_dest),
             0);
    const QString target = m_dest + QLatin1String("/disk.img");
    QCOMPARE(QFileInfo(target).size(), size);
    // The same inode at the new place proves a rename; a copy of the right size would have got a
    // new one.
    QCOMPARE(inodeOf(target), inode);
    QVERIFY(!QFileInfo::exists(source));
    QVERIFY(!QFileInfo::exists(m_dest + QLatin1String("/pkg")));
    QCOMPARE(log.texts(), QStringList());
}

void FileHelpersTest::moveAcrossFileSystemsCopies()
{
    // The package folder lives on another file system, reached through a link.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/vesperfly-test-XXXXXX"));
    struct stat destStatus = {};
    struct stat elsewhereStatus = {};
    // The test means something only when the two folders have different device numbers, since a
    // rename can't cross file systems. Where /dev/shm is missing or on the same device, it is
    // skipped.
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(m_dest).constData(), &destStatus) != 0
        || ::stat(QFile::encodeName(elsewhere.path()).constData(), &elsewhereStatus) != 0
        || destStatus.st_dev == elsewhereStatus.st_dev)
        QSKIP("no second file system to move from");
    QVERIFY(QFile::link(elsewhere.path(), m_dest + QLatin1String("/pkg")));
    // 300003 bytes with a distinct end, so that a copy cut short or missing its last block does
    // not compare equal.
    const QByteArray content = QByteArray(300000, 'v') + "end";
    QVERIFY(writeFile(elsewhere.filePath(QStringLiteral("a.rar")), content));
    QVERIFY(writeFile(m_dest + QLatin1String("/a.rar"), "old"));

    LogCapture log;
    // The 1 shows that the numbering holds for copies too: "a.rar" is taken in the download
    // folder, so the file becomes "a(1).rar".
    QCOMPARE(::moveDownloadedFile(finishedLink(9, QStringLiteral("pkg"), QStringLiteral("a.rar")), m_dest),
             1);
    QCOMPARE(readFile(m_dest + QLatin1String("/a(1).rar")), content);
    QCOMPARE(readFile(m_dest + QLatin1String("/a.rar")), QByteArray("old"));
    // After a copy the source has to be removed as a separate step, unlike after a rename.
    QVERIFY(!QFileInfo::exists(elsewhere.filePath(QStringLiteral("a.rar"))));
    QCOMPARE(log.texts(), QStringList());
}

void FileHelpersTest::moveWithSourceGoneFailsAtCopy()
{
    QVERIFY(QDir().mkpath(m_dest + QLatin1String("/pkg")));
    // The name is taken by a file that is already there, while the package folder is empty: there
    // is nothing to move.
    QVERIFY(writeFile(m_dest + QLatin1String("/movie.avi"), "moved in an earlier run"));
    LogCapture log;
    QCOMPARE(
        ::moveDownloadedFile(finishedLink(3, QStringLiteral("pkg"), QStringLiteral("movie.avi")), m_dest),
        -1);
    // The message names "movie(1).avi", so a free name is chosen before the missing source is
    // noticed. The comparison is exact, down to the double blanks and the one at the end.
    QCOMPARE(
        log.texts(),
        QStringList{
            QStringLiteral("Couldn't copy:  \"%1/pkg/movie.avi\"  to:  \"%1/movie(1).avi\" ").arg(m_dest)});
    QCOMPARE(log.messages().value(0).type, QtWarningMsg);
    QVERIFY(!QFileInfo::exists(m_dest + QLatin1String("/movie(1).avi")));
    // The folder is empty, yet it stays: a failed move does not clear it away.
    QVERIFY(QFileInfo::exists(m_dest + QLatin1String("/pkg")));
}

void FileHelpersTest::moveWithAllNumberedNamesTakenTouchesNothing()
{
    QVERIFY(QDir().mkpath(m_dest + QLatin1String("/pkg")));
    QVERIFY(writeFile(packageFile(QStringLiteral("pkg"), QStringLiteral("a.rar")), "new"));
    QVERIFY(writeFile(m_dest + QLatin1String("/a.rar"), "old"));
    // Together with "a.rar" itself this makes 101 names in use, with "a(101).rar" still free.
    for (int n = 1; n <= 100; ++n)
        QVERIFY(writeFile(m_dest + QStringLiteral("/a(%1).rar").arg(n), "old"));
    const QMap<QString, QByteArray> before = snapshot(m_dest);
    const PyloadTask task = finishedLink(4, QStringLiteral("pkg"), QStringLiteral("a.rar"));

    LogCapture log;
    QCOMPARE(::moveDownloadedFile(task, m_dest), -1);
    // Names and contents are compared for the whole download folder, so neither a lost source nor
    // an overwritten "old" file could pass.
    QCOMPARE(snapshot(m_dest), before);
    QCOMPARE(log.messages().size(), 1);

    // With one name free again, the file takes it.
    QVERIFY(QFile::remove(m_dest + QLatin1String("/a(100).rar")));
    // 100 is the last number tried: with "a(100).rar" free it is returned, while before
    // "a(101).rar" was free and the move still gave -1.
    QCOMPARE(::moveDownloadedFile(task, m_dest), 100);
    QCOMPARE(readFile(m_dest + QLatin1String("/a(100).rar")), QByteArray("new"));
}

void FileHelpersTest::moveWithUnremovableSourceKeepsCopy()
{
    const QString packageDir = m_dest + QLatin1String("/pkg");
    QVERIFY(QDir().mkpath(packageDir));
    QVERIFY(writeFile(packageDir + QLatin1String("/a.rar"), "data"));
    // Without write permission on the folder its files can be read but not renamed away or
    // deleted, which leaves copying and then fails at the removal.
    QVERIFY(QFile::setPermissions(packageDir, QFile::ReadOwner | QFile::ExeOwner));
    // Root, for one, may write regardless of the permissions. The removal would then succeed and
    // the test would check nothing.
    if (writeFile(packageDir + QLatin1String("/probe"), "x"))
        QSKIP("folder permissions do not bind this user");
    LogCapture log;
    // The result is -1 although the copy is complete. Both files stay, so no data is lost, but a
    // caller can't tell from the number that the target exists.
    QCOMPARE(::moveDownloadedFile(finishedLink(5, QStringLiteral("pkg"), QStringLiteral("a.rar")), m_dest),
             -1);
    QCOMPARE(log.texts(), QStringList{QStringLiteral("Couldn't remove:  \"%1/a.rar\" ").arg(packageDir)});
    QCOMPARE(readFile(m_dest + QLatin1String("/a.rar")), QByteArray("data"));
    QCOMPARE(readFile(packageDir + QLatin1String("/a.rar")), QByteArray("data"));
}

// Each row has a folder or a name that is not one plain path component. Joined to the download
// folder, "pkg" and "../../outside.txt" lead to outside.txt beside it, and ".." with "outside.txt"
// leads to the same file.
void FileHelpersTest::unsafeNamesAreRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("name climbs out") << "pkg"
                                     << "../../outside.txt";
    QTest::newRow("name is parent") << "pkg"
                                    << "..";
    QTest::newRow("name is current") << "pkg"
                                     << ".";
    // This one stays inside the package folder and its file exists, yet it is refused: a name may
    // not hold a separator at all.
    QTest::newRow("name in a subfolder") << "pkg"
                                         << "sub/inner.txt";
    QTest::newRow("name absolute") << "pkg"
                                   << "/etc/hostname";
    QTest::newRow("name empty") << "pkg"
                                << "";
    QTest::newRow("folder is parent") << ".."
                                      << "outside.txt";
    QTest::newRow("folder climbs out") << "../elsewhere"
                                       << "inner.txt";
    // "." and the empty folder both lead to the download folder itself, where inside.txt lies
    // ready, so a missing file can't be the reason for the -1.
    QTest::newRow("folder is current") << "."
                                       << "inside.txt";
    QTest::newRow("folder empty") << ""
                                  << "inside.txt";
}

void FileHelpersTest::unsafeNamesAreRefused()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    // Files at every place the joined paths could reach, and one to be moved.
    QVERIFY(QDir().mkpath(m_dest + QLatin1String("/pkg/sub")));
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("elsewhere"))));
    for (const QString& path :
         {m_root.filePath(QStringLiteral("outside.txt")),
          m_root.filePath(QStringLiteral("elsewhere/inner.txt")), m_dest + QLatin1String("/inside.txt"),
          m_dest + QLatin1String("/pkg/sub/inner.txt")})
        QVERIFY(writeFile(path, "keep"));
    // Taken of the whole root, since several of the rows point beside the download folder.
    const QMap<QString, QByteArray> before = snapshot(m_root.path());
    LogCapture log;
    QCOMPARE(::moveDownloadedFile(finishedLink(31, folder, name), m_dest), -1);
    QCOMPARE(snapshot(m_root.path()), before);
    QCOMPARE(log.messages().size(), 1);
    QCOMPARE(log.messages().value(0).type, QtWarningMsg);
    const QString text = log.texts().value(0);
    // The warning has to name the link by its id, folder and name. The blanks around 31 keep it
    // from matching inside a longer number, and the quotes make an empty name or folder visible as
    // "".
    QVERIFY2(text.contains(QLatin1String(" 31 ")) && text.contains(QLatin1Char('"') + name + QLatin1Char('"'))
                 && text.contains(QLatin1Char('"') + folder + QLatin1Char('"')),
             qPrintable(text));
    // cleanup() removes only the download folder, so what was laid beside it is removed here.
    QFile::remove(m_root.filePath(QStringLiteral("outside.txt")));
    QDir(m_root.filePath(QStringLiteral("elsewhere"))).removeRecursively();
}

void FileHelpersTest::setNormalFileAttributes_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("expected");
    QTest::newRow("read-only file") << true << true;
    QTest::newRow("missing file") << false << false;
}

void FileHelpersTest::setNormalFileAttributes()
{
    QFETCH(bool, exists);
    QFETCH(bool, expected);
    const QString path = m_dest + QLatin1String("/pyload.conf");
    if (exists) {
        QVERIFY(writeFile(path, "template"));
        // Readable by all and writable by none, so that the call has both something to add and
        // something to take away.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    LogCapture log;
    QCOMPARE(::setNormalFileAttributes(path), expected);
    if (expected) {
        QCOMPARE(log.texts(), QStringList());
        // Qt reports the current user's rights next to the owner's, and these are masked out. What
        // remains must be exactly reading and writing for the owner: the group's and the others'
        // right to read is gone.
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    } else {
        // The error number is the system's errno, ENOENT for the missing file, and the message is
        // logged as critical, not as a warning.
        QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("SetFileAttributes error:  %1 ").arg(ENOENT)), 1);
        QCOMPARE(log.messages().size(), 1);
    }
}

void FileHelpersTest::openFileWithoutParameters_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("expected");
    QTest::newRow("file with blanks") << "my film.mkv" << true << true;
    // The empty path stands for the download folder itself, which init() has made, so nothing
    // needs to be created.
    QTest::newRow("folder") << "" << true << true;
    QTest::newRow("missing file") << "gone.mkv" << false << false;
}

void FileHelpersTest::openFileWithoutParameters()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, create);
    QFETCH(bool, expected);
    const QString path = relativePath.isEmpty() ? m_dest : m_dest + QLatin1Char('/') + relativePath;
    if (create && !relativePath.isEmpty())
        QVERIFY(writeFile(path, "x"));

    LogCapture log;
    QCOMPARE(::openFile(path, QString()), expected);
    if (expected) {
        // The URL is compared with one built by fromLocalFile(), which takes care of the blank in
        // the name.
        QCOMPARE(m_opener.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(log.texts(), QStringList());
    } else {
        // A missing file is noticed before the desktop is asked, so the opener gets nothing.
        QCOMPARE(m_opener.urls, QList<QUrl>());
        QCOMPARE(log.texts(), QStringList{QStringLiteral("error open file: %1 ").arg(ENOENT)});
        QCOMPARE(log.messages().value(0).type, QtWarningMsg);
    }
}

// A program that writes the arguments it was given, one a line, beside itself.
QString FileHelpersTest::makeProgram(const QString& name)
{
    const QString path = m_dest + QLatin1Char('/') + name;
    // The arguments go to a temporary name first and are renamed when complete. Whoever waits for
    // arguments.txt to appear therefore never reads half of it.
    writeFile(path, "#!/bin/sh\n"
                    "dir=$(dirname \"$0\")\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/arguments.tmp\"\n"
                    "mv \"$dir/arguments.tmp\" \"$dir/arguments.txt\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void FileHelpersTest::openFileWithParametersStartsProgram_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("silent switch") << "/S" << QStringList{"/S"};
    // Double quotes keep words together and are themselves dropped: the program gets three
    // arguments, the second one being: two words.
    QTest::newRow("quoted words") << "/S \"two words\" /D=x" << QStringList{"/S", "two words", "/D=x"};
    // The text is split at blanks only and no shell sees it, so ";", "$(touch" and "|" arrive as
    // plain arguments.
    QTest::newRow("shell syntax stays text")
        << "; touch pwned $(touch pwned2) `touch pwned3` | x"
        << QStringList{";", "touch", "pwned", "$(touch", "pwned2)", "`touch", "pwned3`", "|", "x"};
}

void FileHelpersTest::openFileWithParametersStartsProgram()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);
    // The blank in the program's name checks that the path is used whole, and is not split like
    // the parameters.
    const QString program = makeProgram(QStringLiteral("setup program"));
    const QString previous = QDir::currentPath();
    // A shell that ran the touch commands would leave its files in the current folder. It is set
    // to the download folder, where the loop at the end looks for them.
    QDir::setCurrent(m_dest);

    LogCapture log;
    const bool started = ::openFile(program, parameters);
    // Set back before the first check, since a failed QVERIFY leaves the function at once and
    // later tests would run in the wrong folder.
    QDir::setCurrent(previous);
    QVERIFY(started);
    const QString output = m_dest + QLatin1String("/arguments.txt");
    // openFile() does not wait for the program to end, so its output may come later; the macro
    // keeps looking for up to five seconds.
    QTRY_VERIFY(QFileInfo::exists(output));
    QCOMPARE(QString::fromUtf8(readFile(output)).split(QLatin1Char('\n'), Qt::SkipEmptyParts), arguments);
    QCOMPARE(m_opener.urls, QList<QUrl>());
    QCOMPARE(log.texts(), QStringList());
    for (const char* planted : {"pwned", "pwned2", "pwned3"})
        QVERIFY(!QFileInfo::exists(m_dest + QLatin1Char('/') + QLatin1String(planted)));
}

void FileHelpersTest::openFileWithParametersRefusesBadProgram_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("error");
    // The two causes must stay apart in the log: ENOENT for a missing file, EACCES for one that
    // may not be run.
    QTest::newRow("missing program") << false << ENOENT;
    QTest::newRow("not executable") << true << EACCES;
}

void FileHelpersTest::openFileWithParametersRefusesBadProgram()
{
    QFETCH(bool, exists);
    QFETCH(int, error);
    const QString path = m_dest + QLatin1String("/installer");
    if (exists) {
        // If the script were run after all, it would leave a file named "ran" beside itself, which
        // the test looks for.
        QVERIFY(writeFile(path, "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    }
    LogCapture log;
    QVERIFY(!::openFile(path, QStringLiteral("/S")));
    QCOMPARE(log.texts(), QStringList{QStringLiteral("error open file: %1 ").arg(error)});
    QVERIFY(!QFileInfo::exists(m_dest + QLatin1String("/ran")));
    // A program that can't be started is not handed to the desktop's opener instead.
    QCOMPARE(m_opener.urls, QList<QUrl>());
}

void FileHelpersTest::fileManagerRequests_data()
{
    QTest::addColumn<bool>("properties"); // else the folder with the file selected
    QTest::addColumn<bool>("fileManager");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("call");      // what the file manager was asked, %1 the file's URI
    QTest::addColumn<bool>("folderOpened"); // the folder went to the desktop's opener
    QTest::addColumn<QString>("warning");

    const QString none;
    QTest::newRow("dir: file manager selects the file")
        << false << true << true << true << "ShowItems %1" << false << none;
    // Without a file manager on the bus the folder is opened instead. This counts as success and
    // logs nothing, although the file is not selected.
    QTest::newRow("dir: no file manager, folder opens")
        << false << false << true << true << none << true << none;
    // Neither way is left here, so the result is false and the log has the error number of the
    // missing folder.
    QTest::newRow("dir: no file manager, folder missing")
        << false << false << false << false << none << false
        << QStringLiteral("error open dir: %1 ").arg(ENOENT);
    QTest::newRow("properties: file manager shows them")
        << true << true << true << true << "ShowItemProperties %1" << false << none;
    // For properties the same way out is logged, as the user sees something other than what was
    // asked for. The %2 is put in by the test, once the path is known.
    QTest::newRow("properties: no file manager, folder opens")
        << true << false << true << true << none << true
        << QStringLiteral("no file manager shows file properties, opening the folder of: \"%2\" instead; "
                          "the file manager call gave: \"org.freedesktop.DBus.Error.ServiceUnknown: The name "
                          "org.freedesktop.FileManager1 was not provided by any .service files\" ");
    // A file manager is there but must not be called: the missing file is found out first.
    QTest::newRow("properties: missing file") << true << true << false << false << none << false
                                              << QStringLiteral("error open properties: %1 ").arg(ENOENT);
}

void FileHelpersTest::fileManagerRequests()
{
    QFETCH(bool, properties);
    QFETCH(bool, fileManager);
    QFETCH(bool, exists);
    QFETCH(bool, expected);
    QFETCH(QString, call);
    QFETCH(bool, folderOpened);
    QFETCH(QString, warning);

    // The blank and the "#" have to be encoded in the URI, as a bare "#" would start a fragment
    // and cut the path off.
    const QString folder = m_dest + QLatin1String("/a folder #1");
    const QString path = folder + QLatin1String("/the file.rar");
    if (exists) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(path, "x"));
    }
    std::unique_ptr<FakeFileManager> manager;
    if (fileManager) {
        // It must be registered before the call under test, or the request would find no receiver
        // and take the way without a file manager.
        manager = std::make_unique<FakeFileManager>(m_bus.address());
        QVERIFY(manager->isRegistered());
    }

    LogCapture log;
    QCOMPARE(properties ? ::openProperties(path) : ::openDir(path), expected);

    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    // Checks the expected value itself, so that the comparison with the recorded call can't pass
    // on a URI left unencoded on both sides.
    QVERIFY(uri.contains(QLatin1String("a%20folder%20%231/the%20file.rar")));
    // An empty `call` means that the file manager is there and was asked nothing, which is not the
    // same as one request with an empty text.
    if (manager)
        QCOMPARE(manager->calls(), call.isEmpty() ? QStringList() : QStringList{call.arg(uri)});
    // The opener is given the folder, not the file: opening the file would start whatever program
    // it belongs to.
    QCOMPARE(m_opener.urls, folderOpened ? QList<QUrl>{QUrl::fromLocalFile(folder)} : QList<QUrl>());
    QCOMPARE(log.texts(), warning.isEmpty() ? QStringList() : QStringList{warning.replace("%2", path)});
}

VF_TEST_MAIN(FileHelpersTest)
#include "FileHelpersTest.moc"
