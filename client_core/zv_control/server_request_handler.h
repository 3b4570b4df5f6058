// What the handlers of requests that the server sends to the client (server-initiated IQs)
// share: ServerRequestHandler chooses a reader for each payload by its root element and feeds
// it the payload; ServerRequest answers the request being handled, to its sender, from the
// address it was sent to, with its id.
//
// How to use (a handler of one namespace):
// 1. Derive from ServerRequestHandler and implement chooseReader (null: no reader knows the
//    element; a line is printed and the payload is ignored).
// 2. In payloadComplete: const ServerRequest request(m_client); reader = takeReader(); let the
//    reader finish; request.succeed() or request.fail(condition).
// Everything runs on the XMPP receive thread.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/xmpp/xmpp_types.h"

#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class ServerRequestHandler : public ::Xmpp::IqRequestHandler
{
public:
    void requestReceived() override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // Passes the abort to the chosen reader; no answer is sent.
    void payloadAborted() override;

protected:
    explicit ServerRequestHandler(::Xmpp::CommonInterface* client);
    // The reader of a payload whose root element this is, or null.
    virtual Xml::XmlParserClient* chooseReader(const char* nameSpace, unsigned long nameSpaceLength,
                                               const char* name, unsigned long nameLength) = 0;
    // The reader chosen for the payload (null when none was), which is forgotten.
    Xml::XmlParserClient* takeReader();

    ::Xmpp::CommonInterface* m_client;

private:
    Xml::XmlParserClient* m_reader;
    unsigned m_depth;
};

class ServerRequest
{
public:
    explicit ServerRequest(::Xmpp::CommonInterface* client);

    // An empty result.
    bool succeed() const;
    // An error with the condition.
    bool fail(::Xmpp::ERROR_CONDITION condition) const;
    const std::string& from() const { return m_from; }

private:
    ::Xmpp::CommonInterface* m_client;
    std::string m_from;
    std::string m_to;
    std::string m_id;
};

} // namespace ZvControl
} // namespace ClientCore
