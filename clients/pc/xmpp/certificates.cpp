#include "clients/pc/xmpp/certificates.h"

#include "clients/pc/xmpp/client_certificate_data_store.h"

namespace PcClient {
namespace Certificates {

namespace {
// Made once and never destroyed.
ClientCore::Certificate::CertificateList* certificateList = nullptr;
} // namespace

void init()
{
    ClientCertificateDataStore* store = new ClientCertificateDataStore();
    certificateList = ClientCore::Certificate::createCertificateList(store);
}

ClientCore::Certificate::CertificateList* getCertificateList()
{
    return certificateList;
}

} // namespace Certificates
} // namespace PcClient
