#pragma once

#include <QTextEdit>

// The links box of the add-links dialog: Return or Enter sends the links like
// the OK button does, Shift+Return breaks the line.
class LinksTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit LinksTextEdit(QWidget* parent);
    ~LinksTextEdit() override;

signals:
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
