#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class Api;
class QStandardItem;
class RoleItemModel;

// Answers the search box of the main window. In the web search, the mode the
// program runs in, a phrase opens a web search engine's result page in the
// user's browser. In the file search, any other mode, the phrase goes to the
// FilesTube service, whose results fill the model page by page, and a chosen
// result's download links reach the engine as one package.
class SearchManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int WebSearch = 1;

    explicit SearchManager(Api* api, QObject* parent = nullptr);
    ~SearchManager() override;

    // The result list, shown by the window as searchListModel.
    RoleItemModel* getModel() const;

signals:
    // Whether another page of the last file search can be asked for.
    void moreResultsAvailable(QVariant status);

public slots:
    void searchFor(const QString& phrase, int pageNumber, bool append);
    void getMoreResultsForLastSearch();
    // Adds the download links of the result with this name and related-files
    // token to the engine as one package.
    void listItemDoubleClicked(const QString& name, const QString& token);
    void fillModelWithFilesTubeResults(const QVariantList& results, int pagesAvailable);
    // Reads hostings.txt from the current folder: a bracketed list of hosting
    // numbers that restricts every later file search.
    void getQueryHostings();

protected:
    // Fixed for the program's run; only a derived class chooses the file search.
    int searchMode = WebSearch;

private:
    void openWebSearch(const QString& phrase);
    static QStandardItem* createItem(const QVariantMap& result);

    RoleItemModel* model;
    Api* api;
    QString lastPhrase;
    int currentPage = 1;
    bool appendResults = false;
    int totalPages = 0;
    QString hostings;
};
