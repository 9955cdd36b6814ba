#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers every message box that opens while it lives with `button` (one
// without it, such as a box with OK alone, with its first button), keeping the
// title and the texts of each.
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton button);

    // Answers the boxes from now on with `button`.
    void setButton(QMessageBox::StandardButton button) { m_button = button; }
    // Runs `step` while each box is open, before it is answered.
    void setBeforeAnswer(std::function<void()> step) { m_beforeAnswer = std::move(step); }

    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }
    QStringList informativeTexts() const { return m_informativeTexts; }

private:
    QMessageBox::StandardButton m_button;
    QTimer m_poll;
    QStringList m_titles;
    QStringList m_texts;
    QStringList m_informativeTexts;
    std::function<void()> m_beforeAnswer;
};
