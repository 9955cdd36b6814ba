/*
 * Checks which theme icon IconImageProvider picks for a file, the size it reports and what it
 * logs. The first test function writes a small icon theme and two sample pictures into a temporary
 * folder and makes Qt use that theme; the rows built afterwards name paths in the same folder.
 * Each icon is a single flat colour, so one pixel from the middle of the returned pixmap tells
 * which icon was chosen.
 */
#include "ui/IconImageProvider.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QUrl>

namespace {

// An icon theme of the test's own, one colour per icon, so that the icon a
// request got can be told by its colour.
struct ThemeIcon
{
    const char* name;
    QRgb colour;
};

const ThemeIcon themeIcons[] = {
    {"application-zip", qRgb(200, 40, 40)},
    {"image-png", qRgb(40, 160, 60)},
    {"application-octet-stream", qRgb(40, 80, 200)},
    {"text-x-generic", qRgb(120, 120, 120)},
};

QRgb colourOf(const char* iconName)
{
    for (const ThemeIcon& icon : themeIcons) {
        if (qstrcmp(icon.name, iconName) == 0)
            return icon.colour;
    }
    // 0 has no alpha, while qRgb() and centreColour() both give an alpha of 255, so a name missing
    // from the table can never match a pixmap.
    return 0;
}

void writeTheme(const QString& folder)
{
    const QString icons = folder + QLatin1String("/vftest/80x80/mimetypes");
    QVERIFY(QDir().mkpath(icons));
    QFile index(folder + QLatin1String("/vftest/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    // The only directory has the fixed size 80, and the pictures below are 80 by 80; icon()
    // expects that size back although it asks for 16 by 16.
    index.write("[Icon Theme]\nName=vftest\nDirectories=80x80/mimetypes\n\n"
                "[80x80/mimetypes]\nSize=80\nType=Fixed\nContext=MimeTypes\n");
    for (const ThemeIcon& icon : themeIcons) {
        QImage image(80, 80, QImage::Format_ARGB32);
        image.fill(icon.colour);
        QVERIFY(image.save(icons + QLatin1Char('/') + QLatin1String(icon.name) + QLatin1String(".png")));
    }
}

QRgb centreColour(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    // The alpha is forced to 255 so that the result compares with qRgb() values: qRgb(200, 40, 40)
    // is 0xffc82828. For an 80 by 80 pixmap the pixel read is (40, 40).
    return image.pixel(image.width() / 2, image.height() / 2) | 0xff000000;
}

} // namespace

class IconImageProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void icon_data();
    void icon();
    void noPlaceForTheSize();

private:
    QTemporaryDir folder;
};

void IconImageProviderTest::initTestCase()
{
    QVERIFY(folder.isValid());
    writeTheme(folder.filePath(QStringLiteral("icons")));
    QIcon::setThemeSearchPaths({folder.filePath(QStringLiteral("icons"))});
    QIcon::setThemeName(QStringLiteral("vftest"));

    // A picture saved without extension: only its contents tell its type.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QVERIFY(picture.save(folder.filePath(QStringLiteral("picture")), "PNG"));
    // Encoded once, "%41" becomes "%2541". Decoding once gives the real name back; decoding twice
    // would turn it into "A" and miss the file.
    QVERIFY(picture.save(folder.filePath(QStringLiteral("picture #1?%41")), "PNG"));
}

void IconImageProviderTest::icon_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<QStringList>("warnings");

    const QString missing = folder.filePath(QStringLiteral("downloads/Package/archive.zip"));
    QTest::newRow("existing file, judged by its contents")
        << folder.filePath(QStringLiteral("picture")) << colourOf("image-png") << QStringList();
    QTest::newRow("missing zip file") << missing << colourOf("application-zip") << QStringList();
    // The rows percent-encode the path, as an address part must be.
    QTest::newRow("encoded name with #, ? and %")
        << QString::fromLatin1(QUrl::toPercentEncoding(folder.filePath(QStringLiteral("picture #1?%41"))))
        << colourOf("image-png") << QStringList();
    QTest::newRow("encoded path of a missing zip file")
        << QString::fromLatin1(QUrl::toPercentEncoding(missing)) << colourOf("application-zip")
        << QStringList();
    QTest::newRow("missing file without extension") << folder.filePath(QStringLiteral("download"))
                                                    << colourOf("application-octet-stream") << QStringList();
    // The theme above has no icon for this type, so the generic text icon comes back, with one
    // logged line.
    QTest::newRow("missing file of a type without icon")
        << QStringLiteral("/nowhere/talk.ogg") << colourOf("text-x-generic")
        << QStringList{QStringLiteral("Getting icon for:  \"/nowhere/talk.ogg\"  returned:  0 ")};
    // An empty id gets the generic icon too, but without a log line.
    QTest::newRow("empty id") << QString() << colourOf("text-x-generic") << QStringList();
}

void IconImageProviderTest::icon()
{
    QFETCH(QString, id);
    QFETCH(QRgb, colour);
    QFETCH(QStringList, warnings);

    IconImageProvider provider;
    LogCapture log;
    // A new QSize is invalid, so the comparison below shows that an empty id leaves it without a
    // valid size.
    QSize size;
    const QPixmap pixmap = provider.requestPixmap(id, &size, QSize(16, 16));
    QCOMPARE(pixmap.size(), QSize(80, 80));
    QCOMPARE(centreColour(pixmap), colour);
    QCOMPARE(size, id.isEmpty() ? QSize() : QSize(80, 80));
    QCOMPARE(log.texts(), warnings);
}

void IconImageProviderTest::noPlaceForTheSize()
{
    IconImageProvider provider;
    LogCapture log;
    // With a null size pointer even a .zip name gets the generic icon instead of the zip one, and
    // the reason is logged.
    const QPixmap pixmap = provider.requestPixmap(folder.filePath(QStringLiteral("archive.zip")), nullptr,
                                                  QSize());
    QCOMPARE(centreColour(pixmap), colourOf("text-x-generic"));
    QCOMPARE(log.texts(), QStringList{QStringLiteral("Invalid size")});
}

VF_TEST_MAIN(IconImageProviderTest)
#include "IconImageProviderTest.moc"
