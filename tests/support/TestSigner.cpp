/*
 * Makes a key and an X.509 certificate with OpenSSL and signs content with them. The constructor
 * fills in the certificate step by step and signs it last, with the issuer's key or its own.
 * sign() then appends a detached CMS signature and a trailer that tells a reader, starting from
 * the end, how long that signature is.
 */
#include "TestSigner.h"

#include <QFile>
#include <QtEndian>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// The release function is part of the type, so these pointers carry no extra state. It must return
// void, which BIO_free_all does and BIO_free does not.
template <typename T, void (*release)(T*)>
struct Release
{
    void operator()(T* object) const { release(object); }
};
using Bio = std::unique_ptr<BIO, Release<BIO, BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, Release<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Release<X509, X509_free>>;
using Signature = std::unique_ptr<CMS_ContentInfo, Release<CMS_ContentInfo, CMS_ContentInfo_free>>;

// The data belongs to the BIO, so it is copied to outlive it.
QByteArray bytesOf(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// The context names issuer and subject for extension values that refer to them. X509_add_ext()
// stores a copy, hence the free afterwards.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

} // namespace

struct TestSigner::Keys
{
    Key key;
    Certificate certificate;
};

TestSigner::TestSigner(const QString& commonName, const TestSigner* issuer, Kind kind)
    : keys(std::make_unique<Keys>())
{
    // Shared by the signers of a process, so that two certificates of one issuer differ in their
    // serial number.
    static long serial = 1;
    keys->key.reset(EVP_EC_gen("P-256"));
    keys->certificate.reset(X509_new());
    X509* certificate = keys->certificate.get();
    X509* issuerCertificate = issuer ? issuer->keys->certificate.get() : certificate;
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // Valid from an hour ago, which leaves room for small clock differences, until seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
    X509_set_pubkey(certificate, keys->key.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Vesperfly test publisher"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.toUtf8().constData()), -1,
                               -1, 0);
    // Has to follow the subject entries: a self-signed certificate copies its own subject here,
    // which would still be empty earlier.
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));
    switch (kind) {
    case Kind::Plain:
        break;
    case Kind::Authority:
        addExtension(certificate, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,digitalSignature");
        break;
    case Kind::CodeSigning:
        addExtension(certificate, issuerCertificate, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, issuerCertificate, NID_key_usage, "critical,digitalSignature");
        addExtension(certificate, issuerCertificate, NID_ext_key_usage, "codeSigning");
        break;
    }
    // The signature covers the fields and extensions above, so a change after this line would make
    // it invalid.
    X509_sign(certificate, issuer ? issuer->keys->key.get() : keys->key.get(), EVP_sha256());
}

TestSigner::~TestSigner() = default;

QByteArray TestSigner::certificatePem() const
{
    const Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), keys->certificate.get());
    return bytesOf(bio.get());
}

bool TestSigner::writeCertificate(const QString& path) const
{
    QFile file(path);
    const QByteArray pem = certificatePem();
    return file.open(QIODevice::WriteOnly) && file.write(pem) == pem.size();
}

QByteArray TestSigner::sign(const QByteArray& content) const
{
    const Bio in(BIO_new_mem_buf(content.constData(), int(content.size())));
    // CMS_DETACHED keeps the content out of the signature, and CMS_BINARY keeps its line endings
    // from being converted before it is hashed.
    const Signature signature(
        CMS_sign(keys->certificate.get(), keys->key.get(), nullptr, in.get(), CMS_DETACHED | CMS_BINARY));
    const Bio out(BIO_new(BIO_s_mem()));
    if (!signature || i2d_CMS_bio(out.get(), signature.get()) != 1)
        return QByteArray();
    const QByteArray der = bytesOf(out.get());
    return content + der + trailer(der.size());
}

// A signature of 1200 bytes (0x4B0) gives the bytes 00 00 04 B0, then "VFSG".
QByteArray TestSigner::trailer(qsizetype signatureSize)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(signatureSize), bytes.data());
    return bytes + "VFSG";
}
