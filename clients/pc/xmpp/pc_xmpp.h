// The desktop's one XMPP session: PcClient::Xmpp makes the client, configures it and offers the
// user interface a few free functions (account, connect, disconnect, presence, chat messages,
// the certificate decision). Its event handler forwards the session's events to the UI event
// path (clients/pc/xmpp/ui_events.h).
//
// How to use:
// 1. init(wireLog) once at start-up (main), after PcClient::Certificates::init().
// 2. setJid, setPassword, optionally setServerAddress, then tryConnect(true).
// 3. After a certificate failure the UI asks checkCertificate() (accepted before?), may
//    saveBadCertificate(), and answers with acceptBadCertificate(accept).
// 4. disconnect(); tryConnect may be called again once the session has ended.
// Everything runs on the UI thread unless said otherwise. The session's state moves: idle ->
// tryConnect -> connecting -> connected() -> up (both flags set) -> disconnected(reason) -> idle.
#pragma once

#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/xmpp/xmpp_types.h"

#include <cstdio>
#include <string>

class TextWriter;

namespace Xmpp {
class ClientInterface;
}

namespace PcClient {
namespace Xmpp {

// Receives the session's events on the XMPP receive thread.
class XmppEventHandler : public ::Xmpp::CommonEventHandler
{
public:
    ~XmppEventHandler() override = default;
    void connected() override;
    void disconnected(::Xmpp::DISCONNECT_REASON reason) override;
    void badCertificate(Ssl::hostnameValidationResult hostnameResult,
                        Ssl::certificateStatus certificateStatus) override;
    void badOutgoingXml(const std::string& xml) override {}
    void connectionChanged(unsigned flags) override {}
};

// Makes the handler and the client; wireLog (may be null) is the slot of the wire-log file
// named on the command line, kept by address for the life of the process.
void init(FILE** wireLog);

// The JID is escaped (XEP-0106) before the client gets it.
void setJid(const char* jid);
void setPassword(const std::string& password);
// Always true: the password is used unchanged.
bool regenerateJwtPassword();
// An explicit server instead of the DNS SRV lookup.
void setServerAddress(const char* address, unsigned short port);
// Only while idle (a call while connecting or connected ends the program). TLS is required:
// a server without STARTTLS ends the attempt with reason 4.
void tryConnect(bool useStartTls);
void disconnect();
// Drops the transport at once, without closing the stream.
void dropNetwork();
// The user's answer to a certificate failure: true continues the handshake with the presented
// certificate, false ends the attempt.
void acceptBadCertificate(bool accept);
// Set by tryConnect until the session ends (still set while it is up).
bool isConnecting();
// Set while the session is up.
bool isConnected();
void setPresence(::Xmpp::PRESENCE_STATE state, const char* status);
void sendMessage(const char* to, unsigned long toLength, ::Xmpp::CHAT_TYPE type, const char* body,
                 unsigned long bodyLength);
// Cut to fit and terminated; the length stored.
unsigned long getBareJid(char* buffer, unsigned long size);
unsigned long getFullJid(char* buffer, unsigned long size);
::Xmpp::ClientInterface* getClient();
// The issuer of the server's certificate in one-line form, or "Unknown" without one.
void getCertificateName(char* buffer, unsigned long size);
// True when the server's current certificate was accepted earlier for the user's domain.
bool checkCertificate();
// Accepts the server's current certificate for the user's domain from now on.
void saveBadCertificate();
void writeDebug(TextWriter* writer);
// Called on the operating system's event thread: a keepalive at once while connected, so that a
// dead connection is noticed quickly.
void interfacesChanged();

} // namespace Xmpp
} // namespace PcClient
