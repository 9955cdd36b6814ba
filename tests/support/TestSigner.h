#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A signing identity made for a test: a new key and a certificate for it, and
// files signed with them the way the program's installers are signed (content,
// detached CMS signature in DER, its length as four bytes big-endian, "VFSG").
class TestSigner
{
public:
    enum class Kind {
        Plain,       // no extensions
        Authority,   // may issue certificates
        CodeSigning, // meant for code signing only
    };

    // A certificate for the common name `commonName`, issued by `issuer`, or
    // self-signed when there is none.
    explicit TestSigner(const QString& commonName, const TestSigner* issuer = nullptr,
                        Kind kind = Kind::Plain);
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    QByteArray certificatePem() const;
    bool writeCertificate(const QString& path) const;
    // `content` with the signature of this identity behind it.
    QByteArray sign(const QByteArray& content) const;

    // The trailer of a signed file.
    static QByteArray trailer(qsizetype signatureSize);

private:
    struct Keys;
    std::unique_ptr<Keys> keys;
};
