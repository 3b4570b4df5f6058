#include "clients/pc/xmpp/client_certificate_data_store.h"

#include "client_core/os/os.h"
#include "common/text_utils/zv_printf.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PcClient {
namespace Certificates {

namespace {

const unsigned STORE_PATH_SIZE = 1024;
// Accepted certificates decide which servers are trusted: owner only.
const mode_t STORE_FILE_MODE = 0600;

// The store file of the domain; false when the domain has none.
bool storePath(const std::string& domain, char* path)
{
    if (!isStorableDomain(domain))
        return false;
    std::string name = domain + ".pem";
    return ClientCore::Os::writePath(path, STORE_PATH_SIZE, name.c_str(),
                                     ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE);
}

// The certificates of the file up to its end or the first damage, in order; the caller frees
// them. False when the file does not open.
bool readStore(const char* path, std::vector<X509*>* out)
{
    BIO* file = BIO_new_file(path, "r");
    if (!file) {
        ERR_clear_error();
        return false;
    }
    while (X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr))
        out->push_back(certificate);
    // The end of the file and damage both end the reading with an error on the queue.
    ERR_clear_error();
    BIO_free(file);
    return true;
}

} // namespace

bool isStorableDomain(const std::string& domain)
{
    if (domain.empty() || domain[0] == '.')
        return false;
    for (char c : domain) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '-')
            return false;
    }
    return true;
}

unsigned ClientCertificateDataStore::enumerate(
    const std::string& domain, ClientCore::Certificate::CertificateDataStoreEnumerator* enumerator)
{
    char path[STORE_PATH_SIZE];
    std::vector<X509*> certificates;
    if (!storePath(domain, path) || !readStore(path, &certificates))
        return 0;
    for (X509* certificate : certificates) {
        if (enumerator)
            enumerator->certificate(certificate);
        X509_free(certificate);
    }
    return unsigned(certificates.size());
}

void ClientCertificateDataStore::saveCertificate(X509* certificate, const std::string& domain)
{
    char path[STORE_PATH_SIZE];
    if (!storePath(domain, path)) {
        zv_printf("File is not good ");
        return;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, STORE_FILE_MODE);
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "a+");
    if (!stream) {
        if (fd >= 0)
            close(fd);
        zv_printf("File is not good ");
        return;
    }
    BIO* file = BIO_new_fp(stream, BIO_CLOSE);
    if (!file) {
        fclose(stream);
        zv_printf("File is not good ");
        return;
    }
    if (!PEM_write_bio_X509(file, certificate) || BIO_flush(file) != 1) {
        ERR_clear_error();
        zv_printf("Certificate could not be written to file. \n");
    }
    BIO_free(file);
}

void ClientCertificateDataStore::removeCertificate(X509* certificate, const std::string& domain)
{
    char path[STORE_PATH_SIZE];
    std::vector<X509*> stored;
    if (!storePath(domain, path) || !readStore(path, &stored))
        return;
    std::vector<X509*> kept;
    for (X509* candidate : stored) {
        if (X509_cmp(certificate, candidate) != 0)
            kept.push_back(candidate);
        else
            X509_free(candidate);
    }

    // The new store is written beside the old one and renamed over it once complete.
    std::string temporary = std::string(path) + ".XXXXXX";
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "w");
    BIO* file = stream ? BIO_new_fp(stream, BIO_NOCLOSE) : nullptr;
    bool complete = file != nullptr;
    for (X509* candidate : kept) {
        if (file && !PEM_write_bio_X509(file, candidate)) {
            ERR_clear_error();
            zv_printf("Certificate could not be written to file \n");
            complete = false;
        }
        X509_free(candidate);
    }
    if (file) {
        complete = BIO_flush(file) == 1 && complete;
        BIO_free(file);
    }
    if (stream) {
        complete = fflush(stream) == 0 && fsync(fileno(stream)) == 0 && complete;
        complete = fclose(stream) == 0 && complete;
    } else if (fd >= 0) {
        close(fd);
    }
    if (fd < 0) {
        zv_printf("File is not good ");
        return;
    }
    if (!complete || rename(temporary.c_str(), path) != 0)
        unlink(temporary.c_str());
}

} // namespace Certificates
} // namespace PcClient
