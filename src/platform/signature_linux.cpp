/*
 * Decides whether a file carries a signature by the holder of a given certificate. A signed file
 * is its content, then a DER-encoded CMS signature of that content, then the signature's length as
 * four big-endian bytes, then the magic text. The certificate is loaded and the file mapped first;
 * the end of the file is then taken apart backwards, and OpenSSL checks the signature against a
 * store holding just that certificate. Whatever fails on the way, from a missing certificate to a
 * malformed trailer, gives plain false.
 */
#include "platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <memory>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace platform {

namespace {

template <typename T, void (*release)(T*)>
struct Release
{
    void operator()(T* object) const { release(object); }
};
using Bio = std::unique_ptr<BIO, Release<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Release<X509, X509_free>>;
using TrustStore = std::unique_ptr<X509_STORE, Release<X509_STORE, X509_STORE_free>>;
using Signature = std::unique_ptr<CMS_ContentInfo, Release<CMS_ContentInfo, CMS_ContentInfo_free>>;

constexpr char Magic[] = "VFSG";
// Without the terminating null: 5 - 1 = 4 bytes, which makes the trailer 8.
constexpr qint64 MagicSize = sizeof Magic - 1;
constexpr qint64 TrailerSize = 4 + MagicSize;

// The BIO reads the caller's bytes in place, so they must outlive it, and the size must fit an
// int.
Bio memoryBio(const uchar* data, qint64 size)
{
    return Bio(BIO_new_mem_buf(data, int(size)));
}

Certificate readCertificate(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray pem = file.readAll();
    const Bio bio = memoryBio(reinterpret_cast<const uchar*>(pem.constData()), pem.size());
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The publisher's certificate is the only certificate trusted, whether it is
// self-signed or issued by someone else, and whatever uses it names.
TrustStore trustOnly(X509* publisher)
{
    TrustStore store(X509_STORE_new());
    if (!store || X509_STORE_add_cert(store.get(), publisher) != 1
        || X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN) != 1
        || X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) != 1)
        return nullptr;
    return store;
}

// Call only after CMS_verify succeeded, which is what settles the signers' certificates. A
// certificate issued by the publisher can also chain to the trusted one, so the subject names must
// match too; no signers at all counts as false.
bool signersAre(CMS_ContentInfo* signature, X509* publisher)
{
    STACK_OF(X509)* signers = CMS_get0_signers(signature);
    bool same = signers && sk_X509_num(signers) > 0;
    for (int i = 0; same && i < sk_X509_num(signers); ++i)
        same = X509_NAME_cmp(X509_get_subject_name(sk_X509_value(signers, i)),
                             X509_get_subject_name(publisher))
               == 0;
    // Frees the list alone; the certificates in it still belong to the signature.
    sk_X509_free(signers);
    return same;
}

// `file` is the whole signed file.
bool verify(const uchar* file, qint64 size, X509* publisher)
{
    // The size is tested first, as a shorter file would put the reads before its start.
    if (size < TrailerSize || memcmp(file + size - MagicSize, Magic, MagicSize) != 0)
        return false;
    const qint64 signatureSize = qFromBigEndian<quint32>(file + size - TrailerSize);
    if (signatureSize == 0 || signatureSize > size - TrailerSize)
        return false;
    // A file of 1000 bytes with a signature of 200 has 1000 - 8 - 200 = 792 bytes of content; the
    // signature starts at 792, its length at 992 and the magic at 996.
    const qint64 contentSize = size - TrailerSize - signatureSize;
    const Bio der = memoryBio(file + contentSize, signatureSize);
    const Bio content = memoryBio(file, contentSize);
    const TrustStore store = trustOnly(publisher);
    if (!der || !content || !store)
        return false;
    const Signature signature(d2i_CMS_bio(der.get(), nullptr));
    // CMS_BINARY keeps OpenSSL from translating line ends, which would change the bytes that were
    // signed.
    return signature
           && CMS_verify(signature.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) == 1
           && signersAre(signature.get(), publisher);
}

bool verifyFile(const QString& path, const QString& certificatePath)
{
    const Certificate publisher = readCertificate(certificatePath);
    QFile file(path);
    // An empty file cannot be mapped, and a memory BIO takes its length as an int.
    if (!publisher || !file.open(QIODevice::ReadOnly) || file.size() == 0
        || file.size() > std::numeric_limits<int>::max())
        return false;
    // Mapped rather than read: an installer can be large.
    const uchar* bytes = file.map(0, file.size());
    // The mapping lasts as long as `file`, so the check finishes before it goes.
    return bytes && verify(bytes, file.size(), publisher.get());
}

} // namespace

bool isSignedByPublisher(const QString& path)
{
    return isSignedBy(path, QCoreApplication::applicationDirPath() + QLatin1String("/publisher.pem"));
}

bool isSignedBy(const QString& path, const QString& certificatePath)
{
    const bool signedByPublisher = verifyFile(path, certificatePath);
    // Failures leave their reasons on this thread's OpenSSL error queue, which
    // the network library's TLS shares.
    ERR_clear_error();
    return signedByPublisher;
}

} // namespace platform
