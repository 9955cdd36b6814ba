#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>

class CaptchaDialog;

// Watches for captcha dialogs while it lives and answers each one that comes up.
// The answer may hold a dialog open: it returns false to be asked again a moment
// later, true once it has closed the dialog. Counts the dialogs and keeps the task
// id and image size that each came up with.
class CaptchaDialogAnswerer : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<bool(CaptchaDialog&)>;

    explicit CaptchaDialogAnswerer(Answer answer);

    int count() const { return int(shown.size()); }
    QList<int> taskIds() const { return ids; }
    QList<QSize> imageSizes() const { return sizes; }

    // Common answers.
    static bool clickOk(CaptchaDialog& dialog);
    static bool clickClose(CaptchaDialog& dialog);
    static bool pressReturn(CaptchaDialog& dialog);
    static bool pressEscape(CaptchaDialog& dialog);
    // Types `text` into the field the way a user does, then answers with `then`.
    static Answer typed(const QString& text, bool (*then)(CaptchaDialog&));
    // Types the word that the engine's captcha of the dialog's task shows.
    static Answer typedEngineWord(bool (*then)(CaptchaDialog&));

private:
    void look();

    Answer answer;
    QTimer poll;
    QList<QPointer<CaptchaDialog>> shown;
    QList<QPointer<CaptchaDialog>> answered;
    QList<int> ids;
    QList<QSize> sizes;
};
