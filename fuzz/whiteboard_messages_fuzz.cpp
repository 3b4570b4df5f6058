// Arbitrary bytes as a whiteboard bundle: read, then applied to a client model and a relay (with
// their received messages never reaching an assertion), drawn, and written again. A bundle that
// read whole must write a text that reads whole again.
#include "common/whiteboard/client_model.h"
#include "common/whiteboard/message.h"
#include "common/whiteboard/server_model.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition) {
        abort();
    }
}

class CountingRenderer : public whiteboard::Renderer
{
public:
    explicit CountingRenderer(int mode) : m_mode(mode) {}
    void draw_path(std::shared_ptr<whiteboard::Path>) override { ++count; }
    void draw_who(std::string, whiteboard::Point) override { ++count; }
    void draw_highlight(whiteboard::Point) override { ++count; }
    int draw_mode() override { return m_mode; }
    unsigned count = 0;

private:
    int m_mode;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    whiteboard::MessageBundle bundle;
    const bool ok = bundle.read(input);
    if (ok) {
        std::ostringstream text;
        bundle.write(text);
        whiteboard::MessageBundle again;
        check(again.read(text.str().c_str()));
        check(again.size() == bundle.size());
    }

    auto client = std::make_shared<whiteboard::ClientModel>();
    client->process(bundle);
    client->process(bundle);
    whiteboard::BoundingBox clip(-100, -100, 100, 100);
    for (int mode = 0; mode <= 5; ++mode) {
        CountingRenderer renderer(mode);
        client->draw(renderer, mode % 2 ? &clip : nullptr);
    }
    // A local stroke after the received ones, fitted at pen up.
    whiteboard::PenAttrs pen;
    pen.set_simplify(true);
    int p = client->pen_down(pen);
    for (int i = 0; i < 8; ++i) {
        client->add_point(float(i), float(i * i % 5), p);
    }
    client->pen_up(p);

    whiteboard::ServerModel relay;
    auto from = std::make_shared<whiteboard::NullTransport>();
    relay.add_client(from);
    relay.add_client(std::make_shared<whiteboard::NullTransport>());
    relay.process(from, bundle);
    relay.process(from, bundle);
    relay.add_client(std::make_shared<whiteboard::NullTransport>());
    return 0;
}
