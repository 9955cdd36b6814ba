/*
 * Checks that Return and Enter in a LinksTextEdit emit enterPressed and leave the text alone,
 * while Shift with either key breaks the line and emits nothing.
 */
#include "ui/LinksTextEdit.h"
#include "TestEnvironment.h"

#include <QSignalSpy>

class LinksTextEditTest : public QObject
{
    Q_OBJECT

private slots:
    void enterSendsShiftEnterBreaksTheLine_data();
    void enterSendsShiftEnterBreaksTheLine();
};

void LinksTextEditTest::enterSendsShiftEnterBreaksTheLine_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("text");

    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1 << "a";
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1 << "a";
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 0 << "a\n";
    // Both modifiers are set, as on a real keypad, so Shift has to be recognised even when it is
    // not the only flag.
    QTest::newRow("Shift+Enter") << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier) << 0
                                 << "a\n";
    QTest::newRow("another key") << int(Qt::Key_B) << int(Qt::NoModifier) << 0 << "ab";
}

void LinksTextEditTest::enterSendsShiftEnterBreaksTheLine()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, sent);
    QFETCH(QString, text);

    LinksTextEdit box(nullptr);
    QSignalSpy enterPressed(&box, &LinksTextEdit::enterPressed);
    // Typing a letter first makes an unwanted change visible: Return must leave "a", Shift+Return
    // gives "a\n" and B gives "ab".
    QTest::keyClicks(&box, "a");
    QTest::keyClick(&box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(enterPressed.count(), sent);
    QCOMPARE(box.toPlainText(), text);
}

VF_TEST_MAIN(LinksTextEditTest)
#include "LinksTextEditTest.moc"
