#include "LinkScanner.h"

#include <QStringView>

// Every search below moves forward through the text and never looks at a
// character more than a fixed number of times, so that no text, however long
// its runs of letters, dots or digits, makes the scan slow.

namespace {

const QLatin1String schemeSeparator("://");
const QLatin1String impliedScheme("http://");
constexpr qsizetype maxPortDigits = 5;

bool isAsciiLetter(QChar character)
{
    return (character >= u'a' && character <= u'z') || (character >= u'A' && character <= u'Z');
}

bool isAsciiDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

bool isHostCharacter(QChar character)
{
    return isAsciiLetter(character) || isAsciiDigit(character) || character == u'.' || character == u'-'
           || character == u'_';
}

// What may follow a host and its port as the rest of a link.
bool startsTail(QChar character)
{
    return character == u'/' || character == u'?' || character == u'#';
}

// Marks that close the sentence or the quote a link stands in.
bool isClosingMark(QChar character)
{
    static const QString marks = QStringLiteral(".,;:!?\"'\u2018\u2019\u201C\u201D\u00AB\u00BB");
    return marks.contains(character);
}

// Where the scheme written in front of the "://" at `separator` begins; -1 when
// it is none of http, https and ftp.
qsizetype schemeStart(const QString& text, qsizetype separator)
{
    for (const QLatin1String scheme : {QLatin1String("https"), QLatin1String("http"), QLatin1String("ftp")}) {
        const qsizetype start = separator - scheme.size();
        if (start >= 0 && QStringView(text).mid(start, scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0)
            return start;
    }
    return -1;
}

bool isIpv4Address(QStringView host)
{
    const QList<QStringView> parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3 || part.toInt() > 255)
            return false;
        for (const QChar character : part) {
            if (!isAsciiDigit(character))
                return false;
        }
    }
    return true;
}

// Labels joined by single dots, none of them beginning or ending with "-", the
// last ending in two letters (a top-level domain, or a name such as localhost).
bool isHostName(QStringView host, bool needsDot)
{
    if (host.size() < 2 || !isAsciiLetter(host.back()) || !isAsciiLetter(host.at(host.size() - 2)))
        return false;
    const QList<QStringView> labels = host.split(u'.');
    if (needsDot && labels.size() < 2)
        return false;
    for (const QStringView label : labels) {
        if (label.isEmpty() || label.front() == u'-' || label.back() == u'-')
            return false;
    }
    return true;
}

bool isHost(QStringView host, bool needsDot)
{
    return isIpv4Address(host) || isHostName(host, needsDot);
}

// The end of the host that begins at `start`; -1 when no host begins there.
qsizetype hostEnd(const QString& text, qsizetype start)
{
    qsizetype end = start;
    while (end < text.size() && isHostCharacter(text.at(end)))
        ++end;
    while (end > start && (text.at(end - 1) == u'.' || text.at(end - 1) == u'-'))
        --end;
    return isHost(QStringView(text).mid(start, end - start), false) ? end : -1;
}

// The end of a port (":" and one to five digits) at `position`; `position` when
// there is none.
qsizetype portEnd(const QString& text, qsizetype position)
{
    if (position >= text.size() || text.at(position) != u':')
        return position;
    qsizetype end = position + 1;
    while (end < text.size() && isAsciiDigit(text.at(end)) && end - position <= maxPortDigits)
        ++end;
    const bool tooLong = end < text.size() && isAsciiDigit(text.at(end));
    return end == position + 1 || tooLong ? position : end;
}

// The end of the rest of a link that begins at `start`: up to the next white
// space, without the marks of the sentence around it.
qsizetype tailEnd(const QString& text, qsizetype start)
{
    qsizetype end = start;
    qsizetype unopenedParentheses = 0;
    qsizetype unopenedBrackets = 0;
    for (; end < text.size() && !text.at(end).isSpace(); ++end) {
        switch (text.at(end).unicode()) {
        case u'(':
            --unopenedParentheses;
            break;
        case u')':
            ++unopenedParentheses;
            break;
        case u'[':
            --unopenedBrackets;
            break;
        case u']':
            ++unopenedBrackets;
            break;
        default:
            break;
        }
    }
    for (; end > start; --end) {
        const QChar last = text.at(end - 1);
        if (last == u')' && unopenedParentheses > 0)
            --unopenedParentheses;
        else if (last == u']' && unopenedBrackets > 0)
            --unopenedBrackets;
        else if (!isClosingMark(last))
            break;
    }
    return end;
}

void scanWithScheme(const QString& text, QList<FoundLink>& found)
{
    qsizetype from = 0;
    qsizetype separator;
    while ((separator = text.indexOf(schemeSeparator, from)) != -1) {
        from = separator + schemeSeparator.size();
        const qsizetype start = schemeStart(text, separator);
        const qsizetype host = start < 0 ? -1 : hostEnd(text, from);
        if (host < 0)
            continue;
        const qsizetype port = portEnd(text, host);
        const bool hasTail = port < text.size() && startsTail(text.at(port));
        const qsizetype end = hasTail ? tailEnd(text, port) : port;
        const bool hasPath = end > port && text.at(port) == u'/';
        found.append({text.mid(start, end - start), hasPath ? text.mid(host, end - host) : QString()});
        from = end;
    }
}

// Links without a scheme are found by the "/" after their host, the host being
// looked for backwards from there, never before the end of the link found last.
void scanWithoutScheme(const QString& text, QList<FoundLink>& found)
{
    qsizetype from = 0;
    qsizetype slash;
    while ((slash = text.indexOf(u'/', from)) != -1) {
        qsizetype host = slash;
        while (host > from && isAsciiDigit(text.at(host - 1)) && slash - host < maxPortDigits)
            --host;
        if (host == slash || host == from || text.at(host - 1) != u':')
            host = slash;
        else
            --host;
        qsizetype start = host;
        while (start > from && isHostCharacter(text.at(start - 1)))
            --start;
        while (start < host && (text.at(start) == u'.' || text.at(start) == u'-'))
            ++start;
        if (!isHost(QStringView(text).mid(start, host - start), true)) {
            from = slash + 1;
            continue;
        }
        const qsizetype end = tailEnd(text, slash);
        found.append({impliedScheme + text.mid(start, end - start), QString()});
        from = end;
    }
}

} // namespace

QList<FoundLink> scanLinks(const QString& text)
{
    QList<FoundLink> found;
    if (text.contains(schemeSeparator))
        scanWithScheme(text, found);
    else
        scanWithoutScheme(text, found);
    return found;
}
