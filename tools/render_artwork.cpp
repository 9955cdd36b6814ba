// Build tool: renders the program's artwork from its SVG sources.
//
//   render_artwork [options] <source.svg> <output>
//
// The output's extension picks the kind:
//   .png  the drawing at its own size, or at --size WxH
//   .ico  the drawing at each of --sizes N,N,... (an icon of several sizes)
//   .gif  an endless animation of the groups "frame1", "frame2", ... shown
//         --delay milliseconds each; --hold N=MS shows frame N longer
// --replace FROM TO (repeatable) replaces text in the source before it is
// drawn, so that state variants (hover, pressed) share one drawing. Every
// replacement must match, so that a stale one fails the build.

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Turns one SVG drawing into a PNG, an icon or an animated GIF. main parses the command line into
// Options, readSource applies the text replacements, and a single QSvgRenderer over the result
// feeds the writer chosen by the output's extension. The GIF path is the longest: renderFrames
// draws the groups, quantize reduces them together to one palette, and writeFrame stores each with
// its own delay. Errors go through fail, which ends the process, so the code after a check can
// rely on it.
struct Options
{
    QString source;
    QString output;
    // Invalid until --size sets it; writePng then falls back to the drawing's own size.
    QSize size;
    QList<int> sizes;
    int delay = 100;
    // Milliseconds by frame number, counted from 1 like the group names.
    QMap<int, int> holds;
    // Kept in command line order, because a later replacement works on the result of the earlier
    // ones.
    QList<QPair<QByteArray, QByteArray>> replacements;
};

[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "render_artwork: %s\n", qPrintable(message));
    std::exit(1);
}

// Cuts at the first separator only: "64x32" gives "64" and "32", while "a=b=c" split at '=' gives
// "a" and "b=c".
QPair<QString, QString> splitAt(const QString& text, QChar separator)
{
    const int at = text.indexOf(separator);
    if (at < 0)
        fail(QStringLiteral("expected %1 in \"%2\"").arg(separator).arg(text));
    return {text.left(at), text.mid(at + 1)};
}

Options parseArguments(const QStringList& arguments)
{
    Options options;
    QStringList files;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(QLatin1String("--"))) {
            files << argument;
            continue;
        }
        // Each option takes at least one value. Stepping i here consumes it, so a value may itself
        // begin with "--" without being taken for an option.
        if (++i >= arguments.size())
            fail(QStringLiteral("%1 needs a value").arg(argument));
        const QString& value = arguments.at(i);
        if (argument == QLatin1String("--size")) {
            const auto [width, height] = splitAt(value, QLatin1Char('x'));
            options.size = QSize(width.toInt(), height.toInt());
        } else if (argument == QLatin1String("--sizes")) {
            for (const QString& size : value.split(QLatin1Char(',')))
                options.sizes << size.toInt();
        } else if (argument == QLatin1String("--delay")) {
            options.delay = value.toInt();
        } else if (argument == QLatin1String("--hold")) {
            const auto [frame, milliseconds] = splitAt(value, QLatin1Char('='));
            options.holds.insert(frame.toInt(), milliseconds.toInt());
        } else if (argument == QLatin1String("--replace")) {
            // This option takes two values, so i moves once more; value still refers to the text
            // to look for.
            if (++i >= arguments.size())
                fail(QStringLiteral("--replace needs the text to put in"));
            options.replacements.append({value.toUtf8(), arguments.at(i).toUtf8()});
        } else {
            fail(QStringLiteral("unknown option %1").arg(argument));
        }
    }
    if (files.size() != 2)
        fail(QStringLiteral("expected a source and an output"));
    options.source = files.at(0);
    options.output = files.at(1);
    return options;
}

QByteArray readSource(const Options& options)
{
    QFile file(options.source);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(options.source));
    QByteArray svg = file.readAll();
    for (const auto& [from, to] : options.replacements) {
        // The check sees the text as changed so far: with A to B followed by B to C, the second
        // finds the B just put in, and A ends up as C.
        if (!svg.contains(from))
            fail(QStringLiteral("%1 does not contain \"%2\"").arg(options.source, QString::fromUtf8(from)));
        svg.replace(from, to);
    }
    return svg;
}

QImage blankImage(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the drawing covers only part of them.
    image.fill(Qt::transparent);
    return image;
}

QImage renderWhole(QSvgRenderer& renderer, const QSize& size)
{
    QImage image = blankImage(size);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter);
    return image;
}

// Draws one element where it stands in the whole drawing.
QImage renderElement(QSvgRenderer& renderer, const QString& id, const QSize& size)
{
    const QRectF viewBox = renderer.viewBoxF();
    const qreal scaleX = size.width() / viewBox.width();
    const qreal scaleY = size.height() / viewBox.height();
    const QRectF bounds = renderer.boundsOnElement(id);
    // Maps the element from view box units to pixels. With a view box of 100 by 50 starting at
    // (10, 10) and an image of 200 by 100, both scales are 2, so bounds at (30, 20) sized 40 by 10
    // land at (40, 20) sized 80 by 20. Without a target rectangle Qt would stretch the element
    // over the whole image.
    const QRectF target((bounds.x() - viewBox.x()) * scaleX, (bounds.y() - viewBox.y()) * scaleY,
                        bounds.width() * scaleX, bounds.height() * scaleY);
    QImage image = blankImage(size);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, id, target);
    return image;
}

void writePng(QSvgRenderer& renderer, const Options& options)
{
    const QSize size = options.size.isValid() ? options.size : renderer.defaultSize();
    if (!renderWhole(renderer, size).save(options.output, "PNG"))
        fail(QStringLiteral("cannot write %1").arg(options.output));
}

// An icon file of several sizes, each stored as PNG.
void writeIco(QSvgRenderer& renderer, const Options& options)
{
    if (options.sizes.isEmpty())
        fail(QStringLiteral("an icon needs --sizes"));
    QList<QByteArray> images;
    // The images are encoded in memory first, because the directory ahead of them must state their
    // lengths and positions.
    for (int size : options.sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        renderWhole(renderer, QSize(size, size)).save(&buffer, "PNG");
        images << png;
    }
    QFile file(options.output);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write %1").arg(options.output));
    QDataStream out(&file);
    // The icon format is little-endian, while QDataStream writes big-endian by default.
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(images.size());
    // The first image follows the 6-byte header and one 16-byte entry per image. Two images put
    // the first at 38; if it has 500 bytes, the second starts at 538.
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        // Sizes of 256 and more are written as 0.
        const quint8 side = options.sizes.at(i) >= 256 ? 0 : quint8(options.sizes.at(i));
        out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(images.at(i).size()) << offset;
        offset += images.at(i).size();
    }
    // The order must match the directory entries. The << operator would put a length before each
    // array and shift the offsets.
    for (const QByteArray& png : images)
        out.writeRawData(png.constData(), png.size());
}

// Counts up until a number is missing, so frame1, frame2 and frame4 give two frames. All are drawn
// at the same size, which quantize and writeGif rely on when they compute positions.
QList<QImage> renderFrames(QSvgRenderer& renderer)
{
    QList<QImage> frames;
    for (int i = 1; renderer.elementExists(QStringLiteral("frame%1").arg(i)); ++i)
        frames << renderElement(renderer, QStringLiteral("frame%1").arg(i), renderer.defaultSize());
    if (frames.isEmpty())
        fail(QStringLiteral("an animation needs groups frame1, frame2, ..."));
    return frames;
}

// GIF knows only fully transparent pixels: half-transparent edges are laid on
// a light matte like the backgrounds the animations are shown on.
constexpr QRgb matte = qRgb(0xf7, 0xf7, 0xf7);
// The last of the 256 palette entries. quantize asks for only 255 colours, so indices 0 to 254
// belong to the drawing and this one stays free.
constexpr int transparentIndex = 255;

// GIF pixels are either on or off: alpha 127 becomes transparent, 128 stays visible.
bool isTransparent(QRgb pixel)
{
    return qAlpha(pixel) < 128;
}

// Expects premultiplied pixels, as blankImage's format delivers them, so only the background is
// weighted. Black at alpha 128 gives 0 + 247 * 127 / 255 = 123 per channel; an opaque pixel stays
// unchanged and an empty one becomes the matte.
QRgb onMatte(QRgb pixel)
{
    const int alpha = qAlpha(pixel);
    const auto mix = [alpha](int premultiplied, int background) {
        return premultiplied + background * (255 - alpha) / 255;
    };
    return qRgb(mix(qRed(pixel), qRed(matte)), mix(qGreen(pixel), qGreen(matte)),
                mix(qBlue(pixel), qBlue(matte)));
}

// The indices run frame after frame, and within a frame row by row from the top.
struct Palette
{
    std::vector<GifColorType> colours;
    std::vector<GifByteType> indices; // one per pixel of all frames
};

// One palette for all frames, so that the colours do not flicker between frames.
Palette quantize(const QList<QImage>& frames)
{
    const int width = frames.first().width();
    // The frames are treated as one tall picture: three of 20 by 10 become 20 by 30.
    const int height = frames.first().height() * frames.size();
    std::vector<GifByteType> red, green, blue;
    for (const QImage& frame : frames) {
        for (int y = 0; y < frame.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                // Transparent pixels go in as well, to keep one index per pixel; writeFrame later
                // overrides theirs.
                const QRgb pixel = onMatte(line[x]);
                red.push_back(GifByteType(qRed(pixel)));
                green.push_back(GifByteType(qGreen(pixel)));
                blue.push_back(GifByteType(qBlue(pixel)));
            }
        }
    }
    Palette palette;
    palette.colours.resize(256);
    palette.indices.resize(red.size());
    // Goes in as the largest number of colours allowed; the library writes back how many it used.
    int colourCount = transparentIndex;
    if (GifQuantizeBuffer(width, height, &colourCount, red.data(), green.data(), blue.data(),
                          palette.indices.data(), palette.colours.data())
        == GIF_ERROR)
        fail(QStringLiteral("cannot reduce the colours of the animation"));
    palette.colours[transparentIndex] = {GifByteType(qRed(matte)), GifByteType(qGreen(matte)),
                                         GifByteType(qBlue(matte))};
    return palette;
}

void check(int result, GifFileType* gif, const QString& what)
{
    if (result == GIF_ERROR)
        fail(QStringLiteral("cannot write %1: %2").arg(what, QString::fromUtf8(GifErrorString(gif->Error))));
}

// Has to come after the screen description and before the first frame. The block length of 11
// leaves out the string's closing zero. In the second block, 1 is the sub-block number and the two
// zeros are a 16-bit loop count, where 0 means endless.
void writeLoopExtension(GifFileType* gif)
{
    static const GifByteType application[] = "NETSCAPE2.0";
    static const GifByteType loopForever[] = {1, 0, 0};
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), gif, QStringLiteral("the loop"));
    check(EGifPutExtensionBlock(gif, 11, application), gif, QStringLiteral("the loop"));
    check(EGifPutExtensionBlock(gif, 3, loopForever), gif, QStringLiteral("the loop"));
    check(EGifPutExtensionTrailer(gif), gif, QStringLiteral("the loop"));
}

void writeFrame(GifFileType* gif, const QImage& frame, const GifByteType* indices, int delayMilliseconds)
{
    GraphicsControlBlock control{};
    // Clears the frame before the next is drawn; otherwise old pixels would show through the next
    // frame's transparent ones.
    control.DisposalMode = DISPOSE_BACKGROUND;
    // GIF counts in hundredths of a second, so 100 ms becomes 10 and 125 ms is cut to 12.
    control.DelayTime = delayMilliseconds / 10;
    control.TransparentColor = transparentIndex;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    // The control block applies to the image that follows it, so it must precede the image
    // description.
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension), gif,
          QStringLiteral("a frame"));
    // The null colour map makes the frame use the palette shared by the whole file.
    check(EGifPutImageDesc(gif, 0, 0, frame.width(), frame.height(), false, nullptr), gif,
          QStringLiteral("a frame"));
    std::vector<GifByteType> line(frame.width());
    for (int y = 0; y < frame.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        // Transparency is decided from the drawn image, since the palette index no longer tells
        // it. At a width of 20, pixel 3 of row 2 has index position 43.
        for (int x = 0; x < frame.width(); ++x)
            line[x] = isTransparent(pixels[x]) ? GifByteType(transparentIndex)
                                               : indices[y * frame.width() + x];
        check(EGifPutLine(gif, line.data(), frame.width()), gif, QStringLiteral("a frame"));
    }
}

void writeGif(QSvgRenderer& renderer, const Options& options)
{
    const QList<QImage> frames = renderFrames(renderer);
    const Palette palette = quantize(frames);
    int error = 0;
    GifFileType* gif = EGifOpenFileName(QFile::encodeName(options.output).constData(), false, &error);
    if (!gif)
        fail(QStringLiteral("cannot write %1: %2")
                 .arg(options.output, QString::fromUtf8(GifErrorString(error))));
    std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> colourMap(
        GifMakeMapObject(256, palette.colours.data()), &GifFreeMapObject);
    // Extensions need the GIF89 format, and the version is written along with the screen
    // description, so it must be set before that.
    EGifSetGifVersion(gif, true);
    const QSize size = frames.first().size();
    check(EGifPutScreenDesc(gif, size.width(), size.height(), 8, transparentIndex, colourMap.get()), gif,
          options.output);
    writeLoopExtension(gif);
    const qsizetype pixelsPerFrame = qsizetype(size.width()) * size.height();
    // i counts from 0 and the holds from 1: --hold 1=500 applies to i = 0, and frames without a
    // hold get the common delay.
    for (int i = 0; i < frames.size(); ++i)
        writeFrame(gif, frames.at(i), palette.indices.data() + i * pixelsPerFrame,
                   options.holds.value(i + 1, options.delay));
    // Closing also releases gif, so the error comes back through a separate variable.
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        fail(QStringLiteral("cannot finish %1: %2")
                 .arg(options.output, QString::fromUtf8(GifErrorString(error))));
}

} // namespace

int main(int argc, char** argv)
{
    // Text in the drawings needs the font database, which needs a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform wants a runtime folder; a build may run without one.
    QTemporaryDir runtimeFolder;
    // The folder is declared before the application and therefore outlives it when main returns.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));
    QGuiApplication application(argc, argv);
    const Options options = parseArguments(QCoreApplication::arguments());
    // Given a QByteArray, the renderer takes the drawing's content; a QString would be taken as a
    // file name.
    QSvgRenderer renderer(readSource(options));
    if (!renderer.isValid())
        fail(QStringLiteral("%1 is no valid SVG drawing").arg(options.source));
    // The comparison is case-sensitive, so ".PNG" ends in the unknown kind error.
    if (options.output.endsWith(QLatin1String(".png")))
        writePng(renderer, options);
    else if (options.output.endsWith(QLatin1String(".ico")))
        writeIco(renderer, options);
    else if (options.output.endsWith(QLatin1String(".gif")))
        writeGif(renderer, options);
    else
        fail(QStringLiteral("unknown kind of output %1").arg(options.output));
    return 0;
}
