#include "client_core/zv_control/server_choice.h"

#include "client_core/media/media_services.h"
#include "client_core/zv_control/control_request.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/authp_client_messages/base_domain_messages.h"
#include "protocols/xmpp/xmpp_common_interface.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

namespace {

// Process-wide settings and the debug record.
std::mutex settingsMutex;
std::string preferredMixhall;
std::string fallbackMixhall;
bool serverChooserDebug = false;
std::string serverChooserDebugText;

// The answer of one pre-hello. One requester per candidate, so that an answer being read on
// the receive thread and a time-out reported on the clean-up thread never share a record.
class PreHelloRequester : public PreHelloResponseHandler
{
public:
    PreHelloRequester(std::shared_ptr<PreHelloSender::Link> link, const char* jid,
                      unsigned long jidLength)
        : m_link(std::move(link)), m_jid(jid, jidLength), m_payloadSeen(false)
    {
    }
    void resultReceived(void* userData) override
    {
        PreHelloResponseHandler::resultReceived(userData);
        m_payloadSeen = false;
    }
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
        m_payloadSeen = true;
        PreHelloResponseHandler::elementStart(nameSpace, nameSpaceLength, name, nameLength,
                                              attributes, attributeCount);
    }
    void gotResponse() override;
    const std::string& jid() const { return m_jid; }

private:
    std::shared_ptr<PreHelloSender::Link> m_link;
    std::string m_jid;
    bool m_payloadSeen; // a result without a payload is an answer without hosts
};

class HelloRequester : public HelloResponseHandler
{
public:
    HelloRequester(HelloSender* sender, const std::string& jid) : m_sender(sender), m_jid(jid) {}
    void gotResponse() override
    {
        HelloResponse response = HelloResponse();
        ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
        HelloSender* sender = m_sender;
        std::string jid = m_jid;
        delete this;
        sender->answerReceived(jid, condition, &response);
    }

private:
    HelloSender* m_sender;
    std::string m_jid;
};

void appendNumber(std::string* text, long long value)
{
    *text += std::to_string(value);
}

} // namespace

// The requesters of a sender reach it through the link; the sender's destructor clears it, so
// an answer that arrives after the sender was deleted is dropped. Recursive: a handler may
// delete the sender from inside a report that an answer caused.
struct PreHelloSender::Link
{
    std::recursive_mutex m_mutex;
    PreHelloSender* m_sender;
};

void PreHelloRequester::gotResponse()
{
    PreHelloResponse response = PreHelloResponse();
    ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    if (condition == ::Xmpp::ERROR_CONDITION_NONE && !m_payloadSeen)
        response = PreHelloResponse();
    std::shared_ptr<PreHelloSender::Link> link = m_link;
    std::string jid = m_jid;
    delete this;
    std::lock_guard<std::recursive_mutex> lock(link->m_mutex);
    if (link->m_sender)
        link->m_sender->answerReceived(jid, condition, &response);
}

// BaseDomainRequestSender.

BaseDomainRequestSender::BaseDomainRequestSender(::Xmpp::CommonInterface* client,
                                                 BaseDomainResponseCallback* callback)
    : m_client(client), m_callback(callback)
{
}

bool BaseDomainRequestSender::getBaseDomain()
{
    char bareJid[257];
    if (m_client->getBareJid(bareJid, sizeof(bareJid)) == 0)
        return false;
    char space[256];
    TextBuffer<char> buffer(space, sizeof(space));
    AuthpClientMessages::BaseDomainRequest request;
    AuthpClientMessages::writeBaseDomainRequest(&buffer, &request);
    return sendControlRequest(m_client, bareJid, ::Xmpp::IQ_TYPE_GET, buffer, this);
}

void BaseDomainRequestSender::gotResponse()
{
    AuthpClientMessages::BaseDomainResponse response;
    if (getResponse(&response) == ::Xmpp::ERROR_CONDITION_NONE)
        m_callback->getBaseDomainSuccess(response.m_baseDomain);
    else
        m_callback->getBaseDomainFailure();
}

// PreHelloSender.

PreHelloSender::PreHelloSender(ZvTimerSystem* timers, ::Xmpp::CommonInterface* client,
                               PreHelloResponseEventHandler* handler)
    : m_handler(handler), m_client(client), m_lookup(nullptr),
      m_baseDomainSender(new BaseDomainRequestSender(client, this)), m_link(new Link()),
      m_searchComplete(false), m_refused(false), m_timedOut(false), m_outstanding(0),
      m_windowOpen(false), m_chosen(false), m_timer(timers->createTimer()), m_windowOpenedAt(0)
{
    m_link->m_sender = this;
    Media::clearCandidateServers();
}

PreHelloSender::~PreHelloSender()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_link->m_mutex);
        m_link->m_sender = nullptr;
    }
    if (m_timer)
        m_timer->Destroy();
    Media::clearCandidateServers();
    delete m_lookup;
    delete m_baseDomainSender;
}

bool PreHelloSender::startPreHello()
{
    return m_baseDomainSender->getBaseDomain();
}

void PreHelloSender::setPreferredMixhall(const char* jid)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    preferredMixhall = jid ? jid : "";
}

void PreHelloSender::setFallbackMixhall(const char* jid)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    fallbackMixhall = jid ? jid : "";
}

void PreHelloSender::getBaseDomainSuccess(std::string baseDomain)
{
    startLookup(baseDomain.c_str());
}

void PreHelloSender::getBaseDomainFailure()
{
    startLookup(nullptr);
}

void PreHelloSender::startLookup(const char* domain)
{
    if (!m_lookup)
        m_lookup = m_client->lookupComponent(this, nullptr, nullptr, nullptr, domain);
    if (!m_lookup || !m_lookup->startLookup())
        m_handler->preHelloNoServers(HELLO_FAILURE_REASON_TIMEOUT);
}

void PreHelloSender::result(const char* jid, unsigned long jidLength)
{
    char space[256];
    TextBuffer<char> buffer(space, sizeof(space));
    PreHelloRequest request;
    writePreHelloRequest(&buffer, &request);
    std::string target(jid, jidLength);
    PreHelloRequester* requester = new PreHelloRequester(m_link, jid, jidLength);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_outstanding;
    if (!sendControlRequest(m_client, target.c_str(), ::Xmpp::IQ_TYPE_GET, buffer, requester)) {
        --m_outstanding;
        delete requester;
    }
}

void PreHelloSender::searchComplete()
{
    bool chooseNow = false, armTimer = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_searchComplete = true;
        if (m_outstanding == 0)
            openChoiceWindowLocked(&chooseNow, &armTimer);
    }
    if (armTimer)
        armChoiceTimer();
    if (chooseNow)
        choose();
}

void PreHelloSender::answerReceived(const std::string& jid, ::Xmpp::ERROR_CONDITION condition,
                                    const PreHelloResponse* response)
{
    bool chooseNow = false, armTimer = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_outstanding > 0)
            --m_outstanding;
        if (condition == ::Xmpp::ERROR_CONDITION_NO_RESPONSE) {
            m_timedOut = true;
        } else if (condition == ::Xmpp::ERROR_CONDITION_NONE && response->m_choiceNever) {
            m_refused = true;
        } else if (condition == ::Xmpp::ERROR_CONDITION_NONE) {
            m_answers.push_back({jid, *response});
            for (uint32_t i = 0; i < response->m_hostCount && i < PreHelloResponse::MAX_HOSTS; ++i)
                Media::addCandidateMixhall(jid, response->m_hosts[i].m_address,
                                           response->m_hosts[i].m_port);
            for (uint32_t i = 0;
                 i < response->m_turnServerCount && i < PreHelloResponse::MAX_TURN_SERVERS; ++i)
                Media::addCandidateTurnServer(response->m_turnServers[i].m_id,
                                              response->m_turnServers[i].m_address,
                                              response->m_turnServers[i].m_port);
        }
        if (m_searchComplete && m_outstanding == 0)
            openChoiceWindowLocked(&chooseNow, &armTimer);
    }
    if (armTimer)
        armChoiceTimer();
    if (chooseNow)
        choose();
}

void PreHelloSender::openChoiceWindowLocked(bool* chooseNow, bool* armTimer)
{
    if (m_windowOpen)
        return;
    m_windowOpen = true;
    m_windowOpenedAt = zv_timer_now();
    bool always = false;
    for (const Answer& answer : m_answers)
        always = always || answer.m_response.m_choiceAlways;
    if (always || m_answers.size() < 2 || !m_timer) {
        *chooseNow = true;
        return;
    }
    *armTimer = true;
}

// Outside m_mutex: a timer callback holds the timer system's lock and takes m_mutex.
void PreHelloSender::armChoiceTimer()
{
    m_timer->set(m_windowOpenedAt + CHOICE_DELAY_MS, &PreHelloSender::timerExpired, this);
}

void PreHelloSender::timerExpired(void* sender)
{
    static_cast<PreHelloSender*>(sender)->choose();
}

// The choice: a server that demands it; else the lowest cost, where the preferred mix hall
// costs 0 and any other server its best measured round-trip time, directly or through one of
// its TURN servers (plus a few random milliseconds so that equal servers share the load); else
// the fallback mix hall; else a random answer.
void PreHelloSender::choose()
{
    std::vector<Answer> answers;
    bool timedOut, refused;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_chosen)
            return;
        m_chosen = true;
        answers = m_answers;
        timedOut = m_timedOut;
        refused = m_refused;
    }
    std::string preferred, fallback;
    bool debug;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        preferred = preferredMixhall;
        fallback = fallbackMixhall;
        debug = serverChooserDebug;
    }
    std::string text = "Choosing from ";
    appendNumber(&text, long(answers.size()));
    text += " servers after ";
    appendNumber(&text, (long long)(zv_timer_now() - m_windowOpenedAt));
    text += "ms\nFallback server " + fallback + "\n";

    const Answer* chosen = nullptr;
    bool demanded = false;
    const Answer* best = nullptr;
    long bestCost = 65535;
    for (size_t i = 0; i < answers.size() && !demanded; ++i) {
        const Answer& answer = answers[i];
        text += " Server " + answer.m_jid;
        if (answer.m_response.m_choiceAlways) {
            text += " chosen by request of server\n";
            for (size_t j = i + 1; j < answers.size(); ++j)
                if (answers[j].m_response.m_choiceAlways)
                    text += "  ERROR: " + answers[j].m_jid + " also requests to be chosen\n";
            chosen = &answer;
            demanded = true;
            break;
        }
        if (!preferred.empty() && preferred == answer.m_jid) {
            best = &answer;
            bestCost = 0;
            continue;
        }
        text += " (score (ignored) ";
        appendNumber(&text, answer.m_response.m_score);
        text += "):\n";
        int cost = Media::getCandidateServerRTT(answer.m_jid);
        text += "  RTT direct: ";
        if (cost == -1) {
            text += "Unreachable\n";
        } else {
            int r = ZvRandom::generateU8() & 3;
            appendNumber(&text, cost);
            text += "ms + ";
            appendNumber(&text, r);
            text += "ms random\n";
            if (cost + r < bestCost) {
                best = &answer;
                bestCost = cost + r;
            }
        }
        for (uint32_t t = 0;
             t < answer.m_response.m_turnServerCount && t < PreHelloResponse::MAX_TURN_SERVERS;
             ++t) {
            const PreHelloTurnServer& turn = answer.m_response.m_turnServers[t];
            text += "  RTT via ";
            text += turn.m_address;
            text += ": ";
            int local = Media::getCandidateServerRTT(turn.m_id);
            if (local == -1) {
                text += "Unreachable\n";
                continue;
            }
            long remote = turn.m_roundTripTimePresent ? long(turn.m_roundTripTimeMs) : 10000;
            int r = (ZvRandom::generateU8() & 3) | 4;
            appendNumber(&text, local);
            text += "ms local + ";
            appendNumber(&text, remote);
            text += "ms remote + ";
            appendNumber(&text, r);
            text += "ms random\n";
            if (local + remote + r < bestCost) {
                best = &answer;
                bestCost = local + remote + r;
            }
        }
    }
    if (!chosen && best && bestCost < 65535) {
        text += " Chosen best server " + best->m_jid + " with RTT ";
        appendNumber(&text, bestCost);
        text += "\n";
        chosen = best;
    }
    if (!chosen && !fallback.empty()) {
        for (const Answer& answer : answers) {
            if (answer.m_jid == fallback) {
                text += " Chosen fallback server " + answer.m_jid + "\n";
                chosen = &answer;
                break;
            }
        }
    }
    if (!chosen && !answers.empty()) {
        int m = 0;
        for (const Answer& answer : answers) {
            int s = ZvRandom::generateU8() & 15;
            if (s >= m) {
                chosen = &answer;
                m = s;
            }
        }
        text += " Chosen best server " + chosen->m_jid + " with score ";
        appendNumber(&text, m);
        text += "\n";
    }
    if (!chosen)
        text += " Couldn't find a mix hall\n";
    if (debug) {
        std::lock_guard<std::mutex> lock(settingsMutex);
        serverChooserDebugText = text;
    }
    // The report is the last thing done: the handler may delete the sender (not from the timer
    // thread, whose callbacks must not touch their own timer system).
    if (chosen) {
        const std::string jid = chosen->m_jid;
        m_handler->preHelloServerChosen(jid.c_str());
    } else {
        m_handler->preHelloNoServers(timedOut  ? HELLO_FAILURE_REASON_TIMEOUT
                                     : refused ? HELLO_FAILURE_REASON_REFUSED
                                               : HELLO_FAILURE_REASON_NO_SERVER);
    }
}

void enableServerChooserDebug()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    serverChooserDebug = true;
}

void writeServerChooserDebug(TextWriter* writer)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        text = serverChooserDebugText;
    }
    if (!text.empty())
        writer->newText(text.data(), unsigned(text.size()));
}

// HelloSender.

HelloSender::HelloSender(::Xmpp::CommonInterface* client, HelloResponseEventHandler* handler,
                         int keepaliveInterval)
    : m_handler(handler), m_client(client),
      m_lookup(client->lookupComponent(this, nullptr, nullptr, nullptr, nullptr)),
      m_keepaliveInterval(keepaliveInterval), m_searchComplete(false), m_timedOut(false),
      m_refused(false), m_succeeded(false), m_outstanding(0)
{
}

HelloSender::HelloSender(::Xmpp::CommonInterface* client, HelloResponseEventHandler* handler,
                         const char* server, int keepaliveInterval)
    : m_handler(handler), m_client(client), m_lookup(nullptr),
      m_keepaliveInterval(keepaliveInterval), m_server(server ? server : ""),
      m_searchComplete(true), m_timedOut(false), m_refused(false), m_succeeded(false),
      m_outstanding(0)
{
}

HelloSender::~HelloSender()
{
    delete m_lookup;
}

bool HelloSender::startLookup()
{
    if (!m_lookup && m_server.empty())
        return false;
    if (!m_lookup) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_outstanding;
        }
        if (sendHello(m_server))
            return true;
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_outstanding;
        return false;
    }
    // Not complete while the lookup runs; its answers may come before startLookup returns.
    m_searchComplete = false;
    if (m_lookup->startLookup())
        return true;
    m_searchComplete = true;
    return false;
}

bool HelloSender::sendHello(const std::string& jid)
{
    char space[256];
    TextBuffer<char> buffer(space, sizeof(space));
    HelloRequest request;
    request.m_protocol = 2;
    request.m_nextKeepalive = uint32_t(2 * m_keepaliveInterval);
    writeHelloRequest(&buffer, &request);
    HelloRequester* requester = new HelloRequester(this, jid);
    if (sendControlRequest(m_client, jid.c_str(), ::Xmpp::IQ_TYPE_GET, buffer, requester))
        return true;
    delete requester;
    return false;
}

void HelloSender::result(const char* jid, unsigned long jidLength)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_outstanding;
    }
    if (!sendHello(std::string(jid, jidLength))) {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_outstanding;
    }
}

bool HelloSender::finishedLocked(int* reason)
{
    *reason = -1;
    if (!m_searchComplete || m_outstanding != 0)
        return false;
    if (!m_succeeded)
        *reason = m_timedOut  ? HELLO_FAILURE_REASON_TIMEOUT
                  : m_refused ? HELLO_FAILURE_REASON_NOT_ACCEPTABLE
                              : HELLO_FAILURE_REASON_NO_SERVER;
    return true;
}

void HelloSender::searchComplete()
{
    int reason;
    bool finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_searchComplete = true;
        finished = finishedLocked(&reason);
    }
    if (!finished)
        return;
    HelloResponseEventHandler* handler = m_handler;
    delete this;
    if (reason >= 0)
        handler->helloFailure(HELLO_FAILURE_REASON(reason));
}

void HelloSender::answerReceived(const std::string& jid, ::Xmpp::ERROR_CONDITION condition,
                                 const HelloResponse* response)
{
    if (condition == ::Xmpp::ERROR_CONDITION_NONE)
        m_handler->helloSuccess(jid.c_str(), jid.size(), response);
    int reason;
    bool finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (condition == ::Xmpp::ERROR_CONDITION_NOT_ACCEPTABLE)
            m_refused = true;
        else if (condition == ::Xmpp::ERROR_CONDITION_NO_RESPONSE)
            m_timedOut = true;
        else if (condition == ::Xmpp::ERROR_CONDITION_NONE)
            m_succeeded = true;
        if (m_outstanding > 0)
            --m_outstanding;
        finished = finishedLocked(&reason);
    }
    if (!finished)
        return;
    HelloResponseEventHandler* handler = m_handler;
    delete this;
    if (reason >= 0)
        handler->helloFailure(HELLO_FAILURE_REASON(reason));
}

} // namespace ZvControl
} // namespace ClientCore
