#include "clients/pc/xmpp/pc_xmpp.h"

#include "client_core/xmpp/client_factory.h"
#include "client_core/zv_control/control_setup.h"
#include "client_core/zv_control/server_choice.h"
#include "clients/pc/xmpp/certificates.h"
#include "clients/pc/xmpp/ui_events.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_assert.h"
#include "protocols/xmpp/file_network_logger.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_jid.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>

namespace PcClient {
namespace Xmpp {

namespace {

const unsigned ESCAPED_JID_SIZE = 257;
const unsigned BARE_JID_SIZE = 256;
const char ONLINE_STATUS[] = "Online with Orvik";

XmppEventHandler* eventHandler = nullptr;
::Xmpp::ClientInterface* client = nullptr;
// Written on the UI thread and the receive thread, read on the UI and event threads.
std::atomic<bool> connectingFlag{false};
std::atomic<bool> connectedFlag{false};

// The domain part of the signed-in user's JID.
std::string userDomain()
{
    char bare[BARE_JID_SIZE];
    getBareJid(bare, sizeof(bare));
    const char* domain = nullptr;
    unsigned long domainLength = 0;
    ::Xmpp::splitJid(static_cast<const char**>(nullptr), nullptr, &domain, &domainLength,
                     static_cast<const char**>(nullptr), nullptr, bare, std::strlen(bare));
    return domain ? std::string(domain, domainLength) : std::string();
}

} // namespace

void XmppEventHandler::connected()
{
    connectedFlag = true;
    ClientCore::ZvControl::xmppConnected(client);
    PcClient::Ui::xmppConnected();
    client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, ONLINE_STATUS);
}

void XmppEventHandler::disconnected(::Xmpp::DISCONNECT_REASON reason)
{
    connectedFlag = false;
    connectingFlag = false;
    PcClient::Ui::xmppDisconnected(reason);
}

void XmppEventHandler::badCertificate(Ssl::hostnameValidationResult hostnameResult,
                                      Ssl::certificateStatus certificateStatus)
{
    PcClient::Ui::xmppCertificateFailure(hostnameResult, certificateStatus);
}

void init(FILE** wireLog)
{
    eventHandler = new XmppEventHandler();
    client = ClientCore::Xmpp::createClient(eventHandler);
    ZV_ASSERT(client != nullptr);
    client->enableKeepalivePings(true);
    if (wireLog)
        client->setNetworkLogger(new ::Xmpp::FileNetworkLogger(wireLog));
    client->setClientType(::Xmpp::CLIENT_TYPE_PC);
}

void setJid(const char* jid)
{
    char escaped[ESCAPED_JID_SIZE];
    ::Xmpp::escapeJid(escaped, sizeof(escaped), jid, std::strlen(jid));
    client->setJid(escaped);
}

void setPassword(const std::string& password)
{
    client->setPassword(password);
}

bool regenerateJwtPassword()
{
    return true;
}

void setServerAddress(const char* address, unsigned short port)
{
    client->setServerAddressAndPort(address, port);
}

void tryConnect(bool useStartTls)
{
    bool currentlyConnecting = connectingFlag.exchange(true);
    ZV_ASSERT(!currentlyConnecting);
    client->logon(useStartTls, true);
}

void disconnect()
{
    client->disconnect();
}

void dropNetwork()
{
    client->dropNetwork();
}

void acceptBadCertificate(bool accept)
{
    client->acceptBadCertificate(accept);
}

bool isConnecting()
{
    return connectingFlag;
}

bool isConnected()
{
    return connectedFlag;
}

void setPresence(::Xmpp::PRESENCE_STATE state, const char* status)
{
    client->setPresence(state, status);
}

void sendMessage(const char* to, unsigned long toLength, ::Xmpp::CHAT_TYPE type, const char* body,
                 unsigned long bodyLength)
{
    client->sendMessage(to, toLength, type, body, bodyLength);
}

unsigned long getBareJid(char* buffer, unsigned long size)
{
    return client->getBareJid(buffer, size);
}

unsigned long getFullJid(char* buffer, unsigned long size)
{
    return client->getFullJid(buffer, size);
}

::Xmpp::ClientInterface* getClient()
{
    return client;
}

void getCertificateName(char* buffer, unsigned long size)
{
    if (size == 0)
        return;
    X509* certificate = client->getPeerCertificate();
    if (!certificate) {
        zv_string_copy(buffer, unsigned(size), "Unknown");
        return;
    }
    // Formed whole, then cut: given a short buffer, the library leaves out whole entries.
    char* issuer = X509_NAME_oneline(X509_get_issuer_name(certificate), nullptr, 0);
    zv_string_copy(buffer, unsigned(size), issuer ? issuer : "Unknown");
    OPENSSL_free(issuer);
    X509_free(certificate);
}

bool checkCertificate()
{
    X509* certificate = client->getPeerCertificate();
    if (!certificate)
        return false;
    bool accepted =
        PcClient::Certificates::getCertificateList()->checkCertificate(certificate, userDomain());
    X509_free(certificate);
    return accepted;
}

void saveBadCertificate()
{
    X509* certificate = client->getPeerCertificate();
    if (!certificate)
        return;
    PcClient::Certificates::getCertificateList()->saveCertificate(certificate, userDomain());
    X509_free(certificate);
}

void writeDebug(TextWriter* writer)
{
    if (!connectedFlag) {
        writer->printf("Connection down\n");
        return;
    }
    ::IpAddress server = client->getRemoteServerAddress();
    writer->printf("Connected to %I\n", &server);
    ClientCore::ZvControl::writeServerChooserDebug(writer);
}

void interfacesChanged()
{
    if (connectedFlag)
        client->sendKeepaliveNow();
}

} // namespace Xmpp
} // namespace PcClient
