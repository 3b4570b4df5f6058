#include "tools/test_server/call_routing.h"

#include "protocols/zv_management_client_messages/conference_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "tools/test_server/conference_request_handlers.h"

#include <cstring>

namespace ZvTestServer {

namespace {

template <typename Reader, typename Request>
bool readPayload(const XmlElement& payload, Request* out)
{
    Reader reader;
    payload.replay(&reader);
    return reader.getRequest(out);
}

// "xmpp:name@domain/resource" or "name@domain": the account's name.
std::string accountOf(std::string uri)
{
    if (uri.compare(0, 5, "xmpp:") == 0)
        uri.erase(0, 5);
    return uri.substr(0, uri.find('@'));
}

} // namespace

CallRouting::CallRouting(TestConferencingServer& server, ConferenceService& conferences,
                         const std::string& management, const std::string& pubsub,
                         const std::vector<std::string>& accounts)
    : m_server(server), m_conferences(conferences), m_pubsub(pubsub),
      m_publisher(server, management)
{
    for (const std::string& account : accounts)
        m_services[account] =
            std::make_unique<ParticipationService>(server, m_publisher, account, management);
}

ParticipationService* CallRouting::serviceOf(const std::string& jid)
{
    auto found = m_services.find(accountOf(jid));
    return found == m_services.end() ? nullptr : found->second.get();
}

void CallRouting::addConference(const ZvGuid& configured, const ZvGuid& instance)
{
    for (auto& service : m_services)
        service.second->addConference(configured, instance, ZvGuid(), m_pubsub);
}

void CallRouting::install(ServerBehaviour& behaviour)
{
    // Each service's handlers, installed apart and run for the account that sent the request.
    std::map<std::string, std::map<std::string, RequestHandler>> byAccount;
    for (auto& service : m_services) {
        ServerBehaviour own;
        service.second->install(own);
        byAccount[service.first] = own.m_handlers;
    }
    std::map<std::string, RequestHandler> fallbacks;
    for (const auto& account : byAccount)
        for (const auto& handler : account.second)
            fallbacks[handler.first] = behaviour.m_handlers[handler.first];
    for (const auto& kind : fallbacks) {
        const std::string name = kind.first;
        const RequestHandler fallback = kind.second;
        behaviour.m_handlers[name] = [this, byAccount, name, fallback](RequestContext& context) {
            auto account = byAccount.find(accountOf(context.client()));
            if (account != byAccount.end()) {
                auto handler = account->second.find(name);
                if (handler != account->second.end() && handler->second) {
                    handler->second(context);
                    return;
                }
            }
            if (fallback)
                fallback(context);
            else
                context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        };
    }

    // A join starts the conference and makes it joinable by every account.
    const RequestHandler join = behaviour.m_handlers["callConference"];
    behaviour.m_handlers["callConference"] = [this, join](RequestContext& context) {
        ZvManagementClientMessages::CallConferenceRequest request;
        std::memset(&request, 0, sizeof(request));
        if (readPayload<ZvManagementClientMessages::CallConferenceRequestReader>(
                context.payload(), &request)) {
            const ZvGuid instance = m_conferences.run(request.m_configuredGuid);
            if (!zv_guid_null(&instance)) {
                addConference(request.m_configuredGuid, instance);
                // Nodes that exist already are fine.
                m_publisher.createConferenceNodes(instance);
            }
        }
        join(context);
    };
    // A started conference is joinable by every account.
    const RequestHandler instantiate = behaviour.m_handlers["instantiate"];
    behaviour.m_handlers["instantiate"] = [this, instantiate](RequestContext& context) {
        ZvManagementClientMessages::InstantiateConferenceRequest request;
        std::memset(&request, 0, sizeof(request));
        const bool read =
            readPayload<ZvManagementClientMessages::InstantiateConferenceRequestReader>(
                context.payload(), &request);
        instantiate(context);
        if (!read)
            return;
        const ZvGuid instance = m_conferences.instanceOf(request.m_configuredGuid);
        if (!zv_guid_null(&instance))
            addConference(request.m_configuredGuid, instance);
    };
    // Adding one of the server's accounts rings it.
    const RequestHandler add = behaviour.m_handlers["addConferenceParticipant"];
    behaviour.m_handlers["addConferenceParticipant"] = [this, add](RequestContext& context) {
        ZvManagementClientMessages::AddConferenceParticipantRequest request;
        std::memset(&request, 0, sizeof(request));
        const bool read =
            readPayload<ZvManagementClientMessages::AddConferenceParticipantRequestReader>(
                context.payload(), &request);
        ParticipationService* invitee = read ? serviceOf(request.m_uri) : nullptr;
        // The invitee's participation has the GUID the inviter is answered with.
        ZvGuid active;
        zv_guid_generate(&active);
        if (invitee)
            m_conferences.nextParticipantGuids({active});
        add(context);
        if (!invitee)
            return;
        const std::string inviter = context.client().substr(0, context.client().find('/'));
        invitee->ring(request.m_instanceGuid, ZvGuid(), m_pubsub, inviter, accountOf(inviter),
                      &active);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ringing[accountOf(request.m_uri)].push_back(active);
        m_calls.push_back(request.m_instanceGuid);
    };
    // Leaving a call ends it for everyone.
    const RequestHandler cancel = behaviour.m_handlers["resourceCancel"];
    behaviour.m_handlers["resourceCancel"] = [this, cancel](RequestContext& context) {
        ZvControlMessages::ResourceCancelRequest request;
        std::memset(&request, 0, sizeof(request));
        const bool read = readPayload<ZvControlMessages::ResourceCancelRequestReader>(
            context.payload(), &request);
        ZvGuid instance = ZvGuid();
        ParticipationService* service = serviceOf(context.client());
        if (read && service)
            for (const auto& entry : service->entries())
                if (std::memcmp(entry.m_guid.bytes, request.m_guid.bytes, sizeof(ZvGuid)) == 0)
                    instance = entry.m_parameters.m_conferenceParticipation.m_conferenceGuid;
        cancel(context);
        bool call = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const ZvGuid& known : m_calls)
                call = call || (!zv_guid_null(&instance) &&
                                std::memcmp(known.bytes, instance.bytes, sizeof(ZvGuid)) == 0);
        }
        if (call)
            for (auto& each : m_services)
                each.second->ended(instance);
    };
    // A media session offer of a rung account answers its calls.
    const RequestHandler offer = behaviour.m_handlers["sessionOffer"];
    behaviour.m_handlers["sessionOffer"] = [this, offer](RequestContext& context) {
        if (offer)
            offer(context);
        else
            context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        const std::string account = accountOf(context.client());
        std::vector<ZvGuid> answered;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            answered.swap(m_ringing[account]);
        }
        ParticipationService* service = serviceOf(account);
        for (const ZvGuid& active : answered)
            if (service)
                service->answered(active);
    };
}

} // namespace ZvTestServer
