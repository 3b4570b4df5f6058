// A shared whiteboard over loopback RTP: three framework instances in this process, two clients
// and a relay, joined only by UDP sockets. Each client is whiteboard_client -> video_encoder
// "o-wb" -> UDP -> relay (video_decoder -> whiteboard port -> video_encoder) -> UDP -> the other
// client's video_decoder -> whiteboard_client. Five in a hundred RTP datagrams are lost on the
// way; the codec's reliable transmission resends them on the decoders' acknowledgements, which
// travel back over the same sockets. The test drives every object on its own thread, step by
// step on the simulated clock, so the models it draws on are never used by two threads.
#include "media/media_framework/kinds/mf_video_decoder.h"
#include "media/media_framework/kinds/mf_video_encoder.h"
#include "media/media_framework/kinds/mf_whiteboard.h"
#include "media/media_framework/kinds/mf_whiteboard_client.h"

#include "media/media_common/rtp/rtp.h"
#include "media/media_framework/media_framework.h"
#include "tests/common/whiteboard/whiteboard_loopback.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/media/media_framework/mf_video_coding_support.h"
#include "tests/support/system_python.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace mftest;
using whiteboard::test::describeAll;

namespace {

const char kPayloadType[] = "120";

// One UDP socket on loopback.
struct Socket
{
    int fd = -1;
    sockaddr_in address{};

    Socket()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    }
    ~Socket() { close(fd); }
    void sendTo(const Socket& to, const std::string& bytes)
    {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to.address),
               sizeof to.address);
    }
    std::vector<std::string> receiveAll()
    {
        std::vector<std::string> out;
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0) {
                return out;
            }
            out.emplace_back(buffer, size_t(n));
        }
    }
};

// Where an object's outgoing datagrams go: the sending socket and its peer.
struct Route
{
    Socket* from;
    Socket* to;
    bool rtp_loss;
};

std::map<uint64_t, Route>& routes()
{
    static std::map<uint64_t, Route> table;
    return table;
}

std::mt19937& lossDraw()
{
    static std::mt19937 draw(84);
    return draw;
}

// The receiver starts its window at the first packet it sees, so a stream's first packets are
// never asked for again: loss begins after each sender's first 8 datagrams.
const unsigned kLossPercent = 5;
const unsigned kLossFreeStart = 8;
unsigned g_lost = 0;
unsigned g_resent = 0;
std::set<uint64_t> g_lostKeys;
std::map<uint64_t, unsigned> g_sent;

void wireData(uint64_t, uint64_t object, const char* channel, uint8_t* data, unsigned length)
{
    auto found = routes().find(object);
    if (found == routes().end()) {
        return;
    }
    std::string bytes(reinterpret_cast<const char*>(data), length);
    bool rtp = std::strncmp(channel, "RTP", 3) == 0;
    if (!rtp && std::strncmp(channel, "ZV_MEDIA_CONTROL", 16) != 0) {
        return;
    }
    if (rtp) {
        rtp_packet* seen = rtp_packet_create_copy(nullptr, data, int(length), "seen", false);
        uint64_t key = (uint64_t(seen->ssrc) << 16) | seen->sequence_number;
        rtp_packet_destroy(seen);
        g_resent += unsigned(g_lostKeys.count(key));
        if (found->second.rtp_loss && ++g_sent[object] > kLossFreeStart &&
            lossDraw()() % 100 < kLossPercent) {
            g_lostKeys.insert(key);
            g_lost++;
            return;
        }
    }
    found->second.from->sendTo(*found->second.to, bytes);
}

// A bare instance with an RTP context and transmit pacing of its own, sending to the wire.
mf_global_context_t* wireInstance(const char* name)
{
    mf_global_context_t* m = bare_instance();
    m->rtp = rtp_init(m->allocator, m->clock, name);
    m->environment.rtp = m->rtp;
    mf_tx_packet_pacing_init(&m->tx_pacing, wireData, m->handle, &m->environment);
    m->data_callback = wireData;
    return m;
}

uint64_t nextHandle()
{
    static uint64_t handle = 0x8400;
    return ++handle;
}

void send(mf_object_t* object, const std::string& text, const std::string& block = "")
{
    mf_data_block_t data{};
    data.data = reinterpret_cast<uint8_t*>(const_cast<char*>(block.data()));
    data.length = uint32_t(block.size());
    object->call_table.process_message(object->instance, object, text.c_str(),
                                       unsigned(text.size()), block.empty() ? nullptr : &data);
}

// One direction's coding pair end: an encoder object with its socket, the decoder object at the
// far end with its socket. RTP goes encoder -> decoder, acknowledgements come back.
struct Link
{
    mf_object_t* encoder;
    mf_object_t* decoder;
    Socket near_end;
    Socket far_end;
    std::vector<std::string> wire; // RTP as it arrived at the decoder
};

void configureLink(Link& link, unsigned ssrc)
{
    send(link.encoder, std::string("configure o-wb\npayload_type ") + kPayloadType);
    char text[64];
    std::snprintf(text, sizeof text, "rtp_configure\nssrc %x", ssrc);
    send(link.encoder, text);
    send(link.decoder, std::string("configure o-wb\npayload_type ") + kPayloadType);
    routes()[link.encoder->handle] = Route{&link.near_end, &link.far_end, true};
    routes()[link.decoder->handle] = Route{&link.far_end, &link.near_end, false};
}

struct Party
{
    mf_global_context_t* mf;
    std::shared_ptr<whiteboard::ClientModel> model;
    mf_object_t* client;
    Link up;   // party -> relay
    Link down; // relay -> party
};

class WhiteboardOverRtp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clear_recording();
        m_relayInstance = wireInstance("whiteboard relay");
        m_relay =
            make_kind_object(m_relayInstance, mf_whiteboard_call_table, nextHandle(), "relay");
        for (int i = 0; i < 2; ++i) {
            Party& p = m_parties[i];
            p.mf = wireInstance(i == 0 ? "whiteboard A" : "whiteboard B");
            p.model = std::make_shared<whiteboard::ClientModel>(
                std::make_shared<whiteboard::NullTransport>(), m_clock);
            p.model->set_who(i == 0 ? "Ann" : "Bo");
            p.client =
                make_kind_object(p.mf, mf_whiteboard_client_call_table, nextHandle(), "client");
            p.up.encoder = make_kind_object(p.mf, mf_video_encoder_call_table, nextHandle(), "up");
            p.up.decoder = make_kind_object(m_relayInstance, mf_video_decoder_call_table,
                                            nextHandle(), "relay in");
            p.down.encoder = make_kind_object(m_relayInstance, mf_video_encoder_call_table,
                                              nextHandle(), "relay out");
            p.down.decoder =
                make_kind_object(p.mf, mf_video_decoder_call_table, nextHandle(), "down");
            configureLink(p.up, 0x1000 + unsigned(i));
            configureLink(p.down, 0x2000 + unsigned(i));
            const uint16_t port = uint16_t(i);
            connect(p.client, 0, p.up.encoder, 0);
            connect(p.up.decoder, 0, m_relay, port);
            connect(m_relay, port, p.down.encoder, 0);
            connect(p.down.decoder, 0, p.client, 0);
            uint64_t id = mf_whiteboard_model_register(p.model);
            std::string block(8, '\0');
            std::memcpy(&block[0], &id, 8);
            send(p.client, "set_model", block);
            mf_whiteboard_model_unregister(id);
        }
    }
    void TearDown() override
    {
        for (video_output* o : m_connections) {
            video_disconnect(o);
        }
        // Packets still on the pacing wheels go out before their senders are given back.
        for (int i = 0; i < 50; i++) {
            advance_ms(20);
            for (mf_global_context_t* mf : instances()) {
                mf_tx_packet_pacing_run(&mf->tx_pacing);
            }
        }
        for (Party& p : m_parties) {
            for (mf_object_t* o :
                 {p.client, p.up.encoder, p.up.decoder, p.down.encoder, p.down.decoder}) {
                routes().erase(o->handle);
                free_kind_object(o->instance, o);
            }
        }
        free_kind_object(m_relayInstance, m_relay);
    }
    void connect(mf_object_t* producer, uint16_t out, mf_object_t* consumer, uint16_t in)
    {
        auto* output = static_cast<video_output*>(
            producer->call_table.video_get_output(producer->instance, producer, out));
        auto* input = static_cast<video_input*>(
            consumer->call_table.video_get_input(consumer->instance, consumer, in));
        video_connect(output, input);
        m_connections.push_back(output);
    }
    std::vector<mf_global_context_t*> instances()
    {
        return {m_parties[0].mf, m_parties[1].mf, m_relayInstance};
    }
    std::vector<Link*> links()
    {
        return {&m_parties[0].up, &m_parties[1].up, &m_parties[0].down, &m_parties[1].down};
    }
    static void run(mf_object_t* o)
    {
        if (o->call_table.run != nullptr) {
            o->call_table.run(o->instance, o);
        }
    }
    // 3 ms of every object's work, in the order the data flows.
    void step()
    {
        advance_ms(3);
        for (Party& p : m_parties) {
            run(p.client);
            run(p.up.encoder);
        }
        run(m_relay);
        for (Party& p : m_parties) {
            run(p.down.encoder);
        }
        for (mf_global_context_t* mf : instances()) {
            mf_tx_packet_pacing_run(&mf->tx_pacing);
        }
        for (Link* link : links()) {
            for (const std::string& d : link->far_end.receiveAll()) {
                link->wire.push_back(d);
                rtp_packet* packet = rtp_packet_create_copy(link->decoder->instance->rtp, d.data(),
                                                            int(d.size()), "wire rx", false);
                mf_video_decoder_process_rtp(link->decoder->instance, link->decoder, packet,
                                             link->decoder);
                rtp_packet_destroy(packet);
            }
            mf_video_decoder_periodic_run(link->decoder->instance, link->decoder, 0);
            mf_video_decoder_run(link->decoder->instance, link->decoder);
            for (const std::string& d : link->near_end.receiveAll()) {
                send(link->encoder, "zv_media_control", d);
            }
        }
        if (++m_steps % 300 == 0) {
            for (Party& p : m_parties) {
                p.client->call_table.periodic_run(p.client->instance, p.client, 0);
            }
            m_relay->call_table.periodic_run(m_relayInstance, m_relay, 0);
        }
    }
    // Steps until the condition holds (at most 20 s of simulated time).
    bool settle(const std::function<bool()>& done)
    {
        for (int i = 0; i < 7000; ++i) {
            step();
            if (done()) {
                return true;
            }
        }
        return false;
    }
    bool same(size_t paths)
    {
        std::vector<std::string> a = describeAll(*m_parties[0].model);
        return a.size() == paths && a == describeAll(*m_parties[1].model);
    }

    std::shared_ptr<whiteboard::test::FakeClock> m_clock =
        std::make_shared<whiteboard::test::FakeClock>();
    mf_global_context_t* m_relayInstance = nullptr;
    mf_object_t* m_relay = nullptr;
    Party m_parties[2];
    std::vector<video_output*> m_connections;
    unsigned m_steps = 0;
};

TEST_F(WhiteboardOverRtp, BothModelsEndWithTheSameDrawingDespiteLoss)
{
    whiteboard::ClientModel& a = *m_parties[0].model;
    whiteboard::ClientModel& b = *m_parties[1].model;
    // Concurrent live strokes with the same z: the relay restacks B's.
    whiteboard::PenAttrs live;
    live.set_live(true);
    int pa = a.pen_down(live);
    int pb = b.pen_down(live);
    for (int i = 0; i < 40; ++i) {
        m_clock->advanceMs(60);
        a.add_point(float(i), 0.5f * float(i), pa);
        b.add_point(float(i), 10 - 0.25f * float(i), pb);
        for (int s = 0; s < 5; ++s) {
            step();
        }
    }
    a.pen_up(pa);
    b.pen_up(pb);
    // A long simplified stroke of many fragments, and a highlight.
    whiteboard::PenAttrs smooth;
    smooth.set_simplify(true);
    smooth.set_width(2);
    int pc = b.pen_down(smooth);
    for (int i = 0; i <= 600; ++i) {
        b.add_point(float(i) * 0.7f, float(i % 37) * 1.3f, pc);
    }
    b.pen_up(pc);
    b.point(5, 5);
    ASSERT_TRUE(settle([&] { return same(3); })) << g_lost << " lost, " << g_resent << " resent";
    std::map<unsigned, int> zs;
    for (auto& entry : a.paths()) {
        EXPECT_TRUE(entry.second->finished());
        zs[entry.second->z()]++;
    }
    EXPECT_EQ(3u, zs.size());
    EXPECT_EQ(0u, a.skipped_messages());
    EXPECT_EQ(0u, b.skipped_messages());
    // Datagrams were lost, and sent again.
    EXPECT_GT(g_lost, 0u);
    EXPECT_GT(g_resent, 0u);

    // What crossed the wire is the bundles' JSON in fragments, which python reassembles.
    if (!zvtest::haveProgram(zvtest::python())) {
        GTEST_SKIP() << "python3 missing";
    }
    zvtest::TempDir dir;
    std::string records;
    size_t datagrams = 0;
    for (Link* link : links()) {
        for (const std::string& d : link->wire) {
            uint32_t n = htonl(uint32_t(d.size()));
            records.append(reinterpret_cast<const char*>(&n), 4);
            records += d;
            datagrams++;
        }
    }
    dir.write("wire.bin", records);
    dir.write("reassemble.py", R"PY(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
streams = {}
at = 0
while at < len(data):
    (n,) = struct.unpack('>I', data[at:at + 4])
    p = data[at + 4:at + 4 + n]
    at += 4 + n
    if p[1] & 0x7f != 120:
        continue
    cc = p[0] & 0x0f
    seq, = struct.unpack('>H', p[2:4])
    ssrc, = struct.unpack('>I', p[8:12])
    off = 12 + 4 * cc
    if p[0] & 0x10:
        words, = struct.unpack('>H', p[off + 2:off + 4])
        off += 4 + 4 * words
    end = len(p) - (p[-1] if p[0] & 0x20 else 0)
    streams.setdefault(ssrc, {})[seq] = p[off:end]
messages = 0
for ssrc, packets in streams.items():
    first = min(packets)
    parts = []
    for seq in sorted(packets, key=lambda s: (s - first) & 0xffff):
        payload = packets[seq]
        length, part, last = struct.unpack('>HHH', payload[:6])
        assert length == len(payload) - 6
        if part == 0:
            parts = []
        parts.append(payload[6:])
        if part == last and len(parts) == last + 1:
            bundle = json.loads(b''.join(parts).decode('utf-8'))
            assert isinstance(bundle, list)
            messages += 1
print(messages)
)PY");
    std::string command = zvtest::python() + " " + dir.file("reassemble.py") + " " +
                          dir.file("wire.bin") + " > " + dir.file("count.txt");
    ASSERT_EQ(0, std::system(command.c_str()));
    int messages = std::atoi(zvtest::readFile(dir.file("count.txt")).c_str());
    EXPECT_GT(messages, 20) << datagrams << " datagrams";
}

} // namespace
