// The desktop's store of accepted server certificates: one file "<domain>.pem" per server domain
// in the per-user caches folder, holding the certificates in PEM form in the order in which they
// were accepted.
//
// Only a plain host name (letters, digits, dots and hyphens, not starting with a dot) becomes a
// file name; any other domain has no store: nothing is read or written for it. Files are made
// readable by their owner only. File errors are printed, never returned; a damaged file is read
// up to the damage.
// No lock: every call comes from the UI thread.
#pragma once

#include "client_core/models/certificate_list.h"

#include <string>

namespace PcClient {
namespace Certificates {

class ClientCertificateDataStore : public ClientCore::Certificate::CertificateDataStore
{
public:
    void saveCertificate(X509* certificate, const std::string& domain) override;
    unsigned
    enumerate(const std::string& domain,
              ClientCore::Certificate::CertificateDataStoreEnumerator* enumerator) override;
    // The kept certificates are written to a new file beside the store, which then replaces it:
    // a failed write leaves the store as it was.
    void removeCertificate(X509* certificate, const std::string& domain) override;
};

// True when domain may name a store file.
bool isStorableDomain(const std::string& domain);

} // namespace Certificates
} // namespace PcClient
