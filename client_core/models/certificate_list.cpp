#include "client_core/models/certificate_list.h"

#include <openssl/x509.h>

namespace ClientCore {
namespace Certificate {

CertificateList::CertificateList(CertificateDataStore* store) : m_store(store) {}

unsigned CertificateList::enumerateCertificates(const std::string& domain,
                                                CertificateDataStoreEnumerator* enumerator)
{
    return m_store->enumerate(domain, enumerator);
}

bool CertificateList::checkCertificate(X509* certificate, const std::string& domain)
{
    CheckCertificateEnumerator check(certificate);
    // Through the list's own operation, so that a derived list sees the check too.
    enumerateCertificates(domain, &check);
    return check.found();
}

void CertificateList::saveCertificate(X509* certificate, const std::string& domain)
{
    m_store->saveCertificate(certificate, domain);
}

void CertificateList::removeCertificate(X509* certificate, const std::string& domain)
{
    m_store->removeCertificate(certificate, domain);
}

void CheckCertificateEnumerator::certificate(X509* certificate)
{
    if (certificate && !m_found)
        m_found = X509_cmp(certificate, m_wanted) == 0;
}

CertificateList* createCertificateList(CertificateDataStore* store)
{
    return new CertificateList(store);
}

} // namespace Certificate
} // namespace ClientCore
