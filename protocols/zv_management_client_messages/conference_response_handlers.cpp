#include "protocols/zv_management_client_messages/conference_response_handlers.h"

#include "common/text_utils/zv_number_parse.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

const ZvMessageSet::GuidResultResponseHandler::Form createForm = {
    ZV_NAMESPACE_MANAGEMENT_CLIENT,
    "creating",
    "configuredGuid",
    "Unknown attribute %*.*s in conference create response\n",
    "Unexpected element when parsing ConferenceCreateResponse\n",
    true};

const ZvMessageSet::GuidResultResponseHandler::Form instantiateForm = {
    ZV_NAMESPACE_MANAGEMENT_CLIENT,
    "instantiating",
    "instanceGuid",
    "Unknown attribute %*.*s in instantiate response\n",
    "Unexpected element when parsing InstantiateConferenceResponse\n",
    true};

const ZvMessageSet::GuidResultResponseHandler::Form addParticipantForm = {
    ZV_NAMESPACE_MANAGEMENT_CLIENT, "adding", "participantGuid", nullptr, nullptr, false};

} // namespace

ConferenceCreateResponseHandler::ConferenceCreateResponseHandler()
    : GuidResultResponseHandler(&createForm)
{
}

Xmpp::ERROR_CONDITION
ConferenceCreateResponseHandler::getResponse(ConferenceCreateResponse* response) const
{
    response->m_configuredGuid = *guid();
    return m_condition;
}

InstantiateConferenceResponseHandler::InstantiateConferenceResponseHandler()
    : GuidResultResponseHandler(&instantiateForm)
{
}

Xmpp::ERROR_CONDITION
InstantiateConferenceResponseHandler::getResponse(InstantiateConferenceResponse* response) const
{
    response->m_instanceGuid = *guid();
    return m_condition;
}

AddConferenceParticipantResponseHandler::AddConferenceParticipantResponseHandler()
    : GuidResultResponseHandler(&addParticipantForm)
{
}

Xmpp::ERROR_CONDITION AddConferenceParticipantResponseHandler::getResponse(
    AddConferenceParticipantResponse* response) const
{
    response->m_participantGuid = *guid();
    return m_condition;
}

// ConferenceInviteResponseHandler.

ConferenceInviteResponseHandler::ConferenceInviteResponseHandler() : m_response(), m_depth(0) {}

void ConferenceInviteResponseHandler::elementStart(const char* nameSpace,
                                                   unsigned long nameSpaceLength, const char* name,
                                                   unsigned long nameLength,
                                                   const ElementAttribute* attributes,
                                                   unsigned int attributeCount)
{
    if (m_depth > 0) {
        ++m_depth;
        return;
    }
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                   "conferenceInviteResponse")) {
        return;
    }
    m_depth = 1;
    m_response.m_language[0] = '\0';
    m_response.m_text.clear();
    m_response.m_lifetime = 0;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "language")) {
            copyText(m_response.m_language, sizeof(m_response.m_language), a.m_value,
                     a.m_valueLength);
        } else if (attributeIs(a, "lifetime") &&
                   !parseToUnsigned(&m_response.m_lifetime, a.m_value, a.m_valueLength, 10)) {
            m_response.m_lifetime = 0;
        }
    }
}

void ConferenceInviteResponseHandler::bodyData(const char* text, unsigned long length)
{
    if (m_depth > 0) {
        m_response.m_text.append(text, length);
    }
}

void ConferenceInviteResponseHandler::elementEnd(const char* nameSpace,
                                                 unsigned long nameSpaceLength, const char* name,
                                                 unsigned long nameLength)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

Xmpp::ERROR_CONDITION
ConferenceInviteResponseHandler::getResponse(ConferenceInviteResponse* response) const
{
    *response = m_response;
    return m_condition;
}

} // namespace ZvManagementClientMessages
