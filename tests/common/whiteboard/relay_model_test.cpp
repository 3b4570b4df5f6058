// The whiteboard relay and clients together: one relay and three client models joined by
// loopback transports, with a hand-driven clock.
#include "common/whiteboard/server_model.h"

#include "tests/common/whiteboard/whiteboard_loopback.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace whiteboard;

namespace {

using test::describeAll;
using test::FakeClock;
using test::LoopbackTransport;
using test::RecordingRenderer;

std::string idText(const PathID& id)
{
    std::ostringstream os;
    os << id;
    return os.str();
}

struct Participant
{
    std::shared_ptr<ClientModel> model;
    LoopbackTransport::Ptr clientEnd;
    LoopbackTransport::Ptr relayEnd;
};

struct WhiteboardRelay : ::testing::Test
{
    Participant join(const std::string& who)
    {
        Participant p;
        auto ends = LoopbackTransport::pair();
        p.clientEnd = ends.first;
        p.relayEnd = ends.second;
        p.model = std::make_shared<ClientModel>(std::make_shared<NullTransport>(), clock);
        p.model->set_who(who);
        relay.add_client(p.relayEnd);
        p.model->set_transport(p.clientEnd);
        participants.push_back(p);
        return p;
    }

    // Delivers until nothing is queued anywhere.
    void settle()
    {
        for (bool busy = true; busy;) {
            busy = false;
            for (Participant& p : participants) {
                busy |= p.relayEnd->pump(relay);
            }
            for (Participant& p : participants) {
                busy |= p.model->pump();
            }
        }
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ServerModel relay;
    std::vector<Participant> participants;
};

TEST_F(WhiteboardRelay, ThreeClientsEndWithTheSameDrawing)
{
    Participant a = join("Ann");
    Participant b = join("Bo");
    settle();

    // Concurrent live strokes of A and B, with the same z (both start at 1).
    PenAttrs live;
    live.set_live(true);
    int pa = a.model->pen_down(live);
    int pb = b.model->pen_down(live);
    for (int i = 0; i < 6; ++i) {
        clock->advanceMs(20);
        a.model->add_point(float(i), 0.5f * float(i), pa);
        b.model->add_point(float(i), 10 - float(i), pb);
        settle();
    }
    // B's stroke reached the relay second with a used z: B was told to restack it.
    bool bGotChangeZ = false;
    for (const std::string& text : b.relayEnd->sent) {
        bGotChangeZ |= text.find("change_z") != std::string::npos;
    }
    EXPECT_TRUE(bGotChangeZ);
    EXPECT_EQ(relay.max_z(), 2u);

    // A late joiner gets everything at once, open strokes included.
    Participant c = join("Cy");
    settle();
    EXPECT_EQ(describeAll(*c.model), describeAll(*a.model));

    // Strokes go on and end; C draws a simplified stroke and sends a highlight.
    for (int i = 6; i < 9; ++i) {
        clock->advanceMs(60);
        a.model->add_point(float(i), 3, pa);
        b.model->add_point(float(i), 1, pb);
    }
    a.model->pen_up(pa);
    settle();
    b.model->pen_up(pb);
    PenAttrs smooth;
    smooth.set_simplify(true);
    smooth.set_width(2);
    int pc = c.model->pen_down(smooth);
    for (int i = 0; i <= 30; ++i) {
        c.model->add_point(float(i) * 0.7f, float(i * i) * 0.05f, pc);
    }
    c.model->pen_up(pc);
    c.model->point(5, 5);
    settle();

    const std::vector<std::string> expected = describeAll(relay);
    ASSERT_EQ(expected.size(), 3u);
    for (const Participant& p : participants) {
        EXPECT_EQ(describeAll(*p.model), expected);
        EXPECT_EQ(p.model->skipped_messages(), 0u);
    }
    // z values are all different, and every path is finished.
    std::map<unsigned, int> zs;
    for (auto& entry : relay.paths()) {
        zs[entry.second->z()]++;
        EXPECT_TRUE(entry.second->finished());
    }
    EXPECT_EQ(zs.size(), 3u);

    // A and B drew the highlight for 500 ms; C did not record its own.
    clock->advanceMs(500);
    for (const Participant& p : participants) {
        RecordingRenderer r(Renderer::DRAW_HIGHLIGHTS);
        p.model->draw(r, nullptr);
        EXPECT_EQ(r.highlights.size(), p.model == c.model ? 0u : 1u);
    }
    clock->advanceMs(1);
    for (const Participant& p : participants) {
        RecordingRenderer r(Renderer::DRAW_HIGHLIGHTS);
        p.model->draw(r, nullptr);
        EXPECT_TRUE(r.highlights.empty());
    }

    // Pruning moves every finished path to the finished list.
    for (const Participant& p : participants) {
        RecordingRenderer r(Renderer::DRAW_AND_PRUNE);
        p.model->draw(r, nullptr);
        EXPECT_EQ(r.paths.size(), 3u);
        EXPECT_TRUE(p.model->active().empty());
        EXPECT_EQ(p.model->finished().size(), 3u);
    }
}

TEST_F(WhiteboardRelay, ALiveStrokeWithoutPointsIsAnnouncedWithItsFirstPoint)
{
    Participant a = join("Ann");
    Participant b = join("Bo");
    settle();
    PenAttrs live;
    live.set_live(true);
    int first = a.model->pen_down(live);
    int second = a.model->pen_down(live);
    // The first pen's live send comes while the second has no point yet.
    clock->advanceMs(60);
    a.model->add_point(1, 1, first);
    a.model->add_point(2, 2, second);
    clock->advanceMs(60);
    a.model->add_point(3, 3, second);
    a.model->pen_up(second);
    a.model->pen_up(first);
    settle();
    EXPECT_EQ(describeAll(*b.model), describeAll(*a.model));
    EXPECT_EQ(b.model->skipped_messages(), 0u);
}

TEST_F(WhiteboardRelay, ZIsAcceptedOnlyAboveEverythingAccepted)
{
    Participant a = join("Ann");
    Participant b = join("Bo");
    settle();
    auto add = [&](Participant& from, unsigned number, unsigned z) {
        PathID id;
        id.guid = from.model->guid();
        id.number = 100 + number;
        MessageBundle bundle;
        bundle.add(Message::ADD_PATH).set_path(std::make_shared<Path>(id, PenAttrs(), true, z));
        from.clientEnd->send(bundle);
        from.relayEnd->pump(relay);
        return id;
    };
    add(a, 0, 3);
    EXPECT_EQ(relay.max_z(), 3u);
    a.relayEnd->sent.clear();
    add(a, 1, 5);
    EXPECT_EQ(relay.max_z(), 5u);
    EXPECT_TRUE(a.relayEnd->sent.empty());
    PathID second = add(a, 2, 5);
    EXPECT_EQ(relay.max_z(), 6u);
    ASSERT_EQ(a.relayEnd->sent.size(), 1u);
    MessageBundle answer = LoopbackTransport::parse(a.relayEnd->sent[0]);
    EXPECT_EQ(answer.begin()->type(), Message::CHANGE_Z);
    EXPECT_EQ(answer.begin()->id(), second);
    EXPECT_EQ(answer.begin()->z(), 6u);
    // B gets the path already restacked, and nothing goes back to A but the answer.
    MessageBundle forwarded = LoopbackTransport::parse(b.relayEnd->sent.back());
    EXPECT_EQ(forwarded.begin()->path()->z(), 6u);
}

TEST_F(WhiteboardRelay, ALateJoinerGetsOneBundleInIdentityOrder)
{
    Participant a = join("Ann");
    PenAttrs live;
    live.set_live(true);
    for (int i = 0; i < 3; ++i) {
        int pen = a.model->pen_down(live);
        clock->advanceMs(50);
        a.model->add_point(1, 1, pen);
        if (i != 1) {
            a.model->pen_up(pen);
        }
    }
    settle();
    auto ends = LoopbackTransport::pair();
    relay.add_client(ends.second);
    ASSERT_EQ(ends.second->sent.size(), 1u);
    std::vector<std::string> messages;
    for (const Message& m : LoopbackTransport::parse(ends.second->sent[0])) {
        messages.push_back(m.type() == Message::ADD_PATH
                               ? "add " + std::to_string(m.path()->id().number)
                               : "end " + std::to_string(m.id().number));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"add 0", "end 0", "add 1", "add 2", "end 2"}));

    // An empty relay sends nothing to a new client; a removed client gets nothing more.
    ServerModel empty;
    auto quiet = LoopbackTransport::pair();
    empty.add_client(quiet.second);
    EXPECT_TRUE(quiet.second->sent.empty());
    relay.remove_client(ends.second);
    a.model->point(1, 1);
    settle();
    EXPECT_EQ(ends.second->sent.size(), 1u);
}

TEST_F(WhiteboardRelay, MessagesThatDoNotFitAreSkippedAndStillForwarded)
{
    Participant a = join("Ann");
    Participant b = join("Bo");
    settle();
    const std::string text = "[{\"type\":\"end-path\",\"id\":\"" + idText(PathID()) +
                             "\"},{\"type\":\"change_z\",\"id\":\"" + idText(PathID()) +
                             "\",\"z\":\"9\"}]";
    a.clientEnd->send(LoopbackTransport::parse(text));
    settle();
    EXPECT_EQ(relay.skipped_messages(), 2u);
    EXPECT_EQ(b.model->skipped_messages(), 2u);
    EXPECT_TRUE(relay.paths().empty());
    EXPECT_EQ(relay.max_z(), 0u);
}

} // namespace
