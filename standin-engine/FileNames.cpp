#include "FileNames.h"

#include "TargetNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <unistd.h>

namespace {

// Where the file system does not say.
const long DefaultNameBytes = 255;

// What a name may grow by on disk: the highest number a taken name gets, in
// brackets, and ".part" while it downloads.
qsizetype growthBytes()
{
    return QByteArray::number(TargetNames::MostNumbers).size() + 2 + qsizetype(sizeof(".part") - 1);
}

} // namespace

QString FileNames::fromUrl(const QString& url)
{
    const QString path = QUrl(url).path(QUrl::FullyEncoded);
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return safe(QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8())));
}

QString FileNames::fromContentDisposition(const QByteArray& header)
{
    // RFC 6266: filename*=UTF-8''percent-encoded wins over a plain filename.
    static const QRegularExpression extended(
        QStringLiteral(R"re(filename\*\s*=\s*([^';\s]*)'[^']*'([^;\s]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression quoted(
        QStringLiteral(R"re((?:^|;)\s*filename\s*=\s*"((?:[^"\\]|\\.)*)")re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression token(QStringLiteral(R"re((?:^|;)\s*filename\s*=\s*([^";\s]+))re"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(header);
    QRegularExpressionMatch match = extended.match(text);
    if (match.hasMatch()) {
        const QByteArray bytes = QByteArray::fromPercentEncoding(match.captured(2).toLatin1());
        const bool utf8 = match.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
        return safe(utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes));
    }
    match = quoted.match(text);
    if (match.hasMatch()) {
        static const QRegularExpression escape(QStringLiteral(R"(\\(.))"));
        return safe(QString::fromUtf8(match.captured(1).replace(escape, QStringLiteral("\\1")).toLatin1()));
    }
    match = token.match(text);
    return match.hasMatch() ? safe(QString::fromUtf8(match.captured(1).toLatin1())) : QString();
}

QString FileNames::packageFolder(const QString& packageName)
{
    QString folder = withoutControlsAndFormats(packageName);
    folder.remove(QLatin1Char('/')).remove(QLatin1Char('\\')).remove(QLatin1Char(':'));
    while (folder.contains(QLatin1String("..")))
        folder.remove(QLatin1String(".."));
    return folder;
}

QString FileNames::safe(const QString& name)
{
    QString result = withoutControlsAndFormats(name);
    result.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
    // Leading dots hide a file, and dots alone would name the folder itself or
    // the one above.
    static const QRegularExpression leadingDots(QStringLiteral("^[\\s.]+"));
    result.remove(leadingDots);
    result = result.trimmed();
    return result.isEmpty() ? QStringLiteral("download") : result;
}

QString FileNames::fitted(const QString& name, const QString& folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    const qsizetype bytes = (limit > 0 ? limit : DefaultNameBytes) - growthBytes();
    if (name.toUtf8().size() <= bytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a suffix that leaves the name most of its room is an extension.
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (extension.toUtf8().size() > bytes / 2)
        extension.clear();
    return cut(name.left(name.size() - extension.size()), bytes - extension.toUtf8().size()) + extension;
}

QString FileNames::canonicalFolder(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : resolved;
}

QString FileNames::withoutControlsAndFormats(const QString& name)
{
    // Line breaks, escapes and the like (C0, DEL and C1) have no place in a file
    // name, nor have the invisible format characters (right-to-left overrides and
    // their kin) that make "x<U+202E>gpj.exe" show as "xexe.jpg".
    QString result;
    result.reserve(name.size());
    for (const uint codePoint : name.toUcs4()) {
        const QChar::Category category = QChar::category(char32_t(codePoint));
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            result.append(QChar::fromUcs4(char32_t(codePoint)));
    }
    return result;
}

QString FileNames::cut(const QString& name, qsizetype bytes)
{
    QString result;
    qsizetype used = 0;
    for (const char32_t codePoint : name.toUcs4()) {
        const QString character = QString::fromUcs4(&codePoint, 1);
        used += character.toUtf8().size();
        if (used > bytes)
            break;
        result += character;
    }
    return result;
}
