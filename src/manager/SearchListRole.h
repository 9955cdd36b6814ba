#pragma once

#include <Qt>

// The roles of a search result row. The QML delegate reads each role by the name
// of its enumerator (SearchManager gives the model these names).
namespace SearchListRole {
enum : int {
    fileFullName = Qt::UserRole + 1,
    fileSize,
    fileHosting,
    fileRelated, // the token that asks FilesTube for the result's download links
    fileParts,
    fileLink, // the page where the result was found
};
} // namespace SearchListRole
