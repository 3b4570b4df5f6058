#include "tools/test_server/test_conferencing_server.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "protocols/authp_client_messages/base_domain_messages.h"
#include "protocols/zv_namespace.h"
#include "tools/test_server/component_connection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZvTestServer {

using namespace ZvManagementClientMessages;

namespace {

const char* const SECRET = "component-secret";
const char* const DISCO_INFO = "http://jabber.org/protocol/disco#info";

uint64_t nowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Runs one message-set writer into a string.
template <typename Record>
std::string written(void (*writer)(TextBuffer<char>*, const Record*), const Record& record)
{
    std::vector<char> space(65536);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    writer(&buffer, &record);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

std::string pageXml(const ZvGuid& session, const DirectoryPage& page)
{
    std::vector<char> space(1 << 20);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    DirectoryServiceSetResultsRequest header = {};
    header.m_sessionId = session;
    header.m_sessionComplete = page.m_sessionComplete;
    header.m_moreRecords = page.m_moreRecords;
    header.m_failure = page.m_failure;
    writeDirectoryServiceSetResultsRequestHeader(&buffer, &header);
    for (const DirectoryServiceRecord& record : page.m_records)
        writeDirectoryServiceSetResultsRequestRecord(&buffer, &record);
    writeDirectoryServiceSetResultsRequestFooter(&buffer);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

} // namespace

// Answers the crash-server question sent to a user's bare JID with the URL in the file named by
// the option (refused while the file does not exist), and logs each question.
static const char* crashServerModuleSource()
{
    return R"(
local st = require "util.stanza";
local url_file = module:get_option_string("zv_test_crash_url_file");
local ns = ")" ZV_NAMESPACE_CRASH_REPORT R"(";
module:hook("iq-get/bare/" .. ns .. ":crashServerFind", function(event)
    local origin, stanza = event.origin, event.stanza;
    module:log("info", "zvtest crashServerFind from %s", tostring(stanza.attr.from));
    local f = io.open(url_file, "r");
    if not f then
        return;
    end
    local url = f:read("*a");
    f:close();
    origin.send(st.reply(stanza):tag("crashServerFindResponse", { xmlns = ns })
        :tag("url"):text(url));
    return true;
end);
)";
}

const char* publishingModuleSource()
{
    return R"LUA(-- Test conferencing server: lets its components publish on the personal nodes of accounts
-- and answers the client's base-domain question when one is configured.
local st = require "util.stanza";
local jid_bare = require "util.jid".bare;
local mod_pep = module:depends("pep");
local publishers = module:get_option_set("zv_test_publishers", {});
local base_domain = module:get_option_string("zv_test_base_domain", nil);

module:hook("iq-set/host/urn:zv:test:publish:publishAs", function(event)
    local origin, stanza = event.origin, event.stanza;
    if not publishers:contains(stanza.attr.from) then
        origin.send(st.error_reply(stanza, "auth", "forbidden"));
        return true;
    end
    local request = stanza.tags[1];
    local item = request:get_child("item");
    local service = mod_pep.get_pep_service(request.attr.user);
    if not item or not service then
        origin.send(st.error_reply(stanza, "modify", "bad-request"));
        return true;
    end
    item = st.clone(item);
    item.attr.xmlns = "http://jabber.org/protocol/pubsub";
    -- A node that holds one item per object (not only the latest) asks for room for them.
    local config = nil;
    if request.attr.max_items then
        config = { ["max_items"] = tonumber(request.attr.max_items) };
    end
    local ok, err = service:publish(request.attr.node, true, item.attr.id, item, config);
    if not ok and config and type(err) == "table" and err.pubsub_condition == "precondition-not-met" then
        -- The node was made by a publish that asked for no room (one item kept): it takes the
        -- room asked for now instead of refusing the item, as a user's recent calls are
        -- published both ways.
        local got, current = service:get_node_config(request.attr.node, true);
        if got then
            local wanted = {};
            for k, v in pairs(current) do wanted[k] = v; end
            for k, v in pairs(config) do wanted[k] = v; end
            if service:set_node_config(request.attr.node, true, wanted) then
                ok, err = service:publish(request.attr.node, true, item.attr.id, item, config);
            end
        end
    end
    if ok then
        origin.send(st.reply(stanza));
    else
        origin.send(st.error_reply(stanza, "cancel", "internal-server-error", tostring(err)));
    end
    return true;
end);

module:hook("iq-set/host/urn:zv:test:publish:retractAs", function(event)
    local origin, stanza = event.origin, event.stanza;
    if not publishers:contains(stanza.attr.from) then
        origin.send(st.error_reply(stanza, "auth", "forbidden"));
        return true;
    end
    local request = stanza.tags[1];
    local service = mod_pep.get_pep_service(request.attr.user);
    if not service or not request.attr.id then
        origin.send(st.error_reply(stanza, "modify", "bad-request"));
        return true;
    end
    local notify = st.stanza("retract", { id = request.attr.id });
    local ok, err = service:retract(request.attr.node, true, request.attr.id, notify);
    if ok then
        origin.send(st.reply(stanza));
    else
        origin.send(st.error_reply(stanza, "cancel", "item-not-found", tostring(err)));
    end
    return true;
end);

-- A client's session that ends (its connection closed, or its presence made unavailable) is
-- told to the components as the service learns of it: an unavailable presence from the
-- client's full JID. A closed connection of an available client tells twice (its presence goes
-- unavailable as it unbinds); the components take the second as the first.
local function tell_session_ended(full_jid)
    if not full_jid then
        return;
    end
    for component in publishers do
        module:send(st.presence({ type = "unavailable", from = full_jid, to = component }));
    end
end
module:hook("resource-unbind", function(event)
    tell_session_ended(event.session.full_jid);
end);
module:hook("pre-presence/bare", function(event)
    local stanza = event.stanza;
    if stanza.attr.type == "unavailable" and not stanza.attr.to then
        tell_session_ended(event.origin.full_jid);
    end
end, 10);

-- A chat message from an account's client, for tests that need a second person to write.
module:hook("iq-set/host/urn:zv:test:publish:sendAs", function(event)
    local origin, stanza = event.origin, event.stanza;
    if not publishers:contains(stanza.attr.from) then
        origin.send(st.error_reply(stanza, "auth", "forbidden"));
        return true;
    end
    local request = stanza.tags[1];
    local message = request:get_child("message", "jabber:client");
    if not message or not request.attr.user then
        origin.send(st.error_reply(stanza, "modify", "bad-request"));
        return true;
    end
    message = st.clone(message);
    message.attr.xmlns = nil;
    message.attr.from = request.attr.user .. "@" .. module.host .. "/test";
    module:send(message);
    origin.send(st.reply(stanza));
    return true;
end);

-- Accounts of one service know each other: a subscription request between two accounts of
-- this host is approved at once and returned, so that both rosters hold the other with
-- subscription "both" and the presence of each reaches the other.
if module:get_option_boolean("zv_test_mutual_subscriptions", false) then
    local rostermanager = require "core.rostermanager";
    local usermanager = require "core.usermanager";
    local jid_split = require "util.jid".split;
    module:hook("presence/bare", function(event)
        local stanza = event.stanza;
        if stanza.attr.type ~= "subscribe" or not stanza.attr.from then
            return;
        end
        local from_bare, to_bare = jid_bare(stanza.attr.from), jid_bare(stanza.attr.to);
        local from_node, from_host = jid_split(from_bare);
        local to_node, to_host = jid_split(to_bare);
        if from_host ~= module.host or to_host ~= module.host or from_bare == to_bare
            or not from_node or not to_node
            or not usermanager.user_exists(from_node, module.host)
            or not usermanager.user_exists(to_node, module.host) then
            return;
        end
        local sides = { { to_node, from_bare }, { from_node, to_bare } };
        for _, side in ipairs(sides) do
            local roster = rostermanager.load_roster(side[1], module.host);
            local item = roster[side[2]];
            if not item then
                item = { groups = {} };
                roster[side[2]] = item;
            end
            item.subscription, item.ask, item.approved = "both", nil, nil;
            roster[false].pending[side[2]] = nil;
            rostermanager.save_roster(side[1], module.host, roster, side[2]);
            rostermanager.roster_push(side[1], module.host, side[2]);
        end
        -- Each side's available resources show themselves to the other.
        for _, side in ipairs(sides) do
            local user = prosody.hosts[module.host].sessions[side[1]];
            for _, session in pairs(user and user.sessions or {}) do
                if session.presence then
                    local presence = st.clone(session.presence);
                    presence.attr.from, presence.attr.to = session.full_jid, side[2];
                    module:send(presence);
                end
            end
        end
        return true;
    end, 10);
end

if base_domain then
    module:hook("iq-get/bare/)LUA" ZV_NAMESPACE_AUTHP_CLIENT R"LUA(:getBaseDomain", function(event)
        local origin, stanza = event.origin, event.stanza;
        if jid_bare(stanza.attr.from) ~= stanza.attr.to then
            return;
        end
        origin.send(st.reply(stanza):tag("baseDomain", { xmlns = ")LUA" ZV_NAMESPACE_AUTHP_CLIENT
           R"LUA(" }):text(base_domain));
        return true;
    end);
end
)LUA";
}

const char* TestConferencingServer::componentSecret()
{
    return SECRET;
}

Reply Reply::answer(unsigned delayMs)
{
    Reply r;
    r.m_delayMs = delayMs;
    return r;
}

Reply Reply::error(Xmpp::ERROR_CONDITION condition, unsigned delayMs)
{
    Reply r;
    r.m_mode = REPLY_MODE_ERROR;
    r.m_condition = condition;
    r.m_delayMs = delayMs;
    return r;
}

Reply Reply::silent()
{
    Reply r;
    r.m_mode = REPLY_MODE_SILENT;
    return r;
}

ServerBehaviour ServerBehaviour::mixhall()
{
    ServerBehaviour b;
    b.m_preHelloResponse = PreHelloResponse();
    b.m_preHelloResponse.m_score = 1;
    b.m_hello = Reply::error(Xmpp::ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED);
    b.m_helloResponse = HelloResponse();
    zv_guid_clear(&b.m_participantGuid);
    zv_guid_clear(&b.m_session);
    b.m_uriLookupResult = ConferenceUriLookupResultRequest();
    b.m_brandingResult = BrandingResourceLocationLookupResultRequest();
    b.m_disconnectInfoResponse = DisconnectedCallInfoResponse();
    return b;
}

ServerBehaviour ServerBehaviour::management()
{
    ServerBehaviour b = mixhall();
    b.m_preHello = Reply::error(Xmpp::ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED);
    b.m_hello = Reply::answer();
    b.m_helloResponse.m_protocol = 2;
    b.m_helloResponse.m_minProtocol = 1;
    return b;
}

struct TestConferencingServer::Component
{
    Component(const std::string& jid, const ServerBehaviour& behaviour)
        : m_connection(jid, SECRET), m_behaviour(behaviour)
    {
    }
    ComponentConnection m_connection;
    ServerBehaviour m_behaviour; // under the server's m_mutex
};

TestConferencingServer::TestConferencingServer()
{
    if (pipe2(m_wakeFd, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakeFd[0] = m_wakeFd[1] = -1;
}

TestConferencingServer::~TestConferencingServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    if (m_wakeFd[1] >= 0)
        (void)!write(m_wakeFd[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    for (auto& component : m_components)
        component->m_connection.close();
    close(m_wakeFd[0]);
    close(m_wakeFd[1]);
}

void TestConferencingServer::addServer(const std::string& jid, const ServerBehaviour& behaviour)
{
    m_components.emplace_back(new Component(jid, behaviour));
    m_prosody.addComponent(jid, SECRET);
}

bool TestConferencingServer::start(const std::vector<std::string>& accounts)
{
    std::string publishers;
    for (auto& component : m_components)
        publishers += (publishers.empty() ? "\"" : ", \"") + component->m_connection.jid() + "\"";
    std::string options = "    zv_test_publishers = { " + publishers + " }\n";
    if (!m_baseDomain.empty())
        options += "    zv_test_base_domain = \"" + m_baseDomain + "\"\n";
    if (m_mutualSubscriptions)
        options += "    zv_test_mutual_subscriptions = true\n";
    m_prosody.addModule("zv_test_server", publishingModuleSource(), options);
    m_prosody.addModule("zv_test_crash_server", crashServerModuleSource(),
                        "    zv_test_crash_url_file = \"" + m_files.file("crash_url") + "\"\n");
    xmpptest::ProsodyServer::Options prosodyOptions;
    prosodyOptions.tls = m_tls;
    prosodyOptions.extraAddress = m_extraAddress;
    if (!m_prosody.start(accounts, prosodyOptions)) {
        m_error = m_prosody.error();
        return false;
    }
    for (auto& component : m_components) {
        if (!component->m_connection.connect(m_prosody.componentPort(), &m_error)) {
            m_error += "\n" + m_prosody.log();
            return false;
        }
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

bool TestConferencingServer::restartProsody()
{
    if (!m_prosody.restart()) {
        m_error = m_prosody.error();
        return false;
    }
    // The server's thread polls the components' sockets: they are replaced there.
    std::promise<std::string> done;
    schedule(0, [this, &done] {
        std::string error;
        for (auto& component : m_components)
            if (!component->m_connection.connect(m_prosody.componentPort(), &error))
                break;
        done.set_value(error);
    });
    const std::string error = done.get_future().get();
    if (!error.empty()) {
        m_error = error + "\n" + m_prosody.log();
        return false;
    }
    return true;
}

void TestConferencingServer::run()
{
    for (;;) {
        std::vector<std::function<void()>> due;
        int timeout = 1000;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
            const uint64_t now = nowMs();
            std::stable_sort(
                m_scheduled.begin(), m_scheduled.end(),
                [](const Scheduled& a, const Scheduled& b) { return a.m_atMs < b.m_atMs; });
            while (!m_scheduled.empty() && m_scheduled.front().m_atMs <= now) {
                due.push_back(std::move(m_scheduled.front().m_action));
                m_scheduled.erase(m_scheduled.begin());
            }
            if (!m_scheduled.empty())
                timeout = int(std::min<uint64_t>(1000, m_scheduled.front().m_atMs - now));
        }
        for (auto& action : due)
            action();
        if (!due.empty())
            continue;
        std::vector<pollfd> fds;
        fds.push_back({m_wakeFd[0], POLLIN, 0});
        for (auto& component : m_components)
            fds.push_back({component->m_connection.fd(), POLLIN, 0});
        if (poll(fds.data(), fds.size(), timeout) <= 0)
            continue;
        if (fds[0].revents) {
            char drain[64];
            while (read(m_wakeFd[0], drain, sizeof(drain)) > 0) {
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Component* component = m_components[i - 1].get();
            if (!component->m_connection.readAvailable(
                    [this, component](const XmlElement& s) { stanzaReceived(component, s); }))
                component->m_connection.close();
        }
    }
}

void TestConferencingServer::schedule(unsigned delayMs, std::function<void()> action)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scheduled.push_back({nowMs() + delayMs, std::move(action)});
    }
    (void)!write(m_wakeFd[1], "x", 1);
}

TestConferencingServer::Component* TestConferencingServer::find(const std::string& jid)
{
    for (auto& component : m_components)
        if (component->m_connection.jid() == jid)
            return component.get();
    return nullptr;
}

void TestConferencingServer::update(const std::string& jid,
                                    const std::function<void(ServerBehaviour&)>& change)
{
    Component* component = find(jid);
    if (!component)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    change(component->m_behaviour);
}

std::vector<ReceivedRequest> TestConferencingServer::requests(const std::string& kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ReceivedRequest> out;
    for (const ReceivedRequest& r : m_requests)
        if (kind.empty() || r.m_kind == kind)
            out.push_back(r);
    return out;
}

std::vector<PushAnswer> TestConferencingServer::pushAnswers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pushAnswers;
}

bool TestConferencingServer::waitFor(const std::function<bool()>& condition,
                                     unsigned timeoutMs) const
{
    const uint64_t end = nowMs() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        if (nowMs() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool TestConferencingServer::waitForRequests(const std::string& kind, size_t count,
                                             unsigned timeoutMs) const
{
    return waitFor([&] { return requests(kind).size() >= count; }, timeoutMs);
}

bool TestConferencingServer::waitForPushAnswers(size_t count, unsigned timeoutMs) const
{
    return waitFor([&] { return pushAnswers().size() >= count; }, timeoutMs);
}

void TestConferencingServer::stanzaReceived(Component* component, const XmlElement& stanza)
{
    if (stanza.m_name == "presence" && stanza.attribute("type") == "unavailable") {
        std::function<void(const std::string&)> ended;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ended = component->m_behaviour.m_sessionEnded;
        }
        if (ended)
            ended(stanza.attribute("from"));
        return;
    }
    if (stanza.m_name != "iq")
        return;
    const std::string type = stanza.attribute("type");
    if (type == "get" || type == "set")
        requestReceived(component, stanza);
    else
        answerReceived(component, stanza);
}

void TestConferencingServer::answerReceived(Component* component, const XmlElement& stanza)
{
    std::function<void(const XmlElement&)> then;
    PushAnswer answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto at = m_pushes.find(stanza.attribute("id"));
        if (at == m_pushes.end())
            return;
        answer.m_server = component->m_connection.jid();
        answer.m_from = stanza.attribute("from");
        answer.m_kind = at->second.first;
        answer.m_type = stanza.attribute("type");
        if (const XmlElement* error = stanza.child("error"))
            if (!error->m_children.empty())
                answer.m_condition = error->m_children.front().m_name;
        then = at->second.second;
        m_pushes.erase(at);
        if (answer.m_kind != "ping")
            m_pushAnswers.push_back(answer);
    }
    if (then)
        then(stanza);
}

void TestConferencingServer::reply(Component* component, const XmlElement& stanza, const Reply& how,
                                   const std::string& payload, std::function<void()> after)
{
    if (how.m_mode == REPLY_MODE_SILENT)
        return;
    const std::string head = "<iq from=\"" + xmlEscape(component->m_connection.jid()) + "\" to=\"" +
                             xmlEscape(stanza.attribute("from")) + "\" id=\"" +
                             xmlEscape(stanza.attribute("id")) + "\" type=\"";
    std::string text;
    if (how.m_mode == REPLY_MODE_ERROR) {
        text = head + "error\"><error type=\"" +
               Xmpp::errorTypeName(Xmpp::errorTypeForCondition(how.m_condition)) + "\"><" +
               Xmpp::errorConditionName(how.m_condition) +
               " xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>";
        after = nullptr;
    } else {
        text = head + "result\">" + payload + "</iq>";
    }
    auto send = [component, text, after] {
        component->m_connection.send(text);
        if (after)
            after();
    };
    if (how.m_delayMs == 0)
        send();
    else
        schedule(how.m_delayMs, send);
}

std::string TestConferencingServer::push(Component* component, const std::string& to,
                                         const std::string& kind, const std::string& payload,
                                         std::function<void(const XmlElement&)> then,
                                         const char* iqType)
{
    std::string id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = "push" + std::to_string(++m_nextId);
        m_pushes[id] = {kind, std::move(then)};
    }
    component->m_connection.send("<iq from=\"" + xmlEscape(component->m_connection.jid()) +
                                 "\" to=\"" + xmlEscape(to) + "\" id=\"" + id + "\" type=\"" +
                                 iqType + "\">" + payload + "</iq>");
    return id;
}

bool TestConferencingServer::sendRequest(const std::string& server, const std::string& to,
                                         const std::string& payload)
{
    return sendRequest(server, to, payload, nullptr);
}

bool TestConferencingServer::sendRequest(const std::string& server, const std::string& to,
                                         const std::string& payload,
                                         std::function<void(const XmlElement&)> then)
{
    Component* component = find(server);
    if (!component)
        return false;
    std::string kind = payload.substr(1, payload.find_first_of(" />", 1) - 1);
    push(component, to, kind, payload, std::move(then));
    return true;
}

bool TestConferencingServer::sendPing(const std::string& server, const std::string& to,
                                      std::function<void(const XmlElement&)> then)
{
    Component* component = find(server);
    if (!component)
        return false;
    push(component, to, "ping", "<ping xmlns=\"urn:xmpp:ping\"/>", std::move(then), "get");
    return true;
}

void RequestContext::reply(const Reply& how, const std::string& payload,
                           std::function<void()> after)
{
    m_server.reply(static_cast<TestConferencingServer::Component*>(m_component), m_stanza, how,
                   payload, std::move(after));
}

void TestConferencingServer::pushPage(const std::shared_ptr<HeldPages>& pages)
{
    Component* component = find(pages->m_server);
    std::string payload;
    bool hold;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (pages->m_next >= pages->m_pages.size())
            return;
        payload = pageXml(pages->m_session, pages->m_pages[pages->m_next++]);
        hold = component->m_behaviour.m_holdDirectoryPages;
    }
    std::function<void(const XmlElement&)> then;
    if (!hold)
        then = [this, pages](const XmlElement&) { pushPage(pages); };
    push(component, pages->m_client, "directoryResults", payload, then);
}

bool TestConferencingServer::releaseDirectoryPage()
{
    std::shared_ptr<HeldPages> pages;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_heldPages.rbegin(); it != m_heldPages.rend() && !pages; ++it)
            if ((*it)->m_next < (*it)->m_pages.size())
                pages = *it;
    }
    if (!pages)
        return false;
    pushPage(pages);
    return true;
}

std::string TestConferencingServer::pushPublishAs(const std::string& user, const std::string& node,
                                                  const std::string& itemId,
                                                  const std::string& payload, unsigned maxItems)
{
    if (m_components.empty())
        return std::string();
    Component* component = m_components.front().get();
    const std::string keep =
        maxItems != 0 ? " max_items=\"" + std::to_string(maxItems) + "\"" : std::string();
    return push(component, domain(), "publishAs",
                "<publishAs xmlns=\"urn:zv:test:publish\" user=\"" + xmlEscape(user) +
                    "\" node=\"" + xmlEscape(node) + "\"" + keep + "><item id=\"" +
                    xmlEscape(itemId) + "\">" + payload + "</item></publishAs>");
}

bool TestConferencingServer::publishToUser(const std::string& user, const std::string& node,
                                           const std::string& itemId, const std::string& payload,
                                           unsigned maxItems)
{
    const std::string id = pushPublishAs(user, node, itemId, payload, maxItems);
    return !id.empty() && waitForAnswer(id);
}

bool TestConferencingServer::sendChatAs(const std::string& user, const std::string& to,
                                        const std::string& body)
{
    if (m_components.empty())
        return false;
    const std::string id =
        push(m_components.front().get(), domain(), "sendAs",
             "<sendAs xmlns=\"urn:zv:test:publish\" user=\"" + xmlEscape(user) +
                 "\"><message xmlns=\"jabber:client\" type=\"chat\" to=\"" + xmlEscape(to) +
                 "\"><body>" + xmlEscape(body) + "</body></message></sendAs>");
    return !id.empty() && waitForAnswer(id);
}

bool TestConferencingServer::publishCurrentToUser(const std::string& user, const std::string& node,
                                                  const std::string& itemId,
                                                  const std::function<std::string()>& payload)
{
    std::string id;
    {
        std::lock_guard<std::mutex> order(m_publishOrderMutex);
        const std::string item = payload();
        if (item.empty())
            return false;
        id = pushPublishAs(user, node, itemId, item);
    }
    return !id.empty() && waitForAnswer(id);
}

void TestConferencingServer::startPublishToUser(const std::string& user, const std::string& node,
                                                const std::string& itemId,
                                                const std::string& payload)
{
    pushPublishAs(user, node, itemId, payload);
}

bool TestConferencingServer::publish(const std::string& server, const std::string& node,
                                     const std::string& itemId, const std::string& payload)
{
    Component* component = find(server);
    if (!component)
        return false;
    const std::string id = push(
        component, "pubsub." + std::string(domain()), "pubsub",
        "<pubsub xmlns=\"http://jabber.org/protocol/pubsub\"><publish node=\"" + xmlEscape(node) +
            "\"><item id=\"" + xmlEscape(itemId) + "\">" + payload + "</item></publish></pubsub>");
    return waitForAnswer(id);
}

bool TestConferencingServer::publishServerStatus(const std::string& server, bool up)
{
    std::string node;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Component* component = find(server);
        if (!component)
            return false;
        node = component->m_behaviour.m_helloResponse.m_pubsubNode;
    }
    if (node.empty())
        return false;
    const std::string payload =
        up ? written(writeServerUpPubsubItem, ServerUpMessage())
           : written(writeServerDownPubsubItem, ServerDownMessage{SERVER_DOWN_REASON_UPGRADE});
    return publish(server, node, "status", payload);
}

bool TestConferencingServer::followsNode(const std::string& server, const std::string& node,
                                         const std::string& jid)
{
    Component* component = find(server);
    if (!component || onServerThread())
        return false;
    struct Answer
    {
        std::atomic<bool> m_done{false};
        std::atomic<bool> m_follows{false};
    };
    auto answer = std::make_shared<Answer>();
    push(
        component, "pubsub." + std::string(domain()), "subscriptions",
        "<pubsub xmlns=\"http://jabber.org/protocol/pubsub#owner\"><subscriptions node=\"" +
            xmlEscape(node) + "\"/></pubsub>",
        [answer, jid](const XmlElement& stanza) {
            const XmlElement* pubsub = stanza.child("pubsub");
            const XmlElement* list = pubsub ? pubsub->child("subscriptions") : nullptr;
            if (list)
                for (const XmlElement& s : list->m_children)
                    if (s.m_name == "subscription" && s.attribute("jid") == jid &&
                        s.attribute("subscription") == "subscribed")
                        answer->m_follows = true;
            answer->m_done = true;
        },
        "get");
    return waitFor([&] { return answer->m_done.load(); }, ANSWER_WAIT_MS) && answer->m_follows;
}

bool TestConferencingServer::retractFromUser(const std::string& user, const std::string& node,
                                             const std::string& itemId)
{
    if (m_components.empty())
        return false;
    const std::string id =
        push(m_components.front().get(), domain(), "retractAs",
             "<retractAs xmlns=\"urn:zv:test:publish\" user=\"" + xmlEscape(user) + "\" node=\"" +
                 xmlEscape(node) + "\" id=\"" + xmlEscape(itemId) + "\"/>");
    return waitForAnswer(id);
}

bool TestConferencingServer::retract(const std::string& server, const std::string& node,
                                     const std::string& itemId)
{
    Component* component = find(server);
    if (!component)
        return false;
    const std::string id = push(
        component, "pubsub." + std::string(domain()), "pubsub",
        "<pubsub xmlns=\"http://jabber.org/protocol/pubsub\"><retract node=\"" + xmlEscape(node) +
            "\" notify=\"true\"><item id=\"" + xmlEscape(itemId) + "\"/></retract></pubsub>");
    return waitForAnswer(id);
}

// True once the client answered the push (with a result or an error) within five seconds. On
// the server's own thread (a request handler publishing) it cannot wait: the answer is read on
// that very thread, so the push is sent and taken for done.
bool TestConferencingServer::onServerThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

bool TestConferencingServer::waitForAnswer(const std::string& pushId)
{
    if (onServerThread())
        return true;
    return waitFor(
        [&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_pushes.count(pushId) == 0;
        },
        ANSWER_WAIT_MS);
}

void TestConferencingServer::requestReceived(Component* component, const XmlElement& stanza)
{
    const XmlElement* payload = stanza.m_children.empty() ? nullptr : &stanza.m_children.front();
    ReceivedRequest request;
    request.m_server = component->m_connection.jid();
    request.m_from = stanza.attribute("from");
    request.m_id = stanza.attribute("id");
    request.m_type = stanza.attribute("type");
    request.m_kind = payload ? payload->m_name : std::string();
    if (payload)
        request.m_payload = *payload;
    request.m_atMs = nowMs();
    ServerBehaviour b;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
        b = component->m_behaviour;
    }
    const std::string from = request.m_from;
    if (b.m_requestFrom)
        b.m_requestFrom(from);
    if (!payload) {
        reply(component, stanza, Reply::error(Xmpp::ERROR_CONDITION_BAD_REQUEST), "");
        return;
    }
    auto handler = b.m_handlers.find(request.m_kind);
    if (handler != b.m_handlers.end()) {
        RequestContext context(*this, component, stanza, request);
        handler->second(context);
        return;
    }
    if (payload->m_namespace == DISCO_INFO) {
        reply(component, stanza, b.m_disco,
              std::string("<query xmlns=\"") + DISCO_INFO +
                  "\"><identity category=\"component\" type=\"generic\"/><feature var=\"" +
                  DISCO_INFO + "\"/></query>");
        return;
    }
    const Reply unknown = Reply::error(Xmpp::ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED);
    if (payload->m_namespace != ZV_NAMESPACE_MANAGEMENT_CLIENT) {
        reply(component, stanza, unknown, "");
        return;
    }
    const std::string& kind = request.m_kind;
    if (kind == "clientPreHello") {
        reply(component, stanza, b.m_preHello,
              written(writePreHelloResponse, b.m_preHelloResponse));
    } else if (kind == "clientHello") {
        HelloResponse hello = b.m_helloResponse;
        if (b.m_helloDisplayName)
            zv_string_copy(hello.m_displayName, sizeof(hello.m_displayName),
                           b.m_helloDisplayName(from).c_str());
        reply(component, stanza, b.m_hello, written(writeHelloResponse, hello));
    } else if (kind == "clientKeepalive") {
        reply(component, stanza, b.m_keepalive, "");
    } else if (kind == "callConference") {
        CallConferenceResponse response;
        response.m_participantGuid = b.m_participantGuid;
        if (zv_guid_null(&response.m_participantGuid))
            zv_guid_generate(&response.m_participantGuid);
        reply(component, stanza, b.m_callConference,
              written(writeCallConferenceResponse, response));
    } else if (kind == "uriLookup") {
        ConferenceUriLookupResponse response;
        response.m_sessionId = b.m_session;
        if (zv_guid_null(&response.m_sessionId))
            zv_guid_generate(&response.m_sessionId);
        ConferenceUriLookupResultRequest result = b.m_uriLookupResult;
        if (b.m_resolveUriLookup) {
            ConferenceUriLookupRequestReader reader;
            ConferenceUriLookupRequest asked;
            std::memset(&asked, 0, sizeof(asked));
            payload->replay(&reader);
            if (reader.getRequest(&asked)) {
                asked.m_term[sizeof(asked.m_term) - 1] = 0;
                result = b.m_resolveUriLookup(asked.m_term);
            }
        }
        result.m_sessionId = response.m_sessionId;
        std::function<void()> after;
        if (b.m_pushUriLookupResult)
            after = [=] {
                schedule(b.m_uriLookupResultDelayMs, [=] {
                    push(component, from, "uriLookupResult",
                         written(writeConferenceUriLookupResultRequest, result));
                });
            };
        reply(component, stanza, b.m_uriLookup, written(writeConferenceUriLookupResponse, response),
              after);
    } else if (kind == "directorySearch") {
        DirectoryServiceSearchResponse response;
        response.m_sessionId = b.m_session;
        if (zv_guid_null(&response.m_sessionId))
            zv_guid_generate(&response.m_sessionId);
        auto pages = std::make_shared<HeldPages>();
        pages->m_server = request.m_server;
        pages->m_client = from;
        pages->m_session = response.m_sessionId;
        pages->m_pages = b.m_directoryPages;
        if (b.m_searchDirectory) {
            DirectoryServiceSearchRequestReader reader;
            DirectoryServiceSearchRequest asked;
            std::memset(&asked, 0, sizeof(asked));
            payload->replay(&reader);
            if (reader.getRequest(&asked)) {
                asked.m_term[sizeof(asked.m_term) - 1] = 0;
                pages->m_pages = b.m_searchDirectory(asked.m_term);
            }
        }
        // The session's pages can go only once its answer has: a page released by the test
        // before that would reach the client under a session it does not know yet.
        const bool hold = b.m_holdDirectoryPages;
        std::function<void()> after = [this, pages, hold] {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_heldPages.push_back(pages);
            }
            if (!hold)
                pushPage(pages);
        };
        reply(component, stanza, b.m_directorySearch,
              written(writeDirectoryServiceSearchResponse, response), after);
    } else if (kind == "brandingResourceLookup") {
        BrandingResourceLocationLookupResponse response;
        response.m_session = b.m_session;
        if (zv_guid_null(&response.m_session))
            zv_guid_generate(&response.m_session);
        BrandingResourceLocationLookupResultRequest result = b.m_brandingResult;
        result.m_session = response.m_session;
        std::function<void()> after;
        if (b.m_pushBrandingResult)
            after = [=] {
                push(component, from, "brandingResourceLookupResult",
                     written(writeBrandingResourceLocationLookupResultRequest, result));
            };
        reply(component, stanza, b.m_brandingLookup,
              written(writeBrandingResourceLocationLookupResponse, response), after);
    } else if (kind == "disconnectedCallInfo") {
        reply(component, stanza, b.m_disconnectInfo,
              written(writeDisconnectedCallInfoResponse, b.m_disconnectInfoResponse));
    } else {
        reply(component, stanza, unknown, "");
    }
}

void TestConferencingServer::setCrashServerUrl(const std::string& url)
{
    const std::string path = m_files.file("crash_url");
    const std::string temporary = path + ".new";
    FILE* file = fopen(temporary.c_str(), "w");
    if (!file)
        return;
    fwrite(url.data(), 1, url.size(), file);
    fclose(file);
    chmod(temporary.c_str(), 0644);
    rename(temporary.c_str(), path.c_str());
}

size_t TestConferencingServer::crashServerRequests() const
{
    const std::string log = m_prosody.log();
    size_t count = 0;
    for (size_t at = log.find("zvtest crashServerFind"); at != std::string::npos;
         at = log.find("zvtest crashServerFind", at + 1))
        ++count;
    return count;
}

} // namespace ZvTestServer
