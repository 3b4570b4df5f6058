#include "tools/test_server/device_handlers.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_namespace.h"
#include "tools/test_server/server_text.h"

#include <map>
#include <mutex>

namespace ZvTestServer {

namespace {

const char* const RESOURCES_NODE = ZV_SERVER_NAMESPACE_BASE "/control/resources";
const char* const CONNECTIONS_NODE = ZV_SERVER_NAMESPACE_BASE "/management/connections";

// Writes into a buffer large enough for any test's list; an overflow gives "" (which the
// client refuses), never a cut item.
template <typename Write> std::string written(Write write)
{
    std::vector<char> space(64 * 1024);
    TextBuffer<char> buffer(space.data(), space.size());
    write(&buffer);
    if (buffer.getRequestedLength() != buffer.getLength())
        return std::string();
    return std::string(buffer.getBuffer(), buffer.getLength());
}

} // namespace

struct DeviceScript::State
{
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<ZvControlMessages::ResourceQueryResponse>> m_answers;
    std::map<std::string, unsigned> m_queries;
    Reply m_reply;
};

DeviceScript::DeviceScript() : m_state(std::make_shared<State>()) {}

void DeviceScript::install(ServerBehaviour& behaviour) const
{
    std::shared_ptr<State> state = m_state;
    behaviour.m_handlers["resourceQuery"] = [state](RequestContext& request) {
        const std::string guid = request.payload().attribute("guid");
        Reply how;
        ZvControlMessages::ResourceQueryResponse answer;
        {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            const unsigned asked = state->m_queries[guid]++;
            auto found = state->m_answers.find(guid);
            if (found == state->m_answers.end() || found->second.empty()) {
                how = Reply::error(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
            } else {
                how = state->m_reply;
                answer = found->second[std::min<size_t>(asked, found->second.size() - 1)];
            }
        }
        request.reply(how, written([&](TextBuffer<char>* out) {
                          ZvControlMessages::writeResourceQueryResponse(out, &answer);
                      }));
    };
}

void DeviceScript::setAnswers(const ZvGuid& resource,
                              const std::vector<ZvControlMessages::ResourceQueryResponse>& answers)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_answers[guidText(resource)] = answers;
}

void DeviceScript::setReply(const Reply& reply)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_reply = reply;
}

void DeviceScript::clear()
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_answers.clear();
    m_state->m_queries.clear();
    m_state->m_reply = Reply();
}

unsigned DeviceScript::queries(const ZvGuid& resource) const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    auto found = m_state->m_queries.find(guidText(resource));
    return found == m_state->m_queries.end() ? 0 : found->second;
}

std::string
DeviceScript::resourceListItem(const std::string& serverName,
                               const std::vector<ZvControlMessages::ResourceListEntry>& list)
{
    return written([&](TextBuffer<char>* out) {
        ZvControlMessages::writeResourceListHeader(out, serverName.c_str());
        for (const auto& resource : list)
            ZvControlMessages::writeResourceListEntry(out, &resource);
        ZvControlMessages::writeResourceListFooter(out);
    });
}

std::string DeviceScript::connectionListItem(
    const std::string& serverName,
    const std::vector<ZvManagementClientMessages::ConnectionListEntry>& list)
{
    return written([&](TextBuffer<char>* out) {
        ZvManagementClientMessages::writeConnectionListEntryHeader(out, serverName.c_str());
        for (const auto& connection : list)
            ZvManagementClientMessages::writeConnectionListEntry(out, &connection);
        ZvManagementClientMessages::writeConnectionListEntryFooter(out);
    });
}

bool DeviceScript::publishResources(TestConferencingServer& server, const std::string& user,
                                    const std::string& serverName,
                                    const std::vector<ZvControlMessages::ResourceListEntry>& list)
{
    const std::string item = resourceListItem(serverName, list);
    return !item.empty() && server.publishToUser(user, RESOURCES_NODE, "current", item);
}

bool DeviceScript::publishCurrentResources(TestConferencingServer& server, const std::string& user,
                                           const std::function<std::string()>& item)
{
    return server.publishCurrentToUser(user, RESOURCES_NODE, "current", item);
}

bool DeviceScript::publishConnections(
    TestConferencingServer& server, const std::string& user, const std::string& serverName,
    const std::vector<ZvManagementClientMessages::ConnectionListEntry>& list)
{
    const std::string item = connectionListItem(serverName, list);
    return !item.empty() && server.publishToUser(user, CONNECTIONS_NODE, "current", item);
}

} // namespace ZvTestServer
