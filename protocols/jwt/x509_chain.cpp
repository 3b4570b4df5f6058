#include "protocols/jwt/x509_chain.h"

#include <openssl/x509.h>

namespace Jwt {

X509Enumerator::~X509Enumerator() = default;

X509Chain::X509Chain() : m_leaf(nullptr) {}

X509Chain::X509Chain(const X509Chain& other) : m_leaf(nullptr)
{
    copyFrom(other);
}

X509Chain& X509Chain::operator=(const X509Chain& other)
{
    if (this != &other) {
        clear();
        copyFrom(other);
    }
    return *this;
}

X509Chain::~X509Chain()
{
    clear();
}

void X509Chain::clear()
{
    if (m_leaf) {
        X509_free(m_leaf);
        m_leaf = nullptr;
    }
    for (X509* cert : m_chain) {
        X509_free(cert);
    }
    m_chain.clear();
}

void X509Chain::appendCertificate(X509* cert)
{
    if (!cert) {
        return;
    }
    X509_up_ref(cert);
    if (!m_leaf) {
        m_leaf = cert;
    } else {
        m_chain.push_back(cert);
    }
}

unsigned long X509Chain::enumerateChain(X509Enumerator* enumerator) const
{
    for (X509* cert : m_chain) {
        enumerator->certificate(cert);
    }
    return m_chain.size();
}

void X509Chain::copyFrom(const X509Chain& other)
{
    appendCertificate(other.m_leaf);
    for (X509* cert : other.m_chain) {
        appendCertificate(cert);
    }
}

} // namespace Jwt
