// The meetroom member list taking one item of 10,000 members, against inserting the same records
// into a std::unordered_map keyed by JID:
// - BM_MemberListReceiver: the members node's receiver fed the item's elements as the XMPP stack
//   hands them over (entry reader, JID index, entries, reports);
// - BM_MemberListEntries: the list given the records the entry reader made;
// - BM_MemberListRepeat: the same item again in upper case, every member found and modified,
//   against finding and overwriting each record in the map;
// - BM_MemberListThroughConnection: the whole item as bytes through the in-memory XMPP connection
//   (stanza parsing included), for scale.
#include "client_core/zv_control/meetroom_member_list.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace ClientCore::ZvControl;
using Xml::XmlParserClient;
typedef ZvMeetroomMessages::MeetroomMemberListEntry Record;

const int MEMBERS = 10000;
const char* const ROOM = "0a000000-0000-0000-0000-000000000000";
const std::string NS = ZV_NAMESPACE_MEETROOM;

class Counter : public MeetroomMemberListEventHandler
{
public:
    void memberAdded(MeetroomMemberListEntryInterface*) override { ++m_events; }
    void memberRemoved(MeetroomMemberListEntryInterface*) override { ++m_events; }
    void memberModified(MeetroomMemberListEntryInterface*) override { ++m_events; }
    long m_events = 0;
};

// The members' attribute values, in lower or upper case, made once.
struct Members
{
    explicit Members(bool upper)
    {
        for (int i = 0; i < MEMBERS; ++i) {
            std::string jid = "member" + std::to_string(i) + "@example.com";
            if (upper)
                for (char& c : jid)
                    c = char(toupper(static_cast<unsigned char>(c)));
            m_jids.push_back(jid);
            m_names.push_back("Member " + std::to_string(i));
            Record record = {};
            std::snprintf(record.m_name, sizeof(record.m_name), "%s", m_names.back().c_str());
            std::snprintf(record.m_jid, sizeof(record.m_jid), "%s", jid.c_str());
            record.m_member = true;
            m_records.push_back(record);
        }
    }
    std::vector<std::string> m_jids, m_names;
    std::vector<Record> m_records;
};

const Members& lower()
{
    static const Members members(false);
    return members;
}

const Members& upper()
{
    static const Members members(true);
    return members;
}

XmlParserClient::ElementAttribute attribute(const char* name, const std::string& value)
{
    return {nullptr, 0, name, std::strlen(name), value.c_str(), value.size()};
}

// One whole item handed to a receiver element by element.
void feedItem(ZvMeetroomMemberListReceiver* receiver, const Members& members)
{
    static const std::string truth = "true";
    receiver->itemReceived(nullptr, "ps.example.com", 14, "current", 7);
    receiver->elementStart(NS.c_str(), NS.size(), "memberList", 10, nullptr, 0);
    for (int i = 0; i < MEMBERS; ++i) {
        const XmlParserClient::ElementAttribute attributes[] = {
            attribute("name", members.m_names[size_t(i)]),
            attribute("jid", members.m_jids[size_t(i)]), attribute("member", truth)};
        receiver->elementStart(NS.c_str(), NS.size(), "memberListEntry", 15, attributes, 3);
        receiver->elementEnd(NS.c_str(), NS.size(), "memberListEntry", 15);
    }
    receiver->elementEnd(NS.c_str(), NS.size(), "memberList", 10);
    receiver->payloadComplete();
}

ZvGuid room()
{
    ZvGuid guid;
    zv_guid_from_string(&guid, ROOM);
    return guid;
}

// A list that never subscribes, with a receiver of its own kind to feed.
struct Fixture
{
    Fixture()
        : m_room(room()),
          m_list(createMeetroomMemberList(&m_counter, &m_room, nullptr, "ps.example.com", true)),
          m_receiver(m_list, &m_room, nullptr, "ps.example.com")
    {
    }
    ~Fixture() { delete m_list; }
    Counter m_counter;
    ZvGuid m_room;
    MeetroomMemberList* m_list;
    ZvMeetroomMemberListReceiver m_receiver;
};

// Times feed on a fresh, empty list each round; making and deleting the list is not timed.
template <typename Feed> void timeFreshList(benchmark::State& state, Feed feed)
{
    for (auto _ : state) {
        state.PauseTiming();
        Fixture* fixture = new Fixture;
        state.ResumeTiming();
        feed(fixture);
        benchmark::DoNotOptimize(fixture->m_counter.m_events);
        state.PauseTiming();
        delete fixture;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MEMBERS);
}

void BM_MemberListReceiver(benchmark::State& state)
{
    const Members& members = lower();
    timeFreshList(state, [&](Fixture* fixture) { feedItem(&fixture->m_receiver, members); });
}
BENCHMARK(BM_MemberListReceiver)->Unit(benchmark::kMicrosecond);

void BM_MemberListEntries(benchmark::State& state)
{
    const Members& members = lower();
    timeFreshList(state, [&](Fixture* fixture) {
        for (const Record& record : members.m_records)
            fixture->m_list->entryReceived(record);
        fixture->m_list->itemComplete();
    });
}
BENCHMARK(BM_MemberListEntries)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapInsert(benchmark::State& state)
{
    const Members& members = lower();
    for (auto _ : state) {
        auto* map = new std::unordered_map<std::string, Record>;
        for (const Record& record : members.m_records)
            map->emplace(record.m_jid, record);
        benchmark::DoNotOptimize(map->size());
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MEMBERS);
}
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMicrosecond);

void BM_MemberListRepeat(benchmark::State& state)
{
    Fixture fixture;
    feedItem(&fixture.m_receiver, lower());
    const Members& again = upper();
    for (auto _ : state)
        feedItem(&fixture.m_receiver, again);
    state.SetItemsProcessed(state.iterations() * MEMBERS);
}
BENCHMARK(BM_MemberListRepeat)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapUpdate(benchmark::State& state)
{
    std::unordered_map<std::string, Record> map;
    for (const Record& record : lower().m_records)
        map.emplace(record.m_jid, record);
    const Members& again = lower();
    for (auto _ : state) {
        for (const Record& record : again.m_records)
            map[record.m_jid] = record;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * MEMBERS);
}
BENCHMARK(BM_UnorderedMapUpdate)->Unit(benchmark::kMicrosecond);

void BM_MemberListThroughConnection(benchmark::State& state)
{
    xmpptest::initialiseRuntime();
    xmpptest::TestAllocator allocator;
    xmpptest::EventRecorder events;
    xmpptest::TestConnection* connection = new xmpptest::TestConnection(&events, &allocator);
    connection->goReady();
    std::string stanza = "<message from='ps.example.com'><event "
                         "xmlns='http://jabber.org/protocol/pubsub#event'><items node='" +
                         NS + "/" + ROOM + "/members'><item id='current'><memberList xmlns='" + NS +
                         "'>";
    const Members& members = lower();
    for (int i = 0; i < MEMBERS; ++i)
        stanza += "<memberListEntry name='" + members.m_names[size_t(i)] + "' jid='" +
                  members.m_jids[size_t(i)] + "' member='true'/>";
    stanza += "</memberList></item></items></event></message>";
    const ZvGuid guid = room();
    Counter counter;
    for (auto _ : state) {
        state.PauseTiming();
        MeetroomMemberList* list =
            createMeetroomMemberList(&counter, &guid, connection, "ps.example.com", false);
        connection->wire();
        state.ResumeTiming();
        connection->receive(stanza);
        state.PauseTiming();
        list->suspend(true);
        delete list;
        connection->wire();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(counter.m_events);
    state.SetItemsProcessed(state.iterations() * MEMBERS);
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    connection->destroy();
}
BENCHMARK(BM_MemberListThroughConnection)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
