#pragma once

#include "WindowDrag.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class Api;

namespace Ui {
class DownloadDialogForm;
}

// The small frameless add-links pop-up. Links are cut out of a text handed over
// from elsewhere (dropped, forwarded by a second start, copied to the clipboard)
// or typed into the empty dialog, and OK sends them to the engine as one package.
// Links found in handed-over texts accumulate until they are sent, closed or
// escaped; a text that begins with "_silentlink_" is sent at once without a
// window.
class DownloadDialog : public QDialog
{
    Q_OBJECT

public:
    DownloadDialog(Api* api, QWidget* parent);
    ~DownloadDialog() override;

public slots:
    // Opens the dialog empty, for links the user types or pastes.
    void addDownload();
    // Takes the links of a handed-over text; a text without links changes nothing
    // while none are collected.
    void addDownload(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_OkButton_clicked();
    void on_CloseButton_clicked();

private:
    // Appends the links of the links box to those collected; with `guessName` the
    // package name is guessed from the file names of this scan.
    void parseLinks(bool guessName);
    // The most frequent base name of the files, the first in sort order on a tie.
    QString guessPackageName(const QStringList& fileNames) const;
    void showDialog(const QStringList& links, const QString& packageName);
    // Sends the collected links as one package and forgets them.
    void sendPackage(bool silent);
    void forgetLinks();

    std::unique_ptr<Ui::DownloadDialogForm> form;
    Api* api;
    QStringList links;
    QString packageName;
    WindowDrag drag{this};
};
