#pragma once

#include <QLineEdit>

// A rounded line edit that shows a grey prompt text while it is empty and
// does not have the keyboard focus.
class CustomLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CustomLineEdit(QWidget* parent);

    static QString promptText();
    // Puts the prompt text in, in the grey look.
    void showPrompt();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setTextColour(const char* colour);
};
