#pragma once

#include <QList>
#include <QString>

// One link found in a text, as it was written there.
struct FoundLink
{
    // The link; one written without a scheme gets "http://" in front.
    QString link;
    // The port and path of a link written with a scheme, when it has a path:
    // what its package name is guessed from. Empty otherwise.
    QString fileName;
};

// The links in a text, in text order. A text that holds "://" anywhere is
// searched for links with an http, https or ftp scheme only; any other text for
// links without one (a host name with a dot, or an IPv4 address, then a path).
// Schemes and host names are found in any case, a host may be an IPv4 address
// and have a port, a link never holds white space, and marks that end a
// sentence (".", ",", ";", ":", "!", "?", quotes, and a ")" or "]" without its
// opening partner in the link) are not part of it. Takes time in proportion to
// the text's length, whatever the text.
QList<FoundLink> scanLinks(const QString& text);
