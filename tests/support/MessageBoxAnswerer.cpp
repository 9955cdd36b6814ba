#include "MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton button)
    : m_button(button)
{
    connect(&m_poll, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        m_titles << box->windowTitle();
        m_texts << box->text();
        m_informativeTexts << box->informativeText();
        // The step may wait in an event loop of its own, where this box must
        // not be taken for a new one.
        if (m_beforeAnswer) {
            m_poll.stop();
            m_beforeAnswer();
            m_poll.start();
        }
        // A box without that button is closed with the one it has.
        QAbstractButton* button = box->button(m_button);
        if (!button)
            button = box->buttons().value(0);
        button->click();
    });
    m_poll.start(20);
}
