#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class ChangePasswordDialog;

// Watches for the web-interface password dialog while it lives and answers each
// one that comes up with `answer`, which must close it; counts the dialogs and
// keeps the text each was seeded with.
class PasswordDialogAnswerer : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<void(ChangePasswordDialog&)>;

    explicit PasswordDialogAnswerer(Answer answer);

    int count() const { return seeded.size(); }
    // The text in the field when each dialog came up.
    QStringList seededTexts() const { return seeded; }
    // Whether every dialog masked its field.
    bool allMasked() const { return masked; }

    // Common answers.
    static void clickOk(ChangePasswordDialog& dialog);
    static void clickClose(ChangePasswordDialog& dialog);
    static void pressReturn(ChangePasswordDialog& dialog);
    static void pressEscape(ChangePasswordDialog& dialog);
    // Replaces the field's text the way a user does: select all, type.
    static void replaceText(ChangePasswordDialog& dialog, const QString& text);
    // Replaces the field's text, then answers with `then`.
    static Answer typed(const QString& text, void (*then)(ChangePasswordDialog&));

private:
    void look();

    Answer answer;
    QTimer poll;
    QStringList seeded;
    bool masked = true;
    ChangePasswordDialog* answering = nullptr;
};
