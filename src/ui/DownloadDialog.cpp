#include "DownloadDialog.h"

#include "ImageButtonStyle.h"
#include "LinkScanner.h"
#include "app/LogStream.h"
#include "engine/Api.h"
#include "manager/PackageName.h"
#include "ui_DownloadDialog.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace {

const QString silentPrefix = QStringLiteral("_silentlink_");

// Longer links, and file names, are not taken.
constexpr int maxLinkLength = 256;

QString nothingAddedReason()
{
    return DownloadDialog::tr("Nothing added: links longer than 256 characters are not accepted.");
}

QString leftOutReason(qsizetype count)
{
    if (count == 1)
        return DownloadDialog::tr("1 link left out: links longer than 256 characters are not accepted.");
    return DownloadDialog::tr("%1 links left out: links longer than 256 characters are not accepted.")
        .arg(count);
}

// What the links box would show of a text: one whose first line looks like
// markup is taken as rich text, and only its rendering counts.
QString plainRendering(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Characters that would hide or reorder what a name shows (line breaks, escapes,
// right-to-left overrides and their kin) have no place in it.
QString withoutControlsAndFormats(const QString& name)
{
    QString result;
    result.reserve(name.size());
    for (const uint codePoint : name.toUcs4()) {
        const QChar::Category category = QChar::category(char32_t(codePoint));
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            result.append(QChar::fromUcs4(char32_t(codePoint)));
    }
    return result;
}

// A file name reduced to its base name: the last path component up to its first
// ".", percent-decoded.
QString baseNameOf(const QString& fileName)
{
    const int separator = qMax(fileName.lastIndexOf(QLatin1Char('/')),
                               fileName.lastIndexOf(QLatin1Char('\\')));
    const QString component = fileName.mid(separator + 1);
    const QString encoded = component.left(component.indexOf(QLatin1Char('.')));
    return withoutControlsAndFormats(QUrl::fromPercentEncoding(encoded.toUtf8()));
}

QString scrollBarArrowStyle(const char* subControl, const char* imageBase)
{
    return QStringLiteral("QScrollBar::%1:vertical{image: url(:/%2_normal.png);}\n"
                          "QScrollBar::%1:vertical:hover{image: url(:/%2_hover.png);}\n"
                          "QScrollBar::%1:vertical:pressed{image: url(:/%2_click.png);}\n")
        .arg(QLatin1String(subControl), QLatin1String(imageBase));
}

QString scrollBarStyle()
{
    return QStringLiteral("QScrollBar:vertical{width: 15px; background: rgb(239,239,239); border: none; "
                          "margin: 15px 0px 15px 0px;}\n"
                          "QScrollBar::handle:vertical{background: rgb(107, 107, 107); border-radius: 5px;}\n"
                          "QScrollBar::handle:vertical:pressed{background: rgb(82,82,82);}\n"
                          "QScrollBar::sub-line:vertical, QScrollBar::add-line:vertical{height: 15px; "
                          "background: rgb(239,239,239); border: none; subcontrol-origin: margin;}\n"
                          "QScrollBar::sub-line:vertical{subcontrol-position: top;}\n"
                          "QScrollBar::add-line:vertical{subcontrol-position: bottom;}\n"
                          "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical, "
                          "QScrollBar::sub-page:vertical, QScrollBar::add-page:vertical{background: none;}\n")
           + scrollBarArrowStyle("sub-line", "scrollbar_nav_up")
           + scrollBarArrowStyle("add-line", "scrollbar_nav_dn");
}

} // namespace

DownloadDialog::DownloadDialog(Api* api, QWidget* parent)
    : QDialog(parent)
    , form(std::make_unique<Ui::DownloadDialogForm>())
    , api(api)
{
    form->setupUi(this);
    form->OkButton->setStyleSheet(imageButtonStyle(QStringLiteral("button_ok"), true));
    form->CloseButton->setStyleSheet(imageButtonStyle(QStringLiteral("close"), true));
    setWindowTitle(tr("Add Package"));
    // A window of its own above the others that leaves the mouse alone, so that
    // the rest of the program and the desktop take their clicks while it is open.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    form->linkTextEdit->verticalScrollBar()->setStyleSheet(scrollBarStyle());
    connect(form->linkTextEdit, &LinksTextEdit::enterPressed, this, &DownloadDialog::on_OkButton_clicked);
}

DownloadDialog::~DownloadDialog() = default;

void DownloadDialog::addDownload()
{
    setWindowTitle(tr("Add Package"));
    forgetLinks();
    showDialog(QStringList(), QString());
}

void DownloadDialog::addDownload(const QString& text)
{
    if (text.startsWith(silentPrefix))
        addSilently(text.mid(silentPrefix.size()));
    else
        addCapturedText(text);
}

void DownloadDialog::addCapturedText(const QString& text)
{
    const Scan scan = parseLinks(plainRendering(text));
    // A text without links leaves the open dialog as the user left it.
    if (scan.links.isEmpty() && isVisible()) {
        showTooLong(scan.tooLong, true);
        return;
    }
    setWindowTitle(tr("Add Captured Links"));
    // The new links add to what the open dialog shows now, the user's edits included.
    if (isVisible())
        links = parseLinks(form->linkTextEdit->toPlainText()).links;
    links += scan.links;
    if (!links.isEmpty())
        showDialog(links, packageNameRule(guessPackageName(scan.fileNames)));
    showTooLong(scan.tooLong, !links.isEmpty());
}

// Sent on its own: the links the dialog shows wait for the user's OK.
void DownloadDialog::addSilently(const QString& text)
{
    const Scan scan = parseLinks(plainRendering(text));
    if (!scan.links.isEmpty())
        sendPackage(packageNameRule(guessPackageName(scan.fileNames)), scan.links, true);
    showTooLong(scan.tooLong, !scan.links.isEmpty());
}

void DownloadDialog::on_OkButton_clicked()
{
    const Scan scan = parseLinks(form->linkTextEdit->toPlainText());
    if (scan.links.isEmpty()) {
        qCritical("No links in input.");
        showReason(scan.tooLong.isEmpty() ? tr("Nothing added: no link found in the box.")
                                          : nothingAddedReason());
        return;
    }
    const QString typedName = form->packageNameLineEdit->text().trimmed();
    const QString name = packageNameRule(typedName.isEmpty() ? guessPackageName(scan.fileNames) : typedName);
    // Closed before the engine is asked, so that a text handed over while it
    // answers opens the dialog anew with links of its own.
    forgetLinks();
    hide();
    sendPackage(name, scan.links, false);
    showTooLong(scan.tooLong, true);
}

void DownloadDialog::on_CloseButton_clicked()
{
    forgetLinks();
    hide();
}

DownloadDialog::Scan DownloadDialog::parseLinks(const QString& plainText) const
{
    Scan scan;
    for (const FoundLink& found : scanLinks(plainText)) {
        if (found.fileName.size() <= maxLinkLength)
            scan.fileNames << found.fileName;
        if (found.link.size() <= maxLinkLength) {
            scan.links << found.link;
        } else {
            LogStream(QtWarningMsg) << "Invalid link size: " << found.link.size() << "for: " << found.link;
            scan.tooLong << found.link;
        }
    }
    return scan;
}

// An empty result stands for the default name, which the package-name rule gives.
QString DownloadDialog::guessPackageName(const QStringList& fileNames) const
{
    if (fileNames.isEmpty()) {
        qWarning("No filenames found.");
        return QString();
    }
    QStringList baseNames;
    for (const QString& fileName : fileNames)
        baseNames << baseNameOf(fileName);
    std::sort(baseNames.begin(), baseNames.end());
    // Equal names stand together once sorted; the first of the longest run wins,
    // and empty base names never do.
    QString best;
    qsizetype bestCount = 0;
    for (auto run = baseNames.cbegin(); run != baseNames.cend();) {
        const auto runEnd = std::find_if(run, baseNames.cend(),
                                         [&](const QString& name) { return name != *run; });
        if (!run->isEmpty() && runEnd - run > bestCount) {
            best = *run;
            bestCount = runEnd - run;
        }
        run = runEnd;
    }
    return best;
}

void DownloadDialog::showDialog(const QStringList& collected, const QString& name)
{
    links = collected;
    showLinks(collected, name);
}

void DownloadDialog::showLinks(const QStringList& shown, const QString& name)
{
    form->messageLabel->clear();
    form->linkTextEdit->clear();
    form->packageNameLineEdit->clear();
    if (!shown.isEmpty()) {
        form->linkTextEdit->setPlainText(shown.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        form->packageNameLineEdit->setText(name);
    }
    const bool placed = placeOnScreen();
    show();
    // Not a place the user chose: the next opening is placed anew.
    if (placed)
        setAttribute(Qt::WA_Moved, false);
    activateWindow();
    raise();
}

// Links that are too long are never lost without a word. A dialog that is not
// open shows them, with the reason; an open one keeps what the user sees and
// only says how many were left out. `othersTaken`: other links of the same text
// were sent or are shown.
void DownloadDialog::showTooLong(const QStringList& tooLong, bool othersTaken)
{
    if (tooLong.isEmpty())
        return;
    const bool othersShown = othersTaken || isVisible();
    if (!isVisible()) {
        setWindowTitle(tr("Add Captured Links"));
        showLinks(tooLong, QString());
    }
    showReason(othersShown ? leftOutReason(tooLong.size()) : nothingAddedReason());
}

void DownloadDialog::showReason(const QString& reason)
{
    form->messageLabel->setText(reason);
}

// Qt centres a dialog on its parent window, which is of no use while that
// window is hidden or minimised (it may never have been on the screen): the
// dialog then opens in the middle of the screen the user works on. Once the user
// has moved it, it opens where they left it. True when it was placed here.
bool DownloadDialog::placeOnScreen()
{
    const QWidget* mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
    if (isVisible() || testAttribute(Qt::WA_Moved) || !mainWindow
        || (mainWindow->isVisible() && !mainWindow->isMinimized()))
        return false;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect placed = geometry();
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
    return true;
}

void DownloadDialog::sendPackage(const QString& name, const QStringList& sent, bool silent)
{
    const int packageId = api->addPackage(name, sent, silent);
    LogStream(QtCriticalMsg) << "Package id: " << packageId;
    // A package sent with the dialog has the engine's notification.
    if (silent && packageId <= 0)
        emit linksNotAdded(sent);
}

void DownloadDialog::forgetLinks()
{
    links.clear();
}
void DownloadDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        forgetLinks();
        hide();
    }
    // The plain widget handling: no default button for Return.
    QWidget::keyPressEvent(event);
}

void DownloadDialog::mousePressEvent(QMouseEvent* event)
{
    drag.press(event);
}

void DownloadDialog::mouseMoveEvent(QMouseEvent* event)
{
    drag.move(event);
}

void DownloadDialog::mouseReleaseEvent(QMouseEvent* event)
{
    drag.release(event);
}
