// The contact models under load, each against a plain standard container doing the same job:
// 1. a roster of 10,000 JIDs reported through the hub's roster receiver (each finds or makes
//    its contact) and the "Contact list" drained, against inserting the same records into a
//    std::unordered_map keyed by JID;
// 2. 10,000 chat messages stored in a contact's history (in order, and with 1% arriving late)
//    and walked both ways, against a std::multimap keyed by time.
#include "bench/support/model_hub.h"
#include "client_core/models/contact.h"
#include "client_core/models/contact_list.h"
#include "tests/client_core/models/support/roster_entry.h"
#include "tests/client_core/models/support/test_desktop.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace ClientCore::Models;

const int ROSTER_SIZE = 10000;
const int MESSAGES = 10000;

benchhub::ModelHub& hub()
{
    static benchhub::ModelHub instance;
    return instance;
}

std::vector<modeltest::RosterEntry> rosterEntries()
{
    std::vector<modeltest::RosterEntry> entries;
    for (int i = 0; i < ROSTER_SIZE; ++i)
        entries.emplace_back("person" + std::to_string(i) + "@example.com",
                             ::Xmpp::PRESENCE_STATE_AVAILABLE, ::Xmpp::CLIENT_TYPE_PC);
    return entries;
}

template <typename Core> void applyAll(UserModels* user, Core* model)
{
    while (auto* event = model->processEvent()) {
        user->deletingObject();
        delete event;
        user->doneDeletingObject();
    }
}

void BM_RosterIntoContacts(benchmark::State& state)
{
    UserModels* user = hub().user;
    auto* receiver = (ClientCore::Xmpp::RosterListEventHandler*)user;
    std::vector<modeltest::RosterEntry> entries = rosterEntries();
    for (auto _ : state) {
        for (modeltest::RosterEntry& entry : entries)
            receiver->contactAdded(&entry);
        applyAll(user, user->getContactList());
        benchmark::DoNotOptimize(user->getContactList()->enumerateContacts(nullptr));

        // The roster empties again (untimed): the contacts go.
        state.PauseTiming();
        std::vector<Contact*> contacts;
        for (modeltest::RosterEntry& entry : entries)
            contacts.push_back(user->findContactByJid(entry.getJid().c_str()));
        for (modeltest::RosterEntry& entry : entries)
            receiver->contactRemoved(&entry);
        for (Contact* contact : contacts)
            applyAll(user, contact);
        applyAll(user, user->getContactList());
        modeltest::deletePendingModels(user);
        state.ResumeTiming();
    }
}

struct Record
{
    std::string jid;
    int presence;
    int clientType;
};

void BM_RosterIntoUnorderedMap(benchmark::State& state)
{
    std::vector<modeltest::RosterEntry> entries = rosterEntries();
    for (auto _ : state) {
        std::unordered_map<std::string, Record> records;
        for (modeltest::RosterEntry& entry : entries) {
            const std::string jid = entry.getJid();
            auto found = records.find(jid);
            if (found == records.end())
                found = records.emplace(jid, Record{jid, 0, 0}).first;
            found->second.presence = entry.getPresence();
            found->second.clientType = entry.getClientType();
        }
        int count = 0;
        for (const auto& record : records)
            count += record.second.presence;
        benchmark::DoNotOptimize(count);
    }
}

// Message times: in order, or every hundredth a minute late.
std::vector<int64_t> messageTimes(bool someLate)
{
    std::vector<int64_t> times;
    for (int i = 0; i < MESSAGES; ++i)
        times.push_back(1700000000 + i - (someLate && i % 100 == 99 ? 60 : 0));
    return times;
}

class Walk : public ContactMessageEnumerator
{
public:
    void message(const ContactMessage* m) override { m_sum += m->getTime(); }
    int64_t m_sum = 0;
};

void BM_ContactHistory(benchmark::State& state)
{
    UserModels* user = hub().user;
    const std::vector<int64_t> times = messageTimes(state.range(0) != 0);
    user->deletingObject();
    Contact* contact = user->createContactInternal({nullptr, __FILE__, __LINE__});
    contact->addMethod("", CONTACT_METHOD_TYPE_XMPP, CONTACT_METHOD_SOURCE_CONTACT_LIST,
                       "chat@example.com");
    user->doneDeletingObject();
    const std::string text = "a message of ordinary length";
    for (auto _ : state) {
        for (int64_t time : times)
            contact->addMessage(new ContactMessage(time, text, true));
        Walk walk;
        contact->enumerateMessagesOldestToNewest(&walk);
        contact->enumerateMessagesNewestToOldest(&walk);
        benchmark::DoNotOptimize(walk.m_sum);
        user->deletingObject();
        contact->clearStoredMessages();
        user->doneDeletingObject();
    }
}

void BM_HistoryInMultimap(benchmark::State& state)
{
    const std::vector<int64_t> times = messageTimes(state.range(0) != 0);
    const std::string text = "a message of ordinary length";
    for (auto _ : state) {
        std::multimap<int64_t, std::string> history;
        for (int64_t time : times)
            history.emplace(time, text);
        int64_t sum = 0;
        for (const auto& message : history)
            sum += message.first;
        for (auto it = history.rbegin(); it != history.rend(); ++it)
            sum += it->first;
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_RosterIntoContacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RosterIntoUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryInMultimap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
