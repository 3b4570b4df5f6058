// The whiteboard client model on its own: pen events to messages, received messages, drawing.
#include "common/whiteboard/client_model.h"

#include "tests/common/whiteboard/whiteboard_loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace whiteboard;

namespace {

using test::FakeClock;
using test::LoopbackTransport;
using test::RecordingRenderer;

// A sent bundle in short: "add:<commands> append:<commands> end point change_z:<z>".
std::string summary(const std::string& text)
{
    std::string out;
    MessageBundle bundle = LoopbackTransport::parse(text);
    for (const Message& m : bundle) {
        out += out.empty() ? "" : " ";
        switch (m.type()) {
        case Message::ADD_PATH:
            out += "add:" + std::to_string(m.path()->size());
            break;
        case Message::APPEND_TO_PATH:
            out += "append:" + std::to_string(m.commands().size());
            break;
        case Message::END_PATH:
            out += "end";
            break;
        case Message::POINT:
            out += "point";
            break;
        case Message::CHANGE_Z:
            out += "change_z:" + std::to_string(m.z());
            break;
        default:
            out += "invalid";
        }
    }
    return out;
}

std::vector<std::string> summaries(const std::vector<std::string>& texts)
{
    std::vector<std::string> out;
    for (const std::string& t : texts) {
        out.push_back(summary(t));
    }
    return out;
}

struct WhiteboardClientModel : ::testing::Test
{
    WhiteboardClientModel()
    {
        auto ends = LoopbackTransport::pair();
        out = ends.first;
        in = ends.second;
        model = std::make_shared<ClientModel>(out, clock);
    }

    // A bundle from another participant, applied to the model.
    void receive(const std::string& json) { model->process(LoopbackTransport::parse(json)); }

    std::string addPath(unsigned number, unsigned z)
    {
        return "[{\"type\":\"add-path\",\"path\":{\"id\":\"" + other(number) +
               "\",\"commands\":\"M 1 1 L 2 2\",\"attrs\":\"\",\"z\":\"" + std::to_string(z) +
               "\",\"who\":\"Ann\"}}]";
    }

    std::string other(unsigned number)
    {
        return "11111111-2222-3333-4444-555555555555:" + std::to_string(number);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    LoopbackTransport::Ptr out;
    LoopbackTransport::Ptr in;
    std::shared_ptr<ClientModel> model;
};

TEST_F(WhiteboardClientModel, PenNumbersAndIdentities)
{
    EXPECT_EQ(model->pen_down(PenAttrs()), 0);
    EXPECT_EQ(model->pen_down(PenAttrs()), 1);
    EXPECT_EQ(model->pen_down(PenAttrs()), 2);
    model->pen_up(1);
    EXPECT_FALSE(model->pen_is_down(1));
    EXPECT_EQ(model->pen_down(PenAttrs()), 1);

    // A stroke, a point and another stroke take the numbers in turn.
    auto fresh = std::make_shared<ClientModel>(out, clock);
    int pen = fresh->pen_down(PenAttrs());
    fresh->point(1, 2);
    fresh->pen_down(PenAttrs());
    std::vector<unsigned> numbers;
    for (auto& entry : fresh->paths()) {
        numbers.push_back(entry.first.number);
        EXPECT_TRUE(zv_guids_equal(&entry.first.guid, &fresh->guid()));
    }
    EXPECT_EQ(numbers, (std::vector<unsigned>{0, 2}));
    MessageBundle point = LoopbackTransport::parse(out->sent.back());
    EXPECT_EQ(point.begin()->id().number, 1u);
    EXPECT_FALSE(point.begin()->has_who());
    EXPECT_EQ(fresh->paths().begin()->second->z(), 1u);
    EXPECT_TRUE(fresh->paths().begin()->second->local());
    (void)pen;
}

TEST_F(WhiteboardClientModel, ZStaysAboveEveryZSeen)
{
    model->pen_down(PenAttrs());
    EXPECT_EQ(model->next_z(), 2u);
    receive(addPath(1, 7));
    EXPECT_EQ(model->next_z(), 8u);
    int pen = model->pen_down(PenAttrs());
    model->pen_up(pen);
    EXPECT_EQ(model->paths().rbegin()->second->z(), 8u);
    receive("[{\"type\":\"change_z\",\"id\":\"" + other(1) + "\",\"z\":\"20\"}]");
    EXPECT_EQ(model->next_z(), 21u);
}

TEST_F(WhiteboardClientModel, AStrokeThatIsNotLiveIsSentAtPenUp)
{
    PenAttrs pen;
    int p = model->pen_down(pen);
    for (int i = 0; i < 5; ++i) {
        clock->advanceMs(60);
        model->add_point(float(i), 0, p);
    }
    // Live sends go out (empty) while points arrive; the stroke itself waits for pen up.
    for (const std::string& s : summaries(out->sent)) {
        EXPECT_EQ(s, "");
    }
    out->sent.clear();
    model->pen_up(p);
    EXPECT_EQ(summaries(out->sent), (std::vector<std::string>{"add:5 end"}));

    // Pen down and up with no point between.
    out->sent.clear();
    model->pen_up(model->pen_down(pen));
    EXPECT_EQ(summaries(out->sent), (std::vector<std::string>{"add:0 end"}));
}

TEST_F(WhiteboardClientModel, ALiveStrokeIsSentInPieces)
{
    model->set_who("Ann");
    PenAttrs pen;
    pen.set_live(true);
    pen.set_simplify(true);
    int p = model->pen_down(pen);
    model->add_point(0, 0, p);
    clock->advanceMs(30);
    model->add_point(1, 0, p);
    EXPECT_TRUE(out->sent.empty());
    for (int i = 2; i < 5; ++i) {
        clock->advanceMs(60);
        model->add_point(float(i), float(i % 2), p);
    }
    EXPECT_EQ(summaries(out->sent), (std::vector<std::string>{"add:3", "append:1", "append:1"}));
    MessageBundle first = LoopbackTransport::parse(out->sent[0]);
    ASSERT_TRUE(first.begin()->path()->who());
    EXPECT_EQ(*first.begin()->path()->who(), "Ann");
    out->sent.clear();
    // Nothing waiting: pen up sends only the end, and a partly sent stroke is not simplified.
    model->pen_up(p);
    EXPECT_EQ(summaries(out->sent), (std::vector<std::string>{"end"}));
    EXPECT_EQ(model->paths().begin()->second->size(), 5u);
    EXPECT_FALSE(model->paths().begin()->second->who());

    // A point arriving before the next live send is sent with the end.
    int q = model->pen_down(pen);
    model->add_point(0, 0, q);
    clock->advanceMs(50);
    model->add_point(1, 1, q);
    model->add_point(2, 2, q);
    out->sent.clear();
    model->pen_up(q);
    EXPECT_EQ(summaries(out->sent), (std::vector<std::string>{"append:1 end"}));
}

TEST_F(WhiteboardClientModel, AnUnsentStrokeIsSimplifiedAtPenUp)
{
    PenAttrs pen;
    pen.set_simplify(true);
    pen.set_width(4);
    int p = model->pen_down(pen);
    for (int i = 0; i <= 40; ++i) {
        model->add_point(float(i), float(i * i) / 40.0f, p);
    }
    model->pen_up(p);
    MessageBundle sent = LoopbackTransport::parse(out->sent.back());
    std::shared_ptr<Path> path = sent.begin()->path();
    EXPECT_LT(path->size(), 10u);
    EXPECT_EQ((path->begin() + 1)->type(), Command::CURVETO);
}

TEST_F(WhiteboardClientModel, ALinePenKeepsOneSegment)
{
    PenAttrs pen;
    pen.set_mode(PenAttrs::LINE);
    int p = model->pen_down(pen);
    model->add_point(1, 1, p);
    model->add_point(5, 5, p);
    model->add_point(3, 9, p);
    std::ostringstream os;
    model->paths().begin()->second->commands_to_svg(os);
    EXPECT_EQ(os.str(), "M 1.000 1.000 L 3.000 9.000");
}

TEST_F(WhiteboardClientModel, PenEventsDispatchByKind)
{
    PenEvent down = PenDownEvent{PenAttrs(), -1};
    model->pen_event(down, 0);
    const int pen = std::get<PenDownEvent>(down).pen;
    EXPECT_EQ(pen, 0);
    PenEvent add = AddPointEvent{2, 3, pen};
    model->pen_event(add, 0);
    PenEvent up = PenUpEvent{pen};
    model->pen_event(up, 0);
    PenEvent point = PointEvent{4, 5};
    model->pen_event(point, 0);
    EXPECT_EQ(summaries(out->sent), (std::vector<std::string>{"add:1 end", "point"}));
}

TEST_F(WhiteboardClientModel, HighlightsLast500Ms)
{
    receive("[{\"type\":\"point\",\"id\":\"" + other(3) + "\",\"point\":\"4 5\"}]");
    RecordingRenderer r(Renderer::DRAW_HIGHLIGHTS);
    clock->advanceMs(500);
    model->draw(r, nullptr);
    ASSERT_EQ(r.highlights.size(), 1u);
    EXPECT_EQ(r.highlights[0].x(), 4.0f);
    clock->advanceMs(1);
    model->draw(r, nullptr);
    EXPECT_EQ(r.highlights.size(), 1u);
    // Gone for good, not only skipped.
    clock->now -= 1000000000;
    model->draw(r, nullptr);
    EXPECT_EQ(r.highlights.size(), 1u);
    // The model records no highlight of its own points.
    model->point(1, 1);
    model->draw(r, nullptr);
    EXPECT_EQ(r.highlights.size(), 1u);
}

TEST_F(WhiteboardClientModel, DrawModes)
{
    // Paths 0 (finished), 1 (unfinished), 2 (finished) in the active list.
    for (int i = 0; i < 3; ++i) {
        receive(addPath(i, 10 + i));
    }
    receive("[{\"type\":\"end-path\",\"id\":\"" + other(0) +
            "\"},{\"type\":\"end-path\",\"id\":\"" + other(2) + "\"}]");
    RecordingRenderer full(Renderer::DRAW_FULL);
    model->draw(full, nullptr);
    EXPECT_EQ(full.paths, (std::vector<unsigned>{0, 1, 2}));
    // Only the unfinished path keeps its author.
    EXPECT_EQ(full.labels, (std::vector<std::string>{"Ann"}));

    RecordingRenderer prune(Renderer::DRAW_AND_PRUNE);
    model->draw(prune, nullptr);
    EXPECT_EQ(prune.paths, (std::vector<unsigned>{0}));
    EXPECT_EQ(model->finished().size(), 1u);
    EXPECT_EQ(model->active().size(), 2u);

    RecordingRenderer finished(Renderer::DRAW_FINISHED);
    model->draw(finished, nullptr);
    EXPECT_EQ(finished.paths, (std::vector<unsigned>{0}));
    RecordingRenderer active(Renderer::DRAW_ACTIVE);
    model->draw(active, nullptr);
    EXPECT_EQ(active.paths, (std::vector<unsigned>{1, 2}));
    RecordingRenderer unknownMode(42);
    model->draw(unknownMode, nullptr);
    EXPECT_TRUE(unknownMode.paths.empty());

    // The clip skips paths whose box misses it.
    BoundingBox away(10, 10, 20, 20);
    RecordingRenderer clipped(Renderer::DRAW_FULL);
    model->draw(clipped, &away);
    EXPECT_TRUE(clipped.paths.empty());
    BoundingBox corner(2, 2, 3, 3);
    model->draw(clipped, &corner);
    EXPECT_EQ(clipped.paths.size(), 3u);

    // A z change re-sorts the lists: path 1 goes below path 2 and back above it.
    receive("[{\"type\":\"change_z\",\"id\":\"" + other(1) + "\",\"z\":\"30\"}]");
    RecordingRenderer after(Renderer::DRAW_ACTIVE);
    model->draw(after, nullptr);
    EXPECT_EQ(after.paths, (std::vector<unsigned>{2, 1}));
}

TEST_F(WhiteboardClientModel, MessagesThatDoNotFitAreSkipped)
{
    receive(addPath(1, 3));
    const std::string unknown = other(9);
    const std::string known = other(1);
    const std::vector<std::string> bad = {
        addPath(1, 5),
        "[{\"type\":\"end-path\",\"id\":\"" + unknown + "\"}]",
        "[{\"type\":\"append-to-path\",\"id\":\"" + unknown + "\",\"commands\":\"L 1 1\"}]",
        "[{\"type\":\"change_z\",\"id\":\"" + unknown + "\",\"z\":\"4\"}]",
    };
    for (const std::string& text : bad) {
        receive(text);
    }
    MessageBundle handmade;
    handmade.add(Message::INVALID);
    handmade.add(Message::ADD_PATH);
    handmade.add(Message::END_PATH);
    handmade.add(Message::APPEND_TO_PATH).set_id(model->paths().begin()->first);
    handmade.add(Message::CHANGE_Z).set_id(model->paths().begin()->first);
    handmade.add(Message::POINT);
    model->process(handmade);
    EXPECT_EQ(model->skipped_messages(), 10u);
    ASSERT_EQ(model->paths().size(), 1u);
    const Path& path = *model->paths().begin()->second;
    EXPECT_EQ(path.z(), 3u);
    EXPECT_EQ(path.size(), 2u);
    EXPECT_FALSE(path.finished());

    // A received curve appended to our own stroke does not stop the fitting at pen up.
    PenAttrs pen;
    pen.set_simplify(true);
    int p = model->pen_down(pen);
    for (int i = 0; i < 5; ++i) {
        model->add_point(float(i), 0, p);
    }
    std::shared_ptr<Path> own;
    for (auto& entry : model->paths()) {
        if (entry.second->local()) {
            own = entry.second;
        }
    }
    ASSERT_TRUE(own);
    std::ostringstream id;
    id << own->id();
    receive("[{\"type\":\"append-to-path\",\"id\":\"" + id.str() +
            "\",\"commands\":\"C 1 1 2 2 3 3\"}]");
    model->pen_up(p);
    EXPECT_EQ(own->size(), 6u);
}

TEST_F(WhiteboardClientModel, SetTransportSendsEveryPathInIdentityOrder)
{
    receive(addPath(5, 3));
    int p = model->pen_down(PenAttrs());
    model->add_point(1, 1, p);
    auto ends = LoopbackTransport::pair();
    model->set_transport(ends.first);
    EXPECT_EQ(model->get_transport(), ends.first);
    ASSERT_EQ(ends.first->sent.size(), 1u);
    MessageBundle sent = LoopbackTransport::parse(ends.first->sent[0]);
    std::vector<unsigned> numbers;
    for (const Message& m : sent) {
        EXPECT_EQ(m.type(), Message::ADD_PATH);
        numbers.push_back(m.path()->id().number);
    }
    EXPECT_EQ(numbers, (std::vector<unsigned>{0, 5}));

    auto empty = std::make_shared<ClientModel>();
    auto ends2 = LoopbackTransport::pair();
    empty->set_transport(ends2.first);
    EXPECT_EQ(ends2.first->sent, (std::vector<std::string>{"[]"}));
    EXPECT_FALSE(empty->pump());
    ends2.second->send(LoopbackTransport::parse(addPath(1, 1)));
    EXPECT_TRUE(empty->pump());
    EXPECT_EQ(empty->paths().size(), 1u);
}

} // namespace
