// The conference's custom invitation text: the server gives it on request with a lifetime, and a
// busy server is asked again a second later. Apart from call.cpp because it is a part with state
// of its own (Call::InviteText: the text, its expiry, where the request stands), which nothing
// else in the call reads or writes, and an answer handler per request.
#include "client_core/models/call.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object_events.h"
#include "client_core/zv_control/conference_requests.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_client.h"

#include <ctime>

namespace ClientCore {
namespace Models {

namespace {
const unsigned long long CUSTOM_INVITE_RETRY_MS = 1000;
} // namespace

// The answer to the custom invitation text request. References the call until it deletes
// itself.
class ConferenceInviteRetriever : public ZvControl::ConferenceInviteRequestResponseHandler
{
public:
    // Events mutex held.
    explicit ConferenceInviteRetriever(Call* call) : m_call(call)
    {
        m_call->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvManagementClientMessages::ConferenceInviteResponse* response) override
    {
        m_call->customInviteResponse(::Xmpp::ERROR_CONDITION_NONE, response);
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION condition) override
    {
        m_call->customInviteResponse(condition, nullptr);
        finish();
    }
    void finish()
    {
        {
            EventsLock lock(m_call->getModelHub()->eventsMutex());
            m_call->signalRelease(this, __FILE__, __LINE__);
        }
        delete this;
    }

private:
    Call* m_call;
};

std::string Call::getCustomInviteText(const std::string& preferredLanguage,
                                      unsigned long long* retryInMs, bool* valid)
{
    return m_inviteText.get(this, preferredLanguage, retryInMs, valid);
}

void Call::customInviteResponse(::Xmpp::ERROR_CONDITION condition,
                                const ZvManagementClientMessages::ConferenceInviteResponse* r)
{
    EventsLock lock(getModelHub()->eventsMutex());
    if (condition == ::Xmpp::ERROR_CONDITION_NONE && r)
        pushEvent(new ServerObjectEventCustomInviteTextChanged(r->m_text, r->m_lifetime), __FILE__,
                  __LINE__);
    else
        pushEvent(
            new ServerObjectEventCondition(SERVER_OBJECT_EVENT_CUSTOM_INVITE_FAILURE, condition),
            __FILE__, __LINE__);
}

std::string Call::InviteText::get(Call* call, const std::string& preferredLanguage,
                                  unsigned long long* retryInMs, bool* valid)
{
    call->iMustNotHaveEventsMutexLocked();
    ModelHub* user = call->getModelHub();
    const std::string server = call->managementServer();
    if (server.empty()) {
        if (retryInMs)
            *retryInMs = CUSTOM_INVITE_RETRY_MS;
        return m_text;
    }
    if (m_expiry != 0 && time(nullptr) >= m_expiry)
        m_state = CUSTOM_INVITE_STATE_NOT_ATTEMPTED;
    const unsigned long long now = zv_timer_now();
    if (m_state == CUSTOM_INVITE_STATE_NOT_ATTEMPTED ||
        (m_state == CUSTOM_INVITE_STATE_RETRY_PENDING && now >= m_retryAt)) {
        ConferenceInviteRetriever* retriever;
        ZvGuid configured;
        {
            EventsLock lock(user->eventsMutex());
            retriever = new ConferenceInviteRetriever(call);
            configured = call->m_configuredGuid;
        }
        m_state = CUSTOM_INVITE_STATE_IN_PROGRESS;
        if (!ZvControl::getConferenceInvite(
                &configured, preferredLanguage.empty() ? nullptr : preferredLanguage.c_str(),
                retriever, user->getXmppClient(), server.c_str()))
            retriever->finish();
    }
    if (retryInMs) {
        *retryInMs = 0;
        if (m_state == CUSTOM_INVITE_STATE_RETRY_PENDING && m_retryAt > now)
            *retryInMs = m_retryAt - now;
    }
    if (valid)
        *valid = m_state == CUSTOM_INVITE_STATE_RECEIVED || m_state == CUSTOM_INVITE_STATE_FAILED;
    return m_text;
}

bool Call::InviteText::apply(ServerObjectEvent* event)
{
    if (event->getType() == SERVER_OBJECT_EVENT_CUSTOM_INVITE_TEXT_CHANGED) {
        const auto* text = static_cast<ServerObjectEventCustomInviteTextChanged*>(event);
        m_text = text->m_text;
        m_expiry = text->m_validitySeconds
                       ? time(nullptr) + static_cast<time_t>(text->m_validitySeconds)
                       : 0;
        m_state = CUSTOM_INVITE_STATE_RECEIVED;
        return true;
    }
    const auto* failure = static_cast<ServerObjectEventCondition*>(event);
    if (failure->m_condition == ::Xmpp::ERROR_CONDITION_RESOURCE_CONSTRAINT) {
        m_state = CUSTOM_INVITE_STATE_RETRY_PENDING;
        m_retryAt = zv_timer_now() + CUSTOM_INVITE_RETRY_MS;
    } else {
        m_state = CUSTOM_INVITE_STATE_FAILED;
    }
    return true;
}

void Call::InviteText::writeDebug(TextWriter* writer) const
{
    const long long now = static_cast<long long>(time(nullptr));
    const int expiresIn = static_cast<int>(m_expiry - now);
    switch (m_state) {
    case CUSTOM_INVITE_STATE_NOT_ATTEMPTED:
        writer->printf("  Custom invite not attempted\n");
        break;
    case CUSTOM_INVITE_STATE_IN_PROGRESS:
        writer->printf("  Custom invite request in progress\n");
        break;
    case CUSTOM_INVITE_STATE_RECEIVED:
        writer->printf("  Got custom invite; refresh in %d seconds\n", expiresIn);
        break;
    case CUSTOM_INVITE_STATE_RETRY_PENDING:
        writer->printf("  Custom invite will try again in %dms\n",
                       static_cast<int>(m_retryAt - zv_timer_now()));
        break;
    case CUSTOM_INVITE_STATE_FAILED:
        writer->printf("  Custom invite failed; refresh in %d seconds\n", expiresIn);
        break;
    }
}

} // namespace Models
} // namespace ClientCore
