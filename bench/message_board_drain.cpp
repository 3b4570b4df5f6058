// A meetroom's message board: 10,000 wall messages (every tenth a repeat of a recent one) handed
// to the board as the wall delivers them (queued under the hub's events mutex) and drained with
// processEvent (duplicates looked for among the newest 50, at most 52 kept; every event deleted
// under the mutex, as the UI thread does), against a std::deque of messages with a
// std::unordered_set of their GUIDs kept to the same 52 entries.
#include "bench/support/model_hub.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/message_board.h"
#include "client_core/models/user_models.h"
#include "tests/client_core/models/support/test_desktop.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace ClientCore::Models;
using ZvMeetroomMessages::MeetroomMessageHeader;

const int MESSAGES = 10000;

ZvGuid guidFor(uint32_t n)
{
    ZvGuid guid;
    std::memset(&guid, 0, sizeof(guid));
    std::memcpy(guid.bytes, &n, sizeof(n));
    guid.bytes[15] = 0x5A;
    return guid;
}

// Oldest first; every tenth message repeats the one three before it.
std::vector<MeetroomMessageHeader> wallMessages()
{
    std::vector<MeetroomMessageHeader> messages;
    uint32_t next = 1;
    for (int i = 0; i < MESSAGES; ++i) {
        MeetroomMessageHeader h = MeetroomMessageHeader();
        if (i % 10 == 9) {
            h = messages[messages.size() - 3];
        } else {
            h.m_id = guidFor(next);
            h.m_type = ZvMeetroomMessages::MEETROOM_MESSAGE_TYPE_NORMAL;
            std::strcpy(h.m_from, "ann@localhost");
            std::strcpy(h.m_displayName, "Ann");
            h.m_timestamp = 1700000000 + next;
            h.m_index = next;
            h.m_senderType = ZvMeetroomMessages::MEETROOM_MESSAGE_SENDER_TYPE_MEMBER;
            ++next;
        }
        messages.push_back(h);
    }
    return messages;
}

struct Board
{
    Board()
    {
        user = models.user;
        user->deletingObject();
        ZvGuid guid = guidFor(0xFFFFFF);
        const MeetRoom::CreateAttributes attributes = {nullptr, guid};
        meetroom = createMeetRoom(user, {this, __FILE__, __LINE__}, &attributes);
        user->doneDeletingObject();
        board = meetroom->getMessageBoard();
    }
    benchhub::ModelHub models;
    UserModels* user;
    MeetRoom* meetroom;
    MessageBoard* board;
};

Board& boardHub()
{
    static Board instance;
    return instance;
}

void BM_MessageBoardDrain(benchmark::State& state)
{
    Board& b = boardHub();
    const std::vector<MeetroomMessageHeader> messages = wallMessages();
    const std::string text = "A message of ordinary length on the meetroom's board";
    for (auto _ : state) {
        b.board->clearStoredMessages();
        for (const MeetroomMessageHeader& h : messages)
            b.board->messageReceived(&h, text);
        int shown = 0;
        while (MessageBoardEvent* event = b.board->processEvent()) {
            ++shown;
            b.user->deletingObject();
            delete event;
            b.user->doneDeletingObject();
        }
        benchmark::DoNotOptimize(shown);
    }
}

struct PlainMessage
{
    ZvGuid guid;
    uint64_t index;
    int64_t timestamp;
    std::string from;
    std::string text;
};

struct GuidHash
{
    size_t operator()(const ZvGuid& g) const
    {
        uint64_t a, b;
        std::memcpy(&a, g.bytes, 8);
        std::memcpy(&b, g.bytes + 8, 8);
        return std::hash<uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};
struct GuidEqual
{
    bool operator()(const ZvGuid& a, const ZvGuid& b) const
    {
        return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
    }
};

void BM_DequeWithGuidSet(benchmark::State& state)
{
    const std::vector<MeetroomMessageHeader> messages = wallMessages();
    const std::string text = "A message of ordinary length on the meetroom's board";
    for (auto _ : state) {
        std::deque<PlainMessage> cache;
        std::unordered_set<ZvGuid, GuidHash, GuidEqual> guids;
        int shown = 0;
        for (const MeetroomMessageHeader& h : messages) {
            PlainMessage message = {h.m_id, h.m_index, h.m_timestamp, h.m_from, text};
            if (guids.count(message.guid))
                continue;
            ++shown;
            guids.insert(message.guid);
            cache.push_front(std::move(message));
            if (cache.size() > MessageBoard::CACHE_LIMIT) {
                guids.erase(cache.back().guid);
                cache.pop_back();
            }
        }
        benchmark::DoNotOptimize(shown);
    }
}

BENCHMARK(BM_MessageBoardDrain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DequeWithGuidSet)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
