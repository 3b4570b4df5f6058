// The list of server certificates that the user chose to trust although they failed validation,
// per server domain. The core defines the list and the storage interface; each client platform
// supplies the storage (the desktop keeps one PEM file per domain).
//
// How to use:
// 1. Implement CertificateDataStore for the platform.
// 2. list = createCertificateList(store); the caller owns both and keeps the store alive as long
//    as the list.
// 3. After a certificate failure: list->checkCertificate(peer, domain) tells whether the user
//    accepted this certificate before; saveCertificate / removeCertificate change the choice.
// The list takes no lock: it is used on the UI thread.
#pragma once

#include <string>

typedef struct x509_st X509;

namespace ClientCore {
namespace Certificate {

class CertificateDataStoreEnumerator
{
public:
    // Called once per stored certificate; the certificate stays owned by the store and is valid
    // only during the call.
    virtual void certificate(X509* certificate) = 0;
    virtual ~CertificateDataStoreEnumerator() = default;
};

class CertificateDataStore
{
public:
    // Adds the certificate (not taken over) to the domain's store.
    virtual void saveCertificate(X509* certificate, const std::string& domain) = 0;
    // Calls the enumerator once per certificate of the domain, in storage order, and returns the
    // number of certificates; a null enumerator only counts.
    virtual unsigned enumerate(const std::string& domain,
                               CertificateDataStoreEnumerator* enumerator) = 0;
    // Removes every certificate of the domain equal to the given one.
    virtual void removeCertificate(X509* certificate, const std::string& domain) = 0;
    virtual ~CertificateDataStore() = default;
};

class CertificateListInterface
{
public:
    virtual unsigned enumerateCertificates(const std::string& domain,
                                           CertificateDataStoreEnumerator* enumerator) = 0;
    // True when a certificate stored for the domain is equal to this one (whole-certificate
    // comparison).
    virtual bool checkCertificate(X509* certificate, const std::string& domain) = 0;
    virtual void saveCertificate(X509* certificate, const std::string& domain) = 0;
    virtual void removeCertificate(X509* certificate, const std::string& domain) = 0;
    virtual ~CertificateListInterface() = default;
};

class CertificateList : public CertificateListInterface
{
public:
    // The store is not owned.
    explicit CertificateList(CertificateDataStore* store);

    unsigned enumerateCertificates(const std::string& domain,
                                   CertificateDataStoreEnumerator* enumerator) override;
    bool checkCertificate(X509* certificate, const std::string& domain) override;
    void saveCertificate(X509* certificate, const std::string& domain) override;
    void removeCertificate(X509* certificate, const std::string& domain) override;

private:
    CertificateDataStore* m_store;
};

// Looks for one certificate among those enumerated. Enumeration is not stopped once it is
// found; later certificates are only skipped.
class CheckCertificateEnumerator : public CertificateDataStoreEnumerator
{
public:
    explicit CheckCertificateEnumerator(X509* wanted) : m_wanted(wanted), m_found(false) {}
    void certificate(X509* certificate) override;
    bool found() const { return m_found; }

private:
    X509* m_wanted;
    bool m_found;
};

// A new list over the store; the caller owns both.
CertificateList* createCertificateList(CertificateDataStore* store);

} // namespace Certificate
} // namespace ClientCore
