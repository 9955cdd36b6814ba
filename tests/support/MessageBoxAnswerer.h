#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers every message box that opens while it lives with `button`, keeping the
// title and the text of each.
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton button);

    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }

private:
    QMessageBox::StandardButton m_button;
    QTimer m_poll;
    QStringList m_titles;
    QStringList m_texts;
};
