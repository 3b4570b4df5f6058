// Test ends for the whiteboard models: a loopback transport pair that carries bundles as their
// JSON text (so no Path object is shared between models) and applies them on pump, a clock the
// test advances by hand, and a renderer that records what it is asked to draw.
#pragma once

#include "common/whiteboard/client_model.h"
#include "common/whiteboard/server_model.h"
#include "common/whiteboard/transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace whiteboard {
namespace test {

class LoopbackTransport : public Transport, public std::enable_shared_from_this<LoopbackTransport>
{
public:
    typedef std::shared_ptr<LoopbackTransport> Ptr;

    // Two connected ends.
    static std::pair<Ptr, Ptr> pair()
    {
        auto a = std::make_shared<LoopbackTransport>();
        auto b = std::make_shared<LoopbackTransport>();
        a->m_peer = b;
        b->m_peer = a;
        return std::make_pair(a, b);
    }

    void send(const MessageBundle& bundle) override
    {
        std::ostringstream os;
        bundle.write(os);
        sent.push_back(os.str());
        if (Ptr peer = m_peer.lock()) {
            peer->m_inbox.push_back(os.str());
        }
    }

    bool pump(ServerModel& model) override
    {
        std::deque<std::string> inbox;
        inbox.swap(m_inbox);
        for (const std::string& text : inbox) {
            model.process(shared_from_this(), parse(text));
        }
        return !inbox.empty();
    }

    bool pump(ClientModel& model) override
    {
        std::deque<std::string> inbox;
        inbox.swap(m_inbox);
        for (const std::string& text : inbox) {
            model.process(parse(text));
        }
        return !inbox.empty();
    }

    size_t waiting() const { return m_inbox.size(); }

    // The text of every bundle sent from this end, in order.
    std::vector<std::string> sent;

    static MessageBundle parse(const std::string& text)
    {
        MessageBundle bundle;
        EXPECT_TRUE(bundle.read(text.c_str())) << text;
        return bundle;
    }

private:
    std::weak_ptr<LoopbackTransport> m_peer;
    std::deque<std::string> m_inbox;
};

// A path as every participant must see it: identity, commands (at the document's resolution),
// z and whether it is finished.
inline std::string describe(const Path& path)
{
    std::ostringstream os;
    os << path.id() << " z=" << path.z() << (path.finished() ? " finished " : " open ");
    path.commands_to_svg(os);
    return os.str();
}

template <class Model> std::vector<std::string> describeAll(const Model& model)
{
    std::vector<std::string> out;
    for (auto& entry : model.paths()) {
        out.push_back(describe(*entry.second));
    }
    return out;
}

class FakeClock : public TimeSource
{
public:
    int64_t get_time() override { return now; }
    void advanceMs(int64_t ms) { now += ms * 1000000; }
    int64_t now = 1000000000;
};

class RecordingRenderer : public Renderer
{
public:
    explicit RecordingRenderer(int mode) : mode(mode) {}
    void draw_path(std::shared_ptr<Path> path) override { paths.push_back(path->id().number); }
    void draw_who(std::string name, Point at) override { labels.push_back(name); }
    void draw_highlight(Point at) override { highlights.push_back(at); }
    int draw_mode() override { return mode; }

    int mode;
    std::vector<unsigned> paths;
    std::vector<std::string> labels;
    std::vector<Point> highlights;
};

} // namespace test
} // namespace whiteboard
