// Server requests the hub forwards with its XMPP client and management server address.
#include "client_core/models/user_models.h"

#include "protocols/xmpp/xmpp_client.h"

#include "client_core/branding/jid_mangling.h"
#include "client_core/models/meetroom.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "protocols/zv_meetroom_messages/meetroom_messages.h"

#include <string>

namespace ClientCore {
namespace Models {

unsigned
UserModels::requestServerDiagnostics(ZvControlMessages::DiagnosticsResponseHandler* handler)
{
    return ZvControl::requestServerDiagnostics(handler, m_xmppClient, managementServer().c_str());
}

void UserModels::endServerDiagnosticsRequest(int handle)
{
    ZvControl::endServerDiagnosticsRequest(m_xmppClient, handle);
}

ZvControl::ConferenceUriLookup* UserModels::lookupConferenceUri(
    const char* uri, ZvManagementClientMessages::ConferenceUriLookupRequest::LOOKUP_TYPE type,
    ZvControl::ConferenceUriLookupResponseHandler* handler)
{
    return ZvControl::lookupConferenceUri(uri, type, handler, m_xmppClient,
                                          managementServer().c_str());
}

ZvControl::CorporateDirectoryLookup*
UserModels::lookupCorporateDirectory(const char* text, unsigned maxResults,
                                     ZvControl::CorporateDirectoryLookupResponseHandler* handler)
{
    const std::string mangled = Branding::mangleJid(text, &m_brandingOptions, true);
    return ZvControl::lookupCorporateDirectory(mangled.c_str(), maxResults, handler, m_xmppClient,
                                               managementServer().c_str());
}

bool UserModels::queryMeetroom(const char* text, bool byName, const MeetRoom* meetroom,
                               ZvMeetroomMessages::UriQueryResponseHandler* handler) const
{
    ZvMeetroomMessages::UriQueryRequest request = {};
    if (meetroom)
        request.m_meetroomGuid = *meetroom->getGuid();
    zv_string_copy(request.m_slots[0].m_uri, sizeof(request.m_slots[0].m_uri), text);
    request.m_slots[0].m_uriIsHint = byName;
    request.m_count = 1;
    char space[512];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvMeetroomMessages::writeUriQueryRequest(&buffer, &request);
    return ZvControl::sendControlRequest(m_xmppClient, managementServer().c_str(),
                                         ::Xmpp::IQ_TYPE_GET, buffer, handler);
}

bool UserModels::queryMeetroomUri(const char* uri, const MeetRoom* meetroom,
                                  ZvMeetroomMessages::UriQueryResponseHandler* handler) const
{
    return queryMeetroom(uri, false, meetroom, handler);
}

bool UserModels::queryMeetroomName(const char* name, const MeetRoom* meetroom,
                                   ZvMeetroomMessages::UriQueryResponseHandler* handler) const
{
    return queryMeetroom(name, true, meetroom, handler);
}

} // namespace Models
} // namespace ClientCore
