// The captcha cycle: which hosters need captchas, the poll, and the dialog that answers one.

#include "TaskListModelHandler.h"

#include "app/LogStream.h"
#include "engine/Api.h"
#include "ui/CaptchaDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

namespace {

constexpr int captchaPollInterval = 1000;

// Whether "captcha" appears, in any letter case, on a line of the file that is no
// comment; a comment line has "#" as its very first character.
bool usesCaptcha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line)) {
        if (!line.startsWith(QLatin1Char('#'))
            && line.contains(QLatin1String("captcha"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

void TaskListModelHandler::fillCaptchaPlugins()
{
    // The engine's hoster plug-ins, below the program's own folder (the working directory).
    const QDir folder(QStringLiteral("./pyload-dist/module/plugins/hoster/"));
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (name.startsWith(QLatin1Char('_')) || name == QLatin1String("BasePlugin.py"))
            continue;
        if (usesCaptcha(file.filePath()))
            captchaPlugins.append(name.left(name.size() - 3));
    }
}

void TaskListModelHandler::checkForCaptcha()
{
    pollCaptcha();
    QTimer::singleShot(captchaPollInterval, this, &TaskListModelHandler::checkForCaptcha);
}

void TaskListModelHandler::pollCaptcha()
{
    if (!api->isCaptchaWaiting())
        return;
    const QVariant reply = api->getCaptchaTask();
    if (!reply.isValid()) {
        qWarning("could not get captcha task");
        return;
    }
    const QVariantMap task = reply.toMap();
    bool isNumber = false;
    const int taskId = task.value(QStringLiteral("tid"), -1).toInt(&isNumber);
    const QByteArray image = task.value(QStringLiteral("data")).toByteArray();
    if (!isNumber || taskId < 0 || image.isEmpty()) {
        LogStream(QtWarningMsg) << "captcha parse error" << isNumber << taskId;
        return;
    }
    if (handledCaptchaIds.contains(taskId))
        return;
    // Marked before anything else happens, so that no later poll takes it up again.
    handledCaptchaIds.append(taskId);
    if (captchaHandling)
        emit newCaptchaRequest(taskId, QByteArray::fromBase64(image));
    else
        api->stopDownloads({taskId}); // the engine stops the link that waits on this task
}

void TaskListModelHandler::showCaptcha(int taskId, QByteArray data)
{
    if (taskId < 0 || data.isEmpty()) {
        LogStream(QtWarningMsg) << "invalid captcha data:" << taskId << data;
        return;
    }
    CaptchaDialog dialog(taskId, data);
    dialog.setModal(true);
    QApplication::alert(mainWindow, 0);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int answeredId = dialog.getTaskId();
    if (api->setCaptchaResult(answeredId, dialog.getCaptchaText()))
        handledCaptchaIds.removeAll(answeredId);
    else
        LogStream(QtWarningMsg) << "captcha recognition failed for:" << answeredId;
}

void TaskListModelHandler::newCaptchaTaskHandlingStatus(bool status)
{
    captchaHandling = status;
}
