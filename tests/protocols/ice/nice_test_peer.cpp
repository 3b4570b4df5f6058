#include "tests/protocols/ice/nice_test_peer.h"

#include "common/zv_environment/zv_thread.h"

#include <agent.h>
#include <cstring>

namespace zvtest {

namespace {

IceCandidate fromNice(const NiceCandidate* c)
{
    IceCandidate out = {};
    out.type = IceCandidate::CANDIDATE_TYPE(c->type);
    out.transport = IceCandidate::TRANSPORT_UDP;
    char text[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&c->addr, text);
    ipAddressFromString(&out.address, text, strlen(text));
    out.port = uint16_t(nice_address_get_port(&c->addr));
    ipAddressMakeUnspecified(&out.relatedAddress, IpAddress::IP_ADDRESS_V4);
    out.priority = c->priority;
    snprintf(out.foundation, sizeof out.foundation, "%s", c->foundation);
    return out;
}

NiceCandidate* toNice(const IceCandidate& c, unsigned stream, unsigned component)
{
    NiceCandidate* out = nice_candidate_new(NiceCandidateType(c.type));
    out->stream_id = stream;
    out->component_id = component;
    out->transport = NICE_CANDIDATE_TRANSPORT_UDP;
    char text[64] = {};
    ipAddressToString(text, sizeof text - 1, &c.address);
    nice_address_set_from_string(&out->addr, text);
    nice_address_set_port(&out->addr, c.port);
    out->base_addr = out->addr;
    out->priority = c.priority;
    snprintf(out->foundation, sizeof out->foundation, "%s", c.foundation);
    return out;
}

} // namespace

NicePeer::NicePeer(bool controlling, unsigned components) : m_components(components)
{
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_agent = nice_agent_new(m_context, NICE_COMPATIBILITY_RFC5245);
    g_object_set(m_agent, "controlling-mode", controlling ? TRUE : FALSE, "upnp", FALSE, "ice-tcp",
                 FALSE, NULL);
    NiceAddress address;
    nice_address_init(&address);
    nice_address_set_from_string(&address, "127.0.0.1");
    nice_agent_add_local_address(m_agent, &address);
    m_stream = nice_agent_add_stream(m_agent, components);
    for (unsigned c = 1; c <= components; ++c)
        nice_agent_attach_recv(m_agent, m_stream, c, m_context,
                               reinterpret_cast<NiceAgentRecvFunc>(&NicePeer::onReceive), this);
    g_signal_connect(m_agent, "candidate-gathering-done", G_CALLBACK(&NicePeer::onGatheringDone),
                     this);
    m_thread = std::thread([this] { g_main_loop_run(m_loop); });
}

NicePeer::~NicePeer()
{
    g_main_loop_quit(m_loop);
    m_thread.join();
    g_object_unref(m_agent);
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void NicePeer::setRelay(unsigned short port, const std::string& user, const std::string& password)
{
    for (unsigned c = 1; c <= m_components; ++c)
        nice_agent_set_relay_info(m_agent, m_stream, c, "127.0.0.1", port, user.c_str(),
                                  password.c_str(), NICE_RELAY_TYPE_TURN_UDP);
}

void NicePeer::onReceive(_NiceAgent*, unsigned, unsigned component, unsigned length, char* bytes,
                         void* self)
{
    NicePeer* peer = static_cast<NicePeer*>(self);
    std::lock_guard<std::mutex> lock(peer->m_mutex);
    if (component <= 2)
        peer->m_received[component].push_back(std::string(bytes, length));
}

void NicePeer::onGatheringDone(_NiceAgent*, unsigned, void* self)
{
    static_cast<NicePeer*>(self)->m_gathered = true;
}

bool NicePeer::gather(unsigned ms)
{
    if (!nice_agent_gather_candidates(m_agent, m_stream))
        return false;
    for (unsigned waited = 0; !m_gathered && waited < ms; waited += 10)
        zv_sleep(10);
    gchar* ufrag = nullptr;
    gchar* password = nullptr;
    nice_agent_get_local_credentials(m_agent, m_stream, &ufrag, &password);
    m_ufrag = ufrag != nullptr ? ufrag : "";
    m_password = password != nullptr ? password : "";
    g_free(ufrag);
    g_free(password);
    return m_gathered;
}

std::vector<IceCandidate> NicePeer::localCandidates(unsigned component)
{
    std::vector<IceCandidate> out;
    GSList* list = nice_agent_get_local_candidates(m_agent, m_stream, component);
    for (GSList* at = list; at != nullptr; at = at->next) {
        out.push_back(fromNice(static_cast<NiceCandidate*>(at->data)));
        nice_candidate_free(static_cast<NiceCandidate*>(at->data));
    }
    g_slist_free(list);
    return out;
}

void NicePeer::setRemote(const std::string& ufrag, const std::string& password)
{
    nice_agent_set_remote_credentials(m_agent, m_stream, ufrag.c_str(), password.c_str());
}

void NicePeer::setRemoteCandidates(unsigned component, const std::vector<IceCandidate>& candidates)
{
    GSList* list = nullptr;
    for (const IceCandidate& c : candidates)
        list = g_slist_append(list, toNice(c, m_stream, component));
    nice_agent_set_remote_candidates(m_agent, m_stream, component, list);
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
}

bool NicePeer::ready(unsigned component)
{
    return nice_agent_get_component_state(m_agent, m_stream, component) ==
           NICE_COMPONENT_STATE_READY;
}

bool NicePeer::waitReady(unsigned component, unsigned ms)
{
    for (unsigned waited = 0; waited <= ms; waited += 10) {
        if (ready(component))
            return true;
        zv_sleep(10);
    }
    return false;
}

bool NicePeer::selectedPair(unsigned component, IceCandidate* local, IceCandidate* remote)
{
    NiceCandidate* l = nullptr;
    NiceCandidate* r = nullptr;
    if (!nice_agent_get_selected_pair(m_agent, m_stream, component, &l, &r))
        return false;
    *local = fromNice(l);
    *remote = fromNice(r);
    return true;
}

bool NicePeer::send(unsigned component, const std::string& bytes)
{
    return nice_agent_send(m_agent, m_stream, component, unsigned(bytes.size()), bytes.data()) ==
           int(bytes.size());
}

std::vector<std::string> NicePeer::received(unsigned component)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return component <= 2 ? m_received[component] : std::vector<std::string>();
}

void NicePeer::goSilent()
{
    nice_agent_remove_stream(m_agent, m_stream);
}

} // namespace zvtest
