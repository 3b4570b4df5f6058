#include "tools/test_server/resource_handlers.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace ZvTestServer {

using namespace ZvManagementClientMessages;

namespace {

const char* const ITEM_ID = "current";

template <typename Reader, typename Request>
bool readRequest(const XmlElement& payload, Request* request)
{
    Reader reader;
    payload.replay(&reader);
    return reader.getRequest(request);
}

// Runs the writer into a buffer large enough for anything the tests make.
template <typename Write> std::string written(unsigned size, Write write)
{
    std::vector<char> space(size);
    TextBuffer<char> buffer(space.data(), size);
    write(&buffer);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

} // namespace

struct ResourceService::State
{
    State(TestConferencingServer& server, const std::string& user, const std::string& serverJid)
        : m_server(server), m_user(user), m_serverName(serverJid)
    {
    }

    // With m_mutex held.
    std::string snapshotLocked() const
    {
        return written(unsigned(4096 * (m_entries.size() + 1)), [&](TextBuffer<char>* out) {
            writeResourceListEntryHeader(out, m_serverName.c_str());
            for (const ResourceListEntry& entry : m_entries)
                writeResourceListEntry(out, &entry);
            writeResourceListEntryFooter(out);
        });
    }
    Reply replyFor(const std::string& kind) const
    {
        std::map<std::string, Reply>::const_iterator found = m_replies.find(kind);
        return found == m_replies.end() ? Reply::answer() : found->second;
    }
    ResourceListEntry* byConfiguredGuid(const ZvGuid& guid)
    {
        for (ResourceListEntry& entry : m_entries)
            if (!zv_guid_null(&guid) && zv_guids_equal(&entry.m_configuredGuid, &guid))
                return &entry;
        return nullptr;
    }
    // Publishes the list as it is when sent: a publication from a request handler and one from
    // the test may race, and the later one must carry the later list.
    bool publishCurrent()
    {
        return m_server.publishCurrentToUser(m_user, ResourceService::node(), ITEM_ID, [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return snapshotLocked();
        });
    }
    // Publishes the list once the answer is out (on the server's thread).
    std::function<void()> publishLater(const std::shared_ptr<State>& self)
    {
        return [self] { self->publishCurrent(); };
    }

    TestConferencingServer& m_server;
    const std::string m_user;
    mutable std::mutex m_mutex;
    std::string m_serverName;
    std::vector<ResourceListEntry> m_entries;
    std::map<std::string, Reply> m_replies;
    std::vector<ResourceAction> m_actions;
};

namespace {

typedef std::shared_ptr<ResourceService::State> ResourceStatePointer;

void activate(const ResourceStatePointer& state, RequestContext& context)
{
    ActivateResourceRequest request = ActivateResourceRequest();
    const bool read = readRequest<ActivateResourceRequestReader>(context.payload(), &request);
    Reply how;
    std::string answer;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        state->m_actions.push_back(
            {context.request().m_kind, request.m_configuredGuid, context.client()});
        how = state->replyFor(context.request().m_kind);
        ResourceListEntry* entry =
            read ? state->byConfiguredGuid(request.m_configuredGuid) : nullptr;
        if (how.m_mode == REPLY_MODE_ANSWER && !read) {
            how = Reply::error(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        } else if (how.m_mode == REPLY_MODE_ANSWER &&
                   (!entry || entry->m_activeGuidCount >= ResourceListEntry::MAX_ACTIVE_GUIDS)) {
            how = Reply::error(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        } else if (how.m_mode == REPLY_MODE_ANSWER) {
            ActivateResourceResponse response;
            zv_guid_generate(&response.m_activeGuid);
            entry->m_activeGuids[entry->m_activeGuidCount++] = response.m_activeGuid;
            entry->m_lastUsed = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            answer = written(
                512, [&](TextBuffer<char>* out) { writeActivateResourceResponse(out, &response); });
            changed = true;
        }
    }
    context.reply(how, answer, changed ? state->publishLater(state) : nullptr);
}

void deactivate(const ResourceStatePointer& state, RequestContext& context)
{
    DeactivateResourceRequest request = DeactivateResourceRequest();
    const bool read = readRequest<DeactivateResourceRequestReader>(context.payload(), &request);
    Reply how;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        state->m_actions.push_back(
            {context.request().m_kind, request.m_activeGuid, context.client()});
        how = state->replyFor(context.request().m_kind);
        if (how.m_mode == REPLY_MODE_ANSWER) {
            how = Reply::error(read ? Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND
                                    : Xmpp::ERROR_CONDITION_BAD_REQUEST);
            for (ResourceListEntry& entry : state->m_entries) {
                ZvGuid* end = entry.m_activeGuids + entry.m_activeGuidCount;
                ZvGuid* found = std::find_if(entry.m_activeGuids, end, [&](const ZvGuid& g) {
                    return zv_guids_equal(&g, &request.m_activeGuid);
                });
                if (!read || found == end)
                    continue;
                std::copy(found + 1, end, found);
                --entry.m_activeGuidCount;
                how = Reply::answer();
                changed = true;
                break;
            }
        }
    }
    context.reply(how, std::string(), changed ? state->publishLater(state) : nullptr);
}

// resourceCancel, resourceIgnore, resourceRinging: recorded and answered, nothing changes.
template <typename Reader, typename Request>
void recordOnly(const ResourceStatePointer& state, RequestContext& context)
{
    Request request = Request();
    readRequest<Reader>(context.payload(), &request);
    Reply how;
    {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        state->m_actions.push_back({context.request().m_kind, request.m_guid, context.client()});
        how = state->replyFor(context.request().m_kind);
    }
    context.reply(how);
}

// resourceCreate: a new configured resource, answered with its GUID and published.
void create(const ResourceStatePointer& state, RequestContext& context)
{
    RdpConnectParametersReader rdp;
    SipConnectionParametersReader sip;
    ResourceCreateRequestReader reader(&rdp, &sip);
    context.payload().replay(&reader);
    ResourceCreateRequest request = ResourceCreateRequest();
    const bool read = reader.getRequest(&request);
    Reply how;
    std::string answer;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        ResourceListEntry entry = ResourceListEntry();
        if (read) {
            zv_guid_generate(&entry.m_configuredGuid);
            entry.m_type = request.m_type;
            memcpy(entry.m_name, request.m_name, sizeof(entry.m_name));
            entry.m_parameters = request.m_parameters;
        }
        state->m_actions.push_back(
            {context.request().m_kind, entry.m_configuredGuid, context.client()});
        how = state->replyFor(context.request().m_kind);
        if (how.m_mode == REPLY_MODE_ANSWER && !read) {
            how = Reply::error(Xmpp::ERROR_CONDITION_BAD_REQUEST);
        } else if (how.m_mode == REPLY_MODE_ANSWER) {
            state->m_entries.push_back(entry);
            ResourceCreateResponse response = {entry.m_configuredGuid};
            answer = written(
                512, [&](TextBuffer<char>* out) { writeResourceCreateResponse(out, &response); });
            changed = true;
        }
    }
    context.reply(how, answer, changed ? state->publishLater(state) : nullptr);
}

// resourceModify and resourceDestroy of a configured GUID: the list changes and is published;
// an unknown GUID is item-not-found.
void modify(const ResourceStatePointer& state, RequestContext& context)
{
    RdpConnectParametersReader rdp;
    SipConnectionParametersReader sip;
    ResourceModifyRequestReader reader(&rdp, &sip);
    context.payload().replay(&reader);
    ResourceModifyRequest request = ResourceModifyRequest();
    const bool read = reader.getRequest(&request);
    Reply how;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        state->m_actions.push_back(
            {context.request().m_kind, request.m_configuredGuid, context.client()});
        how = state->replyFor(context.request().m_kind);
        ResourceListEntry* entry =
            read ? state->byConfiguredGuid(request.m_configuredGuid) : nullptr;
        if (how.m_mode == REPLY_MODE_ANSWER && !entry) {
            how = Reply::error(read ? Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND
                                    : Xmpp::ERROR_CONDITION_BAD_REQUEST);
        } else if (how.m_mode == REPLY_MODE_ANSWER) {
            entry->m_type = request.m_type;
            memcpy(entry->m_name, request.m_name, sizeof(entry->m_name));
            entry->m_parameters = request.m_parameters;
            changed = true;
        }
    }
    context.reply(how, std::string(), changed ? state->publishLater(state) : nullptr);
}

void destroy(const ResourceStatePointer& state, RequestContext& context)
{
    ResourceDestroyRequest request = ResourceDestroyRequest();
    const bool read = readRequest<ResourceDestroyRequestReader>(context.payload(), &request);
    Reply how;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        state->m_actions.push_back(
            {context.request().m_kind, request.m_configuredGuid, context.client()});
        how = state->replyFor(context.request().m_kind);
        std::vector<ResourceListEntry>& entries = state->m_entries;
        auto found = std::find_if(entries.begin(), entries.end(), [&](const ResourceListEntry& e) {
            return read && zv_guids_equal(&e.m_configuredGuid, &request.m_configuredGuid);
        });
        if (how.m_mode == REPLY_MODE_ANSWER && found == entries.end()) {
            how = Reply::error(read ? Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND
                                    : Xmpp::ERROR_CONDITION_BAD_REQUEST);
        } else if (how.m_mode == REPLY_MODE_ANSWER) {
            entries.erase(found);
            changed = true;
        }
    }
    context.reply(how, std::string(), changed ? state->publishLater(state) : nullptr);
}

// connectionCreate, connectionDestroy, resourceConnectionConfigure: recorded (with the new
// connection's GUID, or the one named) and answered; a request that does not read is
// bad-request.
void connection(const ResourceStatePointer& state, RequestContext& context)
{
    const std::string& kind = context.request().m_kind;
    ResourceConnectionParametersParser parser;
    ZvGuid guid = ZvGuid();
    bool read = false;
    std::string answer;
    if (kind == "connectionCreate") {
        ResourceConnectionCreateRequestReader reader(&parser);
        context.payload().replay(&reader);
        ResourceConnectionCreateRequest request = ResourceConnectionCreateRequest();
        read = reader.getRequest(&request);
        if (read) {
            ResourceConnectionCreateResponse response;
            zv_guid_generate(&response.m_connectionGuid);
            guid = response.m_connectionGuid;
            answer = written(512, [&](TextBuffer<char>* out) {
                writeResourceConnectionCreateResponse(out, &response);
            });
        }
    } else if (kind == "connectionDestroy") {
        ResourceConnectionDestroyRequest request = ResourceConnectionDestroyRequest();
        read = readRequest<ResourceConnectionDestroyRequestReader>(context.payload(), &request);
        guid = request.m_connectionGuid;
    } else {
        ResourceConnectionConfigureRequestReader reader(&parser);
        context.payload().replay(&reader);
        ResourceConnectionConfigureRequest request = ResourceConnectionConfigureRequest();
        read = reader.getRequest(&request);
        guid = request.m_connectionGuid;
    }
    Reply how;
    {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        state->m_actions.push_back({kind, guid, context.client()});
        how = state->replyFor(kind);
        if (how.m_mode == REPLY_MODE_ANSWER && !read)
            how = Reply::error(Xmpp::ERROR_CONDITION_BAD_REQUEST);
    }
    context.reply(how, how.m_mode == REPLY_MODE_ANSWER ? answer : std::string());
}

} // namespace

const char* ResourceService::node()
{
    return ZV_SERVER_NAMESPACE_BASE "/management/resources";
}

ResourceService::ResourceService(TestConferencingServer& server, const std::string& user,
                                 const std::string& serverJid)
    : m_state(std::make_shared<State>(server, user, serverJid))
{
}

void ResourceService::install(ServerBehaviour& behaviour) const
{
    ResourceStatePointer state = m_state;
    behaviour.m_handlers["activate"] = [state](RequestContext& c) { activate(state, c); };
    behaviour.m_handlers["deactivate"] = [state](RequestContext& c) { deactivate(state, c); };
    behaviour.m_handlers["resourceCreate"] = [state](RequestContext& c) { create(state, c); };
    behaviour.m_handlers["resourceModify"] = [state](RequestContext& c) { modify(state, c); };
    behaviour.m_handlers["resourceDestroy"] = [state](RequestContext& c) { destroy(state, c); };
    for (const char* kind :
         {"connectionCreate", "connectionDestroy", "resourceConnectionConfigure"})
        behaviour.m_handlers[kind] = [state](RequestContext& c) { connection(state, c); };
    behaviour.m_handlers["resourceCancel"] = [state](RequestContext& c) {
        recordOnly<ZvControlMessages::ResourceCancelRequestReader,
                   ZvControlMessages::ResourceCancelRequest>(state, c);
    };
    behaviour.m_handlers["resourceIgnore"] = [state](RequestContext& c) {
        recordOnly<ZvControlMessages::ResourceIgnoreReader, ZvControlMessages::ResourceIgnore>(
            state, c);
    };
    behaviour.m_handlers["resourceRinging"] = [state](RequestContext& c) {
        recordOnly<ZvControlMessages::ResourceRingingReader, ZvControlMessages::ResourceRinging>(
            state, c);
    };
}

void ResourceService::setServerName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_serverName = name;
}

void ResourceService::put(const ResourceListEntry& entry)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    if (ResourceListEntry* known = m_state->byConfiguredGuid(entry.m_configuredGuid))
        *known = entry;
    else
        m_state->m_entries.push_back(entry);
}

bool ResourceService::remove(const ZvGuid& configuredGuid)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    std::vector<ResourceListEntry>& entries = m_state->m_entries;
    for (std::vector<ResourceListEntry>::iterator it = entries.begin(); it != entries.end(); ++it) {
        if (zv_guids_equal(&it->m_configuredGuid, &configuredGuid)) {
            entries.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<ResourceListEntry> ResourceService::entries() const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_entries;
}

std::string ResourceService::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->snapshotLocked();
}

bool ResourceService::publish()
{
    return m_state->publishCurrent();
}

void ResourceService::script(const std::string& kind, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_replies[kind] = reply;
}

std::vector<ResourceAction> ResourceService::actions() const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_actions;
}

} // namespace ZvTestServer
