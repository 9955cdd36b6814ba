/*
 * Picks a random word and paints it letter by letter over random lines; nothing is kept between
 * calls, and one word can give different pictures.
 */
#include "CaptchaImage.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

QString CaptchaImage::randomWord()
{
    // The letters i, j, l and o are left out.
    static const QString letters = QStringLiteral("abcdefghkmnpqrstuvwxyz");
    QRandomGenerator* random = QRandomGenerator::global();
    QString word;
    // bounded(2) gives 0 or 1, so a word has five or six letters.
    const int length = 5 + random->bounded(2);
    for (int i = 0; i < length; ++i)
        word += letters.at(random->bounded(int(letters.size())));
    return word;
}

QByteArray CaptchaImage::png(const QString& word)
{
    QRandomGenerator* random = QRandomGenerator::global();
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(QColor(236, 240, 232));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    for (int i = 0; i < 8; ++i) {
        painter.setPen(QPen(QColor::fromHsv(random->bounded(360), 90, 170), 1 + random->bounded(2)));
        painter.drawLine(random->bounded(Width), random->bounded(Height), random->bounded(Width),
                         random->bounded(Height));
    }

    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    // Six letters share 200 - 30 = 170 pixels and stand about 28 apart. The qMax keeps an empty
    // word from dividing by zero.
    const qreal step = qreal(Width - 30) / qMax<qsizetype>(word.size(), 1);
    for (int i = 0; i < word.size(); ++i) {
        // Each letter is shifted and turned on its own; without the restore, the shifts would add
        // up across the word.
        painter.save();
        painter.translate(18 + i * step, 46 + random->bounded(10) - 5);
        painter.rotate(random->bounded(40) - 20);
        painter.setPen(QColor::fromHsv(random->bounded(360), 200, 90));
        painter.drawText(0, 0, word.mid(i, 1));
        painter.restore();
    }
    painter.end();

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}
