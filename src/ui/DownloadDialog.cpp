#include "DownloadDialog.h"

#include "ImageButtonStyle.h"
#include "app/LogStream.h"
#include "engine/Api.h"
#include "manager/PackageName.h"
#include "ui_DownloadDialog.h"

#include <QKeyEvent>
#include <QRegExp>
#include <QScrollBar>

#include <algorithm>

namespace {

const QString silentPrefix = QStringLiteral("_silentlink_");

// Longer links, and file names, are not taken.
constexpr int maxLinkLength = 256;

// In QRegExp's syntax "." also matches a line break, so a text without a scheme
// yields one link that runs to the end of the text. Capture 3 of the expression
// with a scheme is the port, path and query of the link.
const QString schemeTest = QStringLiteral("^.*://.*");
const QString linkWithScheme = QStringLiteral(
    "(http|https|ftp)://[a-z0-9]+([-.]{1}[a-z0-9]+)*.[a-z]{2,5}((:[0-9]{1,5})?/\\S*)?");
const QString linkWithoutScheme = QStringLiteral("[a-zA-Z0-9-.]+.[a-zA-Z]{2,6}/.+");

// A file name reduced to its base name: the last path component up to its first ".".
QString baseNameOf(const QString& fileName)
{
    const int separator = qMax(fileName.lastIndexOf(QLatin1Char('/')),
                               fileName.lastIndexOf(QLatin1Char('\\')));
    const QString component = fileName.mid(separator + 1);
    return component.left(component.indexOf(QLatin1Char('.')));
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
    setWindowFlags(Qt::Popup);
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
    const bool silent = text.startsWith(silentPrefix);
    setWindowTitle(tr("Add Captured Links"));
    // Taken as rich text when its first line looks like markup; only the plain
    // rendering is scanned.
    form->linkTextEdit->setText(silent ? text.mid(silentPrefix.size()) : text);
    parseLinks(true);
    if (links.isEmpty())
        return;
    if (silent)
        sendPackage(true);
    else
        showDialog(links, packageName);
}

void DownloadDialog::on_OkButton_clicked()
{
    packageName = form->packageNameLineEdit->text().trimmed();
    // Links collected from handed-over texts are sent as they were found; the
    // links box is read only when there are none.
    if (links.isEmpty())
        parseLinks(packageName.isEmpty());
    if (links.isEmpty())
        qCritical("No links in input.");
    else
        sendPackage(false);
    hide();
}

void DownloadDialog::on_CloseButton_clicked()
{
    forgetLinks();
    hide();
}

void DownloadDialog::parseLinks(bool guessName)
{
    const QString text = form->linkTextEdit->toPlainText();
    const bool withScheme = QRegExp(schemeTest, Qt::CaseInsensitive).exactMatch(text);
    QRegExp expression(withScheme ? linkWithScheme : linkWithoutScheme, Qt::CaseSensitive);
    QStringList fileNames;
    int position = 0;
    while ((position = expression.indexIn(text, position)) != -1) {
        const QString fileName = expression.cap(3);
        if (fileName.size() <= maxLinkLength)
            fileNames << fileName;
        const QString link = withScheme ? expression.cap(0) : QLatin1String("http://") + expression.cap(0);
        if (link.size() <= maxLinkLength)
            links << link;
        else
            LogStream(QtWarningMsg) << "Invalid link size: " << link.size() << "for: " << link;
        position += expression.matchedLength();
    }
    if (guessName && !links.isEmpty())
        packageName = packageNameRule(guessPackageName(fileNames));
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
    // Empty base names never win: the best starts out empty and equal names are skipped.
    QString best;
    int bestCount = 0;
    for (const QString& name : std::as_const(baseNames)) {
        if (name == best)
            continue;
        const int count = int(baseNames.count(name));
        if (count > bestCount) {
            best = name;
            bestCount = count;
        }
    }
    return best;
}

void DownloadDialog::showDialog(const QStringList& collected, const QString& name)
{
    form->linkTextEdit->clear();
    form->packageNameLineEdit->clear();
    packageName = name;
    links = collected;
    if (!links.isEmpty()) {
        form->linkTextEdit->setPlainText(links.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        form->packageNameLineEdit->setText(packageName);
    }
    show();
    activateWindow();
    raise();
}

void DownloadDialog::sendPackage(bool silent)
{
    packageName = packageNameRule(packageName);
    // Copies: a text handed over while the engine is asked appends to the members,
    // and what it appends is forgotten with the rest.
    const QString name = packageName;
    const QStringList sent = links;
    const int packageId = api->addPackage(name, sent, silent);
    LogStream(QtCriticalMsg) << "Package id: " << packageId;
    links.clear();
}

void DownloadDialog::forgetLinks()
{
    packageName.clear();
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
