#pragma once

#include "WindowDrag.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class Api;

namespace Ui {
class DownloadDialogForm;
}

// The small frameless add-links window with a links box, an optional package
// name and OK, which sends the links the box shows as one package. Texts handed
// over from elsewhere (another start of the program, a drop, the clipboard) fill
// it with the links cut out of them, added to those it already shows; only a text
// that another start of the program hands over may begin with "_silentlink_" to
// be sent at once without a window. Links longer than the limit are never sent,
// and never left out without a word: the dialog says how many and why. It stays
// on top without holding on to the mouse, and closes only by its buttons, Escape
// or a successful OK.
class DownloadDialog : public QDialog
{
    Q_OBJECT

public:
    DownloadDialog(Api* api, QWidget* parent);
    ~DownloadDialog() override;

signals:
    // Links sent without the dialog that the engine did not take: nothing else
    // tells the user of them.
    void linksNotAdded(const QStringList& links);

public slots:
    // Opens the dialog empty, for links the user types or pastes.
    void addDownload();
    // A text that another start of the program handed over.
    void addDownload(const QString& text);
    // A text that was copied or dropped, which any web page may have written:
    // "_silentlink_" is no more than text in it.
    void addCapturedText(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_OkButton_clicked();
    void on_CloseButton_clicked();

private:
    struct Scan
    {
        QStringList links;
        QStringList fileNames;
        // Found, but over the length limit.
        QStringList tooLong;
    };

    // The links of a text within the length limit, and the file names to guess
    // a package name from.
    Scan parseLinks(const QString& plainText) const;
    // The most frequent base name of the files, the first in sort order on a tie.
    QString guessPackageName(const QStringList& fileNames) const;
    void addSilently(const QString& text);
    void showDialog(const QStringList& links, const QString& packageName);
    void showLinks(const QStringList& shown, const QString& packageName);
    void showTooLong(const QStringList& tooLong, bool othersTaken);
    void showReason(const QString& reason);
    bool placeOnScreen();
    void sendPackage(const QString& name, const QStringList& links, bool silent);
    void forgetLinks();

    std::unique_ptr<Ui::DownloadDialogForm> form;
    Api* api;
    // The links the dialog shows, for the next handed-over text to add to.
    QStringList links;
    WindowDrag drag{this};
};
