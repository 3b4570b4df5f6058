#include "client_core/zv_control/server_request_handler.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"

namespace ClientCore {
namespace ZvControl {

namespace {

std::string text(const char* value, unsigned long length)
{
    return value ? std::string(value, length) : std::string();
}

} // namespace

ServerRequestHandler::ServerRequestHandler(::Xmpp::CommonInterface* client)
    : m_client(client), m_reader(nullptr), m_depth(0)
{
}

void ServerRequestHandler::requestReceived()
{
    m_reader = nullptr;
    m_depth = 0;
}

void ServerRequestHandler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                        const char* name, unsigned long nameLength,
                                        const ElementAttribute* attributes,
                                        unsigned int attributeCount)
{
    if (m_depth++ == 0 && !m_reader) {
        m_reader = chooseReader(nameSpace, nameSpaceLength, name, nameLength);
        if (!m_reader)
            zv_printf("No parser available to handle message\n");
    }
    if (m_reader)
        m_reader->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                               attributeCount);
}

void ServerRequestHandler::bodyData(const char* text, unsigned long length)
{
    if (m_reader)
        m_reader->bodyData(text, length);
}

void ServerRequestHandler::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                      const char* name, unsigned long nameLength)
{
    if (m_depth > 0)
        --m_depth;
    if (m_reader)
        m_reader->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
}

void ServerRequestHandler::payloadAborted()
{
    if (m_reader)
        m_reader->payloadAborted();
    m_reader = nullptr;
}

Xml::XmlParserClient* ServerRequestHandler::takeReader()
{
    Xml::XmlParserClient* reader = m_reader;
    m_reader = nullptr;
    return reader;
}

ServerRequest::ServerRequest(::Xmpp::CommonInterface* client) : m_client(client)
{
    const char* from = nullptr;
    const char* to = nullptr;
    const char* id = nullptr;
    unsigned long fromLength = 0, toLength = 0, idLength = 0;
    client->getCurrentIq(&from, &fromLength, &to, &toLength, nullptr, &id, &idLength);
    m_from = text(from, fromLength);
    m_to = text(to, toLength);
    m_id = text(id, idLength);
}

bool ServerRequest::succeed() const
{
    return m_client->sendIq(m_to.data(), m_to.size(), m_from.data(), m_from.size(), m_id.data(),
                            m_id.size(), ::Xmpp::IQ_TYPE_RESULT, "", 0, nullptr, nullptr);
}

bool ServerRequest::fail(::Xmpp::ERROR_CONDITION condition) const
{
    return m_client->sendIqError(m_to.data(), m_to.size(), m_from.data(), m_from.size(),
                                 m_id.data(), m_id.size(), condition);
}

} // namespace ZvControl
} // namespace ClientCore
