// What it costs to take the links out of a text of 1 MiB, as a drop, the
// clipboard, another start or initial_links.txt may hand one over: the bare
// extraction, and the add-links dialog's whole handling of the text (the length
// limit, the name guess, and the dialog filled with what it found).
#include "TestEnvironment.h"

#include "engine/Api.h"
#include "ui/DownloadDialog.h"
#include "ui/LinkScanner.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

constexpr int textSize = 1 << 20;

QString manyLinks()
{
    QString text;
    for (int link = 0; text.size() < textSize; ++link)
        text += QStringLiteral("see http://h%1.example/file%1.zip, ").arg(link);
    return text;
}

QString mixed()
{
    QRandomGenerator random(10);
    const QString alphabet = QStringLiteral("aZ9.-_/:?#()[]\"' \n");
    QString text(textSize, u' ');
    for (QChar& character : text)
        character = alphabet.at(random.bounded(alphabet.size()));
    return text;
}

} // namespace

class LinkExtractionBenchmark : public QObject
{
    Q_OBJECT

private slots:
    void extraction_data();
    void extraction();
    void dialog_data();
    void dialog();
};

void LinkExtractionBenchmark::extraction_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("letters only") << QString(textSize, u'a');
    QTest::newRow("digits and dots") << QStringLiteral("1.").repeated(textSize / 2);
    QTest::newRow("letters, digits, dots and dashes") << QStringLiteral("ab1.c-2d.").repeated(textSize / 9);
    QTest::newRow("host after a scheme") << QStringLiteral("http://") + QStringLiteral("a.").repeated(textSize / 2);
    QTest::newRow("many links") << manyLinks();
    QTest::newRow("mixed") << mixed();
}

void LinkExtractionBenchmark::extraction()
{
    QFETCH(QString, text);
    QBENCHMARK {
        scanLinks(text);
    }
}

void LinkExtractionBenchmark::dialog_data()
{
    extraction_data();
}

void LinkExtractionBenchmark::dialog()
{
    QFETCH(QString, text);
    Api api;
    QBENCHMARK {
        DownloadDialog dialog(&api, nullptr);
        dialog.addCapturedText(text);
    }
}

VF_TEST_MAIN(LinkExtractionBenchmark)
#include "LinkExtractionBenchmark.moc"
