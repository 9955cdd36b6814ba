#pragma once

#include <QByteArray>
#include <QString>

// The picture of a captcha task: a random word, drawn askew on a noisy ground.
class CaptchaImage
{
public:
    static const int Width = 200;
    static const int Height = 70;

    // A word of lower-case letters that are hard to mistake for one another.
    static QString randomWord();
    // The word drawn as a PNG of Width x Height pixels.
    static QByteArray png(const QString& word);
};
