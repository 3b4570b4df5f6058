// One external component connection (XEP-0114) of the test conferencing server: a TCP stream to
// the XMPP server's component port on loopback, opened with the component handshake of
// XEP-0114 section 3, after which every stanza addressed to the component's domain arrives here
// and the component may send stanzas from that domain.
//
// How to use:
// 1. ComponentConnection(jid, secret); connect(port, &error) blocks until the server accepted
//    the handshake (or refused it, or five seconds passed); called again it ends the old stream
//    and opens a new one (after the server restarted).
// 2. Poll fd(); readAvailable(callback) hands every complete stanza to the callback; false when
//    the stream has ended.
// 3. send() from any thread; close() or the destructor ends the stream.
#pragma once

#include "common/xml/xml_parser.h"
#include "tools/test_server/xml_element.h"

#include <mutex>
#include <string>

namespace ZvTestServer {

class ComponentConnection
{
public:
    typedef XmlElementBuilder::ElementCallback StanzaCallback;

    ComponentConnection(const std::string& jid, const std::string& secret);
    ~ComponentConnection();
    ComponentConnection(const ComponentConnection&) = delete;
    ComponentConnection& operator=(const ComponentConnection&) = delete;

    bool connect(unsigned short port, std::string* error);
    int fd() const { return m_fd; }
    const std::string& jid() const { return m_jid; }

    // Reads what the socket holds; false when the stream has ended or broke.
    bool readAvailable(const StanzaCallback& callback);
    bool send(const std::string& xml);
    void close();

private:
    bool feed(const char* data, unsigned long length);

    std::string m_jid;
    std::string m_secret;
    int m_fd;
    std::mutex m_sendMutex;
    Xml::XmlParser m_parser;
    XmlElementBuilder m_builder;
    std::string m_streamId;
    bool m_streamOpen;
    const StanzaCallback* m_callback; // where stanzas go during readAvailable
    bool m_handshakeAccepted;
    std::string m_streamError;
};

// The handshake value of XEP-0114 section 3: lower-case hex SHA-1 of stream id + secret.
std::string componentHandshake(const std::string& streamId, const std::string& secret);

} // namespace ZvTestServer
