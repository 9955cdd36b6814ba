/*
 * Sends a search phrase either to the browser or through Api to FilesTube, and turns the FilesTube
 * replies into rows of a list model. searchFor stores the phrase, the page and the append flag;
 * the reply arrives through a signal of Api, and its handler reads that state to replace or extend
 * the rows and to tell whether another page exists. A row's related-files token later fetches the
 * links that become one package in the engine. The hosting filter is read separately and affects
 * only searches sent after it.
 */
#include "SearchManager.h"

#include "PackageName.h"
#include "RoleItemModel.h"
#include "SearchListRole.h"
#include "app/LogStream.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"

#include <QDesktopServices>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStandardItem>
#include <QStringList>
#include <QUrl>

namespace {

const QString NotAvailable = QStringLiteral("N/A");

QHash<int, QByteArray> searchListRoleNames()
{
    using namespace SearchListRole;
    return {
        {fileFullName, "fileFullName"}, {fileSize, "fileSize"},   {fileHosting, "fileHosting"},
        {fileRelated, "fileRelated"},   {fileParts, "fileParts"}, {fileLink, "fileLink"},
    };
}

// Only a real QVariantList passes: an invalid reply, a map or even a QStringList, which toList()
// would convert, gives an empty list, so a loop over it does nothing.
QVariantList listOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

// The non-empty download links of a related-files reply, in their order.
QStringList relatedLinks(const QVariant& reply)
{
    QStringList links;
    for (const QVariant& file : listOf(reply.toMap().value(QStringLiteral("files")))) {
        // An entry that is no map, or has no "h", yields an empty string here and is skipped.
        const QString link = file.toMap().value(QStringLiteral("h")).toString();
        if (!link.isEmpty())
            links << link;
    }
    return links;
}

// The engine makes a folder of the name: no blanks at either end, and a name
// that held nothing else gets the default name.
QString searchPackageName(const QString& name)
{
    // Trimming comes after the removal, which can expose blanks: "? film" becomes " film" and then
    // "film".
    const QString trimmed = packageNameRule(name).trimmed();
    return trimmed.isEmpty() ? packageNameRule(trimmed) : trimmed;
}

// Exactly one bracketed, comma-separated list of numbers, whatever stands
// around it; so at least three characters.
bool isHostingList(const QString& text)
{
    static const QRegularExpression list(QStringLiteral("\\[(\\d+)(,\\d+)*\\]"));
    int matches = 0;
    // "[1,2]" counts one match and passes; "[]" counts none and "[1][2]" two, so both are refused.
    for (auto match = list.globalMatch(text); match.hasNext(); match.next())
        ++matches;
    return matches == 1;
}

} // namespace

SearchManager::SearchManager(Api* api, QObject* parent)
    : QObject(parent)
    , model(new RoleItemModel(searchListRoleNames()))
    , api(api)
{
    connect(api, &Api::fillModelWithFilesTubeResults, this, &SearchManager::fillModelWithFilesTubeResults);
}

SearchManager::~SearchManager()
{
    // The model is made without a parent, so nothing else deletes it.
    delete model;
}

RoleItemModel* SearchManager::getModel() const
{
    return model;
}

void SearchManager::searchFor(const QString& phrase, int pageNumber, bool append)
{
    if (!append)
        model->setRowCount(0);
    if (searchMode == WebSearch) {
        openWebSearch(phrase);
        return;
    }
    // Stored before the request goes out, so that the reply, whenever it arrives, is handled with
    // the values of this search.
    lastPhrase = phrase;
    currentPage = pageNumber;
    appendResults = append;
    api->searchInFilesTube(phrase, pageNumber, hostings);
}

void SearchManager::openWebSearch(const QString& phrase)
{
    // The phrase is one query value, so that "&", "#" or "+" in it are searched
    // for rather than read as parts of the address.
    const QByteArray address = QUrl(ProgramSettings::webSearchUrl()).toEncoded()
                               + "/search?q=" + QUrl::toPercentEncoding(phrase) + "+download";
    if (!QDesktopServices::openUrl(QUrl::fromEncoded(address, QUrl::StrictMode)))
        qWarning("could not open the web search");
}

void SearchManager::getMoreResultsForLastSearch()
{
    // With 3 pages, page 2 leads to a request for page 3, and page 3 only to the signal that ends
    // paging.
    if (currentPage < totalPages) {
        searchFor(lastPhrase, currentPage + 1, true);
        return;
    }
    emit moreResultsAvailable(QVariant(false));
}

void SearchManager::fillModelWithFilesTubeResults(const QVariantList& results, int pagesAvailable)
{
    if (results.isEmpty()) {
        // The rows shown so far stay; only the paging ends.
        qWarning("FilesTube result list is empty");
        // With both page numbers at 0, getMoreResultsForLastSearch asks for nothing until a new
        // search has had results.
        lastPhrase.clear();
        currentPage = 0;
        totalPages = 0;
        appendResults = false;
        emit moreResultsAvailable(QVariant(false));
        return;
    }
    totalPages = pagesAvailable;
    // searchFor emptied the list already, but the reply to an earlier search may have filled it
    // since.
    if (!appendResults)
        model->setRowCount(0);
    for (const QVariant& result : results)
        model->appendRow(createItem(result.toMap()));
    emit moreResultsAvailable(QVariant(currentPage < totalPages));
}

QStandardItem* SearchManager::createItem(const QVariantMap& result)
{
    using namespace SearchListRole;
    auto* item = new QStandardItem;
    const auto name = result.find(QStringLiteral("name"));
    // Backslashes are dropped from the name: "it\'s" is shown as "it's".
    item->setData(name == result.end() ? NotAvailable : name->toString().remove(QLatin1Char('\\')),
                  fileFullName);
    item->setData(result.value(QStringLiteral("size"), NotAvailable), fileSize);
    item->setData(result.value(QStringLiteral("hosting"), NotAvailable), fileHosting);
    item->setData(result.value(QStringLiteral("related"), QString()), fileRelated);
    item->setData(result.value(QStringLiteral("parts"), 1), fileParts);
    item->setData(result.value(QStringLiteral("source_url")).toString(), fileLink);
    return item;
}

void SearchManager::listItemDoubleClicked(const QString& name, const QString& token)
{
    const QVariant reply = api->getRelatedFiles(token);
    if (!reply.isValid()) {
        LogStream(QtWarningMsg) << "Files Tube files reponse not valid" << reply;
        return;
    }
    const QStringList links = relatedLinks(reply);
    if (links.isEmpty()) {
        LogStream(QtWarningMsg) << "could not get links from:" << reply;
        return;
    }
    const QString packageName = searchPackageName(name);
    // A result of -1 means that the package was not added; this is only logged.
    if (api->addPackage(packageName, links, false) == -1)
        LogStream(QtWarningMsg) << "could not add package from search, name: " << packageName
                                << ", urls:" << links;
}

// Each early return leaves `hostings` as it was, so a missing, unreadable or malformed file does
// not change the filter in use.
void SearchManager::getQueryHostings()
{
    QFile file(QStringLiteral("hostings.txt"));
    if (!file.exists()) {
        qWarning("no hostings file detected");
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("could not open hostings file");
        return;
    }
    const QString text = QString::fromLatin1(file.readAll());
    if (!isHostingList(text)) {
        LogStream(QtWarningMsg) << "hostings file has wrong size or data:" << int(text.size()) << text;
        return;
    }
    hostings = text;
}
