/*
 * Loads images from the compiled-in Qt resources and checks that each can be read, has its
 * expected size and shows more than one colour. The table in families() feeds both data functions:
 * image_data() turns each base name and state suffix into one row, and statesDiffer_data() pairs
 * the first state of a family with each later one. resourceName() is the shared step from artwork
 * name to resource path, so a new image with a still picture needs just an entry in the table.
 * Animations and pairs across two families are added by hand after the loops.
 */
#include "TestEnvironment.h"

#include <QIcon>
#include <QImageReader>

// Every image the program and its interface load is in the resources, at the
// size its place on screen was laid out for, and is drawn (not left blank).
class ArtworkTest : public QObject
{
    Q_OBJECT

private slots:
    void image_data();
    void image();
    void statesDiffer_data();
    void statesDiffer();
    void programIconHasSeveralSizes();
};

namespace {

// One piece of artwork and the suffixes of its states. All states share one size, so a state drawn
// at another size fails image().
struct Family
{
    const char* base;
    QSize size;
    // Must not be empty: statesDiffer_data() takes the first entry as the one that the later
    // entries are compared with.
    QStringList states;
};

QStringList states(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QLatin1String(name);
    return list;
}

QList<Family> families()
{
    const QStringList windowButton = states({"_normal", "_hover", "_click"});
    const QStringList dialogButton = states({"_normal", "_hover", "_click", "_inactive"});
    // The empty suffix stands for the base name itself: "button_add" gives ":/button_add.png",
    // then ":/button_add_hover.png" and ":/button_add_click.png".
    const QStringList rowButton = states({"", "_hover", "_click"});
    const QStringList single = states({""});
    return {
        {"window_close", QSize(16, 17), windowButton},
        {"window_minimize", QSize(16, 17), windowButton},
        {"close", QSize(16, 17), dialogButton},
        {"button_ok", QSize(68, 26), dialogButton},
        {"splash", QSize(330, 140), states({""})},
        {"search_input_bar", QSize(600, 50), single},
        {"button_add", QSize(86, 40), rowButton},
        {"button_start", QSize(40, 40), rowButton},
        {"button_pause", QSize(40, 40), rowButton},
        {"button_reload", QSize(40, 40), rowButton},
        {"button_cancel", QSize(40, 40), rowButton},
        {"captcha_warning", QSize(13, 13), single},
        {"cdup", QSize(24, 24), single},
        {"button_showmore", QSize(24, 24), single},
        {"icon_info", QSize(35, 35), single},
        {"button_nav_left", QSize(14, 14), single},
        {"button_nav_right", QSize(14, 14), single},
        {"preferences", QSize(400, 70), single},
        {"checkbox_checked", QSize(41, 24), single},
        {"checkbox_unchecked", QSize(41, 24), single},
        {"input_small", QSize(86, 25), states({"", "_focus"})},
        {"input_large", QSize(236, 25), states({"", "_focus"})},
        {"browse", QSize(78, 26), windowButton},
        {"check", QSize(98, 26), windowButton},
        {"remote", QSize(158, 26), windowButton},
        {"scrollbar_nav_up", QSize(15, 15), windowButton},
        {"scrollbar_nav_dn", QSize(15, 15), windowButton},
    };
}

// The resource name: the splash screen is loaded without extension.
QString resourceName(const QString& name)
{
    return name == QLatin1String("splash") ? QStringLiteral(":/splash")
                                           : QStringLiteral(":/%1.png").arg(name);
}

// True when every pixel equals the top left one, alpha included, so a fully transparent image and
// one filled with a single colour both count as blank. The image must have at least one pixel;
// image() rules out a null one first.
bool isBlank(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = argb.pixel(0, 0);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (argb.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

} // namespace

void ArtworkTest::image_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("animated");

    for (const Family& family : families()) {
        for (const QString& state : family.states) {
            const QString name = QLatin1String(family.base) + state;
            QTest::newRow(qPrintable(name)) << resourceName(name) << family.size << false;
        }
    }
    QTest::newRow("loader") << ":/loader.gif" << QSize(22, 22) << true;
    QTest::newRow("grab_anim") << ":/grab_anim.gif" << QSize(572, 100) << true;
}

void ArtworkTest::image()
{
    QFETCH(QString, resource);
    QFETCH(QSize, size);
    QFETCH(bool, animated);

    // For an animation, read() returns the first frame, so the size and blank checks below look at
    // that frame.
    QImageReader reader(resource);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    QVERIFY(!isBlank(image));
    // Compared in both directions: a still image that became an animation fails as well.
    QCOMPARE(reader.supportsAnimation(), animated);
    if (animated) {
        QVERIFY(reader.imageCount() > 5);
        // Qt reports -1 for an animation that repeats forever.
        QCOMPARE(reader.loopCount(), -1);
    }
}

void ArtworkTest::statesDiffer_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    for (const Family& family : families()) {
        // Starts at 1, so a family with a single state adds no row. "window_close" adds two:
        // normal against hover and normal against click; hover and click are not compared with
        // each other.
        for (int i = 1; i < family.states.size(); ++i) {
            const QString base = QLatin1String(family.base);
            QTest::newRow(qPrintable(base + family.states.at(i)))
                << resourceName(base + family.states.first()) << resourceName(base + family.states.at(i));
        }
    }
    // These pairs have different base names, so the loop above does not form them.
    QTest::newRow("check box") << ":/checkbox_checked.png"
                               << ":/checkbox_unchecked.png";
    QTest::newRow("tab arrows") << ":/button_nav_left.png"
                                << ":/button_nav_right.png";
}

void ArtworkTest::statesDiffer()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QVERIFY(QImage(first) != QImage(second));
}

// The sizes must be stored in the icon as such: availableSizes() lists what the icon holds, not
// what it could be scaled to.
void ArtworkTest::programIconHasSeveralSizes()
{
    const QIcon icon(QStringLiteral(":/VesperflyIcon"));
    const QList<QSize> sizes = icon.availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)})
        QVERIFY2(sizes.contains(size), qPrintable(QStringLiteral("no %1 pixel icon").arg(size.width())));
    QVERIFY(!isBlank(icon.pixmap(16, 16).toImage()));
}

VF_TEST_MAIN(ArtworkTest)
#include "ArtworkTest.moc"
