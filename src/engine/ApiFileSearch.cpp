// The FilesTube calls of the search page: one page of results, and the links of one result.

#include "Api.h"

#include "ApiSupport.h"
#include "app/LogStream.h"
#include "app/ProgramSettings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

// Starting a search drops one that is still pending, so an older page cannot arrive after a newer
// one. The outcome travels through fillModelWithFilesTubeResults; an empty list with 0 pages
// stands for every failure.
void Api::searchInFilesTube(const QString& phrase, int page, const QString& hostingList)
{
    // Phrase and key are encoded before they are joined, so a phrase such as "a&b" travels as
    // "a%26b" and stays one value.
    QString query = QLatin1String("?phrase=") + ApiSupport::encoded(phrase) + QLatin1String("&key=")
                    + ApiSupport::encoded(ProgramSettings::filesTubeKey()) + QLatin1String("&page=")
                    + QString::number(page);
    if (!hostingList.isEmpty())
        query += QLatin1String("&hosting=") + ApiSupport::encoded(hostingList);
    if (!startWebCall(searchInFilesTubeReply, filesTubeUrl("/search.json", query), MaxSearchReplySize)) {
        qWarning("Search in Files Tube reply is null");
        emit fillModelWithFilesTubeResults(QVariantList(), 0);
        return;
    }
    // The receiver is this object, which is what discardReply disconnects: a replaced search ends
    // without running the slot.
    connect(searchInFilesTubeReply, &QNetworkReply::finished, this, &Api::searchInFilesTubeFinished);
}

QVariant Api::getRelatedFiles(const QString& relatedToken)
{
    const QUrl url = filesTubeUrl("/customFetchFiles.html",
                                  QLatin1String("?related=") + ApiSupport::encoded(relatedToken)
                                      + QLatin1String("&key=")
                                      + ApiSupport::encoded(ProgramSettings::filesTubeKey()));
    // Blocks in finish()'s own event loop until the reply ends or the timeout passes; other slots
    // can run meanwhile. The body is absent when the call failed.
    const std::optional<QByteArray> body =
        finish(manager->get(QNetworkRequest(url)), MaxSearchReplySize, RelatedFilesTimeout).body;
    return body ? parseJson(*body) : QVariant();
}

// Each finished slot takes the reply out of its member before it reports, so a
// receiver that starts the next call of the same kind finds nothing to discard.
void Api::searchInFilesTubeFinished()
{
    if (!searchInFilesTubeReply) {
        qWarning("No Files Tube reply for finished signal");
        emit fillModelWithFilesTubeResults(QVariantList(), 0);
        return;
    }
    const ApiSupport::FinishedReply reply(std::exchange(searchInFilesTubeReply, nullptr));
    const QPair<QVariantList, int> outcome = filesTubeSearchOutcome(reply.get());
    emit fillModelWithFilesTubeResults(outcome.first, outcome.second);
}

QUrl Api::filesTubeUrl(const char* path, const QString& query)
{
    // Path and query arrive already encoded, so they are joined as bytes and parsed as encoded
    // text. Encoding them again would turn "%26" into "%2526". Strict mode yields an invalid URL
    // for malformed input instead of repairing it.
    return QUrl::fromEncoded(QUrl(ProgramSettings::filesTubeUrl()).toEncoded() + path + query.toLatin1(),
                             QUrl::StrictMode);
}

QPair<QVariantList, int> Api::filesTubeSearchOutcome(QNetworkReply* reply)
{
    const QPair<QVariantList, int> failure(QVariantList(), 0);
    if (!isReplyOk(reply))
        return failure;
    const QByteArray body = reply->readAll();
    const QVariant parsed = parseJson(body);
    if (!parsed.isValid()) {
        LogStream(QtWarningMsg) << "Files Tube search response is invalid: " << LogStream::excerpt(body);
        return failure;
    }
    const QVariantMap answer = parsed.toMap();
    // An answer without "success", or one that is no JSON object, counts as failed, since the
    // default is false.
    if (!answer.value(QStringLiteral("success"), false).toBool()) {
        LogStream(QtWarningMsg) << "Files Tube search failed: " << LogStream::excerpt(body);
        return failure;
    }
    if (answer.value(QStringLiteral("hasResults"), 0).toInt() != 1) {
        LogStream(QtWarningMsg) << "Files Tube no results: " << LogStream::excerpt(body);
        return failure;
    }
    bool isNumber = false;
    const int totalPages = answer.value(QStringLiteral("totalPages")).toInt(&isNumber);
    const QVariant results = answer.value(QStringLiteral("results"));
    // The two values are checked apart: results of another type become an empty list while the
    // page count still goes out, and a count that is no number becomes 0.
    return {results.typeId() == QMetaType::QVariantList ? results.toList() : QVariantList(),
            isNumber ? totalPages : 0};
}
