#include "FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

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
    result = result.trimmed();
    // A name of dots only would name the folder itself or the one above.
    static const QRegularExpression dotsOnly(QStringLiteral("^\\.*$"));
    return dotsOnly.match(result).hasMatch() ? QStringLiteral("download") : result;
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
