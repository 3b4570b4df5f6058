// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/zv_crash_server_messages/crash_server_find_response_handler.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvCrashServerMessages {

using namespace ZvMessageSet;

CrashServerFindResponseHandler::CrashServerFindResponseHandler()
    : m_response(), m_state(PARSE_STATE_IDLE)
{
}

bool CrashServerFindResponseHandler::canHandleMessage(const char* nameSpace,
                                                      unsigned long nameSpaceLength,
                                                      const char* name, unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_CRASH_REPORT,
                     "crashServerFindResponse");
}

void CrashServerFindResponseHandler::elementStart(const char* nameSpace,
                                                  unsigned long nameSpaceLength, const char* name,
                                                  unsigned long nameLength,
                                                  const ElementAttribute* attributes,
                                                  unsigned int attributeCount)
{
    if (m_state == PARSE_STATE_IDLE && textIs(name, nameLength, "crashServerFindResponse")) {
        m_response.m_url.clear();
        m_state = PARSE_STATE_RESPONSE;
    } else if (m_state == PARSE_STATE_RESPONSE && textIs(name, nameLength, "url")) {
        m_response.m_url.clear();
        m_state = PARSE_STATE_URL;
    } else {
        zv_printf("Unknown tag in crash report find response\n");
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
}

void CrashServerFindResponseHandler::bodyData(const char* text, unsigned long length)
{
    if (m_state == PARSE_STATE_URL) {
        m_response.m_url.append(text, length);
    }
}

void CrashServerFindResponseHandler::elementEnd(const char* nameSpace,
                                                unsigned long nameSpaceLength, const char* name,
                                                unsigned long nameLength)
{
    if (m_state == PARSE_STATE_URL && textIs(name, nameLength, "url")) {
        m_state = PARSE_STATE_RESPONSE;
    } else if (m_state == PARSE_STATE_RESPONSE &&
               textIs(name, nameLength, "crashServerFindResponse")) {
        m_state = PARSE_STATE_IDLE;
    }
}

Xmpp::ERROR_CONDITION
CrashServerFindResponseHandler::getResponse(CrashServerFindResponse* response) const
{
    *response = m_response;
    return m_condition;
}

CrashServerFindRequestSender::CrashServerFindRequestSender(
    Xmpp::CommonInterface* client, CrashServerFindResponseCallback* callback)
    : m_client(client), m_callback(callback)
{
}

bool CrashServerFindRequestSender::getUrl()
{
    char jid[257];
    unsigned long jidLength = m_client->getBareJid(jid, sizeof(jid));
    if (jidLength == 0 || jidLength >= sizeof(jid)) {
        return false;
    }
    char id[Xmpp::CommonInterface::IQ_ID_LENGTH];
    Xmpp::CommonInterface::generateId(id, sizeof(id));
    char data[256];
    TextBuffer<char> buffer(data, sizeof(data));
    CrashServerFindRequest request;
    writeCrashServerFindRequest(&buffer, &request);
    if (buffer.getRequestedLength() != buffer.getLength()) {
        return false; // never send a cut request
    }
    return m_client->sendIq(jid, jidLength, id, sizeof(id), Xmpp::IQ_TYPE_GET, buffer.getBuffer(),
                            buffer.getLength(), this, nullptr);
}

void CrashServerFindRequestSender::gotResponse()
{
    CrashServerFindResponse response;
    Xmpp::ERROR_CONDITION condition = getResponse(&response);
    m_url = response.m_url;
    if (m_callback == nullptr) {
        return;
    }
    if (condition != Xmpp::ERROR_CONDITION_NONE) {
        m_callback->crashServerNotFound();
    } else {
        m_callback->crashServerFound(m_url);
    }
}

} // namespace ZvCrashServerMessages

#endif
