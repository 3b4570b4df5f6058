// Jwt::X509Chain: the certificates that travel in a token's "x5c" header member, the leaf first
// and then the intermediates in order. The chain holds one OpenSSL reference on every
// certificate it keeps; copies share the certificates and take their own references.
//
// How to use:
// 1. appendCertificate(cert) for the leaf, then for each intermediate; the caller keeps its own
//    reference and releases it as usual.
// 2. getCertificate() for the leaf, getChain() or enumerateChain() for the intermediates.
// 3. clear() or destruction releases every reference.
#pragma once

#include <vector>

typedef struct x509_st X509;

namespace Jwt {

// Implemented by callers of X509Chain::enumerateChain.
class X509Enumerator
{
public:
    virtual ~X509Enumerator();
    // One intermediate certificate, borrowed for the duration of the call.
    virtual void certificate(X509* cert) = 0;
};

class X509Chain
{
public:
    X509Chain();
    X509Chain(const X509Chain& other);
    X509Chain& operator=(const X509Chain& other);
    ~X509Chain();

    void clear();
    // Takes a reference on cert; the first certificate becomes the leaf. NULL is ignored.
    void appendCertificate(X509* cert);
    // The leaf, borrowed; NULL when the chain is empty.
    X509* getCertificate() const { return m_leaf; }
    // Calls the enumerator with each intermediate in order; returns how many there are.
    unsigned long enumerateChain(X509Enumerator* enumerator) const;
    // The intermediates, borrowed.
    const std::vector<X509*>& getChain() const { return m_chain; }

private:
    void copyFrom(const X509Chain& other);

    X509* m_leaf;
    std::vector<X509*> m_chain;
};

} // namespace Jwt
