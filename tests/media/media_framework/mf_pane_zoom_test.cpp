// Pane zoom end to end. The sender, an mf_peer process, plays a 1280x720 still of fine detail
// (video_file) into a video_compose that composes for a client-side receiver (client_encoder,
// remote flags bit 0, one content pane with uid and source information) and encodes it
// (video_encoder "h264") to UDP. The receiver is this process: a framework instance whose
// video_decoder feeds a small sink kind, whose pictures the OpenGL owner's client-side
// compositor draws on a 640x360 canvas under a private X server. The decoder's media-control
// messages and the compositor's back-channel messages (hello, pane zoom) travel back to the
// sender's "video_encoder" object as "zv_media_control" over mf_peer's control port.
//
// A 2x zoom on the pane makes the sender send the zoomed region at full detail: the pictures
// carry the zoom geometry in their layout, and the drawn canvas matches the source's region far
// better than the unzoomed picture scaled up. Zooming out and a canvas resize send the updated
// region; a layout update landing while the user holds a zoom, or after its release, keeps it.
// test-labels: network
#include "common/zv_environment/zv_environment.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_objects.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_main_video.h"
#include "media/video/layout/layout_info.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/gl_compose_owner.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_display.h"
#include "tools/mf_peer/mf_peer_link.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

const int kSourceWidth = 1280;
const int kSourceHeight = 720;
const uint32_t kUid = 100;
const uint64_t kDecoder = 1;
const uint64_t kSink = 2;
const uint32_t kLoudestSpeaker = 0x08;

const char* const kSenderScript = R"(send rtp $RTP_OUT 3
listen control $CONTROL_IN 3
message 0
create video_file clip
handle 1
end
message 0
create video_compose comp
handle 2
end
message 0
create video_encoder enc
handle 3
end
message 2
resolution add_choice
width 640
height 360
picture_clock_frequency 30 1
end
message 2
resolution_selection_hint
display_width 640
display_height 360
flags 1
end
message 2
usage_hint
client_encoder
end
message 2
pane create
index 0
x_denominator 1
y_denominator 1
x 0
y 0
width 1
height 1
uid 100
type content
end
message 3
configure h264
payload_type 96
bit_rate 2000000
end
message 3
rtp_configure
ssrc 12345678
end
message 0
connect
producer_handle 2
consumer_handle 3
end
message 0
connect
producer_handle 1
consumer_handle 2
consumer_index 0
end
wait_input 30000 go
message 1
input still_1280x720_30.yuv
end
wait_input 120000 stop
exit
)";

// ----- the receiving instance (its callbacks are plain functions: one receiver per process)

struct Receiver
{
    std::mutex lock;
    uint64_t instance = 0;
    videosurface* latest = nullptr; // the sink's newest picture
    int control_fd = -1;            // datagrams to the sender's control port
    sockaddr_in control_to{};
    video_input input{};
};

Receiver& receiver()
{
    static auto* r = new Receiver; // workers may still call in while the process ends
    return *r;
}

void sendControl(uint8_t type, const uint8_t* data, unsigned length)
{
    Receiver& r = receiver();
    std::vector<uint8_t> datagram(1, type);
    datagram.insert(datagram.end(), data, data + length);
    sendto(r.control_fd, datagram.data(), datagram.size(), 0,
           reinterpret_cast<const sockaddr*>(&r.control_to), sizeof r.control_to);
}

void onStatus(uint64_t instance, uint64_t, mf_status_t kind, const char* text)
{
    Receiver& r = receiver();
    if (kind == MF_STATUS_REGISTER && std::strncmp(text, "Register", 8) == 0) {
        std::lock_guard<std::mutex> hold(r.lock);
        r.instance = instance;
    }
    if (kind == MF_STATUS_PLEA && std::strncmp(text, "Fir\n", 4) == 0) {
        sendControl(MF_PEER_CONTROL_FIR, nullptr, 0);
    }
    if (kind == MF_STATUS_FIRE) {
        std::fprintf(stderr, "receiver fire: %s\n", text);
    }
}

void onData(uint64_t, uint64_t, const char* channel, uint8_t* data, unsigned length)
{
    // What the client core would carry in RTCP: the decoder's messages for the far encoder.
    if (channel && std::strncmp(channel, "ZV_MEDIA_CONTROL", 16) == 0) {
        sendControl(MF_PEER_CONTROL_MEDIA_CONTROL, data, length);
    }
}

// The sink kind: its input keeps the newest decoded picture for the drawing thread.
int sinkPush(void*, videosurface* picture)
{
    if (!picture) {
        return 0;
    }
    Receiver& r = receiver();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.latest) {
        videosurface_destroy(r.latest);
    }
    r.latest = videosurface_reference(picture);
    return 0;
}

void sinkCreate(mf_global_context_t*, mf_object_t* object)
{
    object->context = &receiver().input;
}

void sinkDestroy(mf_global_context_t*, mf_object_t* object)
{
    object->context = nullptr;
}

void sinkMessage(mf_global_context_t*, mf_object_t*, const char*, unsigned, mf_data_block_t*) {}

void* sinkInput(mf_global_context_t*, mf_object_t*, uint16_t)
{
    return &receiver().input;
}

const mf_object_call_table_t kSinkKind = {
    "pane_zoom_sink", 2,         0,       0,          sinkMessage, nullptr, nullptr,
    nullptr,          nullptr,   nullptr, sinkCreate, sinkDestroy, nullptr, nullptr,
    nullptr,          sinkInput, 1};

void control(uint64_t object, const std::string& text)
{
    mf_control(receiver().instance, object, text.c_str(), unsigned(text.size()), nullptr, 0,
               nullptr);
}

// ----- pictures

// Studio-range luma of the drawn canvas.
std::vector<uint8_t> canvasLuma(zvtest::GlComposeOwner& owner, int width, int height)
{
    std::vector<uint8_t> y(size_t(width) * height);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            uint32_t p = owner.pixel(c, r);
            double v = 16.0 + (65.481 * (p >> 16 & 0xff) + 128.553 * (p >> 8 & 0xff) +
                               24.966 * (p & 0xff)) /
                                  255.0;
            y[size_t(r) * width + c] = uint8_t(std::lround(v));
        }
    }
    return y;
}

// Luma PSNR of a width x height canvas against the source region that starts at (x0, y0) with
// one source pixel per canvas pixel, at the best alignment within 3 pixels; 8 pixels of the
// canvas edge are left out.
double regionPsnr(const std::vector<uint8_t>& canvas, int width, int height,
                  const std::string& source, int x0, int y0)
{
    const auto* src = reinterpret_cast<const uint8_t*>(source.data());
    double best = 0;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            double sum = 0;
            long n = 0;
            for (int r = 8; r < height - 8; ++r) {
                for (int c = 8; c < width - 8; ++c) {
                    int d = int(canvas[size_t(r) * width + c]) -
                            int(src[size_t(y0 + dy + r) * kSourceWidth + x0 + dx + c]);
                    sum += double(d) * d;
                    n++;
                }
            }
            double mse = std::max(sum / double(n), 1e-3);
            best = std::max(best, 10.0 * std::log10(255.0 * 255.0 / mse));
        }
    }
    return best;
}

const layout_pane* contentPane(const layout_info* l)
{
    for (int i = 0; l && i < l->num_panes; ++i) {
        if (l->panes[i].uid == kUid) {
            return &l->panes[i];
        }
    }
    return nullptr;
}

class MfPaneZoom : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!zvtest::haveProgram("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        if (!m_x.start()) {
            GTEST_SKIP() << m_x.why();
        }
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // One picture of testsrc2 (fine lines, text, gradients), played as a still.
        const std::string one = m_dir.file("one.yuv");
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i "
                                    "testsrc2=size=1280x720:rate=30 -frames:v 1 -f rawvideo "
                                    "-pix_fmt yuv420p " +
                                    one;
        ASSERT_EQ(system(command.c_str()), 0);
        m_source = zvtest::readFile(one);
        ASSERT_EQ(m_source.size(), size_t(kSourceWidth) * kSourceHeight * 3 / 2);
        m_dir.write("still_1280x720_30.yuv", m_source + m_source);
        m_dir.write("sender.txt", kSenderScript);
    }

    // The receiving instance's workers may still report until the process ends: the control
    // socket stays open with them.
    void TearDown() override
    {
        if (m_rtp_fd >= 0) {
            close(m_rtp_fd);
        }
    }

    // Binds the RTP socket and starts the receiving instance with its decoder and sink.
    bool startReceiver(uint16_t control_port)
    {
        m_rtp_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_rtp_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            return false;
        }
        socklen_t length = sizeof a;
        getsockname(m_rtp_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_rtp_port = ntohs(a.sin_port);
        Receiver& r = receiver();
        r.control_fd = socket(AF_INET, SOCK_DGRAM, 0);
        r.control_to.sin_family = AF_INET;
        r.control_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r.control_to.sin_port = htons(control_port);
        video_input_init(&r.input);
        r.input.push = sinkPush;

        zv_environment_initialise_multithreading(nullptr);
        mf_load();
        if (!mf_register_object(&kSinkKind)) {
            return false;
        }
        mf_force_num_threads = 2;
        mf_init(zv_media_get_default_allocator(), onStatus, onData, "pane zoom receiver");
        if (!mftest::wait_until(
                [&] {
                    std::lock_guard<std::mutex> hold(r.lock);
                    return r.instance != 0;
                },
                30000)) {
            return false;
        }
        const std::string decoder = std::to_string(kDecoder);
        const std::string sink = std::to_string(kSink);
        control(0, "create video_decoder dec\nhandle " + decoder);
        control(kDecoder, "configure h264\npayload_type 96");
        control(0, "create pane_zoom_sink sink\nhandle " + sink);
        control(0, "connect\nproducer_handle " + decoder + "\nconsumer_handle " + sink);
        return true;
    }

    // Received RTP into the decoder; the newest picture drawn (or, without one, a frame of
    // the compositor's own every 33 ms); the compositor's back-channel messages out to the
    // sender.
    void step()
    {
        pollfd p{m_rtp_fd, POLLIN, 0};
        poll(&p, 1, 10);
        uint8_t buffer[2048];
        for (;;) {
            ssize_t n = recv(m_rtp_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            mf_data(receiver().instance, kDecoder, buffer, unsigned(n), true);
        }
        videosurface* picture = nullptr;
        {
            Receiver& r = receiver();
            std::lock_guard<std::mutex> hold(r.lock);
            picture = r.latest;
            r.latest = nullptr;
        }
        auto now = std::chrono::steady_clock::now();
        if (!picture && now - m_last_frame < std::chrono::milliseconds(33)) {
            return; // nothing new to draw yet
        }
        int ticks =
            int(std::chrono::duration_cast<std::chrono::microseconds>(now - m_last_frame).count() *
                9 / 100);
        m_last_frame = now;
        if (picture) {
            m_width = picture->width;
            m_height = picture->height;
            layout_info_destroy(m_layout);
            m_layout = layout_info_reference(picture->layout);
        }
        layout_info* drawn = picture ? picture->layout : nullptr;
        layout_info* marked = nullptr;
        if (drawn && m_mark_loudest) {
            // The sender's next layout update, here at a moment the test chooses: the content
            // pane becomes the loudest speaker's.
            marked = layout_info_copy(drawn);
            for (int i = 0; marked && i < marked->num_panes; ++i) {
                if (marked->panes[i].uid == kUid) {
                    marked->panes[i].flags |= kLoudestSpeaker;
                }
            }
            if (marked) {
                layout_info_set_hash(marked, true);
                drawn = marked;
                m_marked_frames++;
            }
        }
        m_owner.frame(picture, drawn, std::max(1, ticks));
        layout_info_destroy(marked);
        if (picture) {
            videosurface_destroy(picture);
        }
        for (const auto& m : m_owner.messages()) {
            sendControl(MF_PEER_CONTROL_MEDIA_CONTROL, m.data(), unsigned(m.size()));
            if (m.size() > 8 && m[8] == 2) {
                m_zooms_sent++;
            }
        }
        m_owner.messages().clear();
    }

    // Steps until the condition holds; false after seconds.
    bool runUntil(const std::function<bool()>& condition, double seconds)
    {
        auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            step();
        }
        return true;
    }

    void runFor(double seconds)
    {
        runUntil([] { return false; }, seconds);
    }

    // A picture has arrived whose content pane is drawn at zoomed_width x zoomed_height.
    bool zoomedTo(int zoomed_width, int zoomed_height)
    {
        const layout_pane* p = contentPane(m_layout);
        return p && (m_layout->flags & 0x04) && p->scale_w == zoomed_width &&
               p->scale_h == zoomed_height;
    }

    void wheel(int x, int y, float factor)
    {
        client_side_compose* csc = m_owner.compositor();
        client_side_compose_begin_gesture(csc, x, y);
        client_side_compose_update_gesture_scale(csc, factor, false, true);
        client_side_compose_end_gesture(csc, float(x), float(y), false, nullptr);
    }

    zvtest::TempDir m_dir;
    zvtest::XvfbDisplay m_x;
    zvtest::GlComposeOwner m_owner;
    std::string m_source;
    int m_rtp_fd = -1;
    uint16_t m_rtp_port = 0;
    std::chrono::steady_clock::time_point m_last_frame = std::chrono::steady_clock::now();
    int m_width = 0; // of the newest picture
    int m_height = 0;
    layout_info* m_layout = nullptr; // of the newest picture
    int m_zooms_sent = 0;
    bool m_mark_loudest = false; // the drawn layouts carry the loudest-speaker flag
    int m_marked_frames = 0;
};

TEST_F(MfPaneZoom, TheSenderSendsTheZoomedRegionAtFullDetail)
{
    if (!m_owner.start(640, 360, true)) {
        GTEST_SKIP() << m_owner.why();
    }
    const uint16_t control_port = zvtest::freeUdpPort();
    ASSERT_TRUE(startReceiver(control_port));
    zvtest::ChildProcess sender;
    ASSERT_TRUE(
        sender.start({MF_PEER_PROGRAM, "--workers", "2", "--debug-folder", m_dir.path(), "--set",
                      "RTP_OUT=" + std::to_string(m_rtp_port), "--set",
                      "CONTROL_IN=" + std::to_string(control_port), m_dir.file("sender.txt")},
                     m_dir.file("sender.log"), ""));
    ASSERT_TRUE(mftest::wait_until(
        [&] {
            return zvtest::readFile(m_dir.file("sender.log")).find("waiting go") !=
                   std::string::npos;
        },
        60000))
        << sender.log();
    sender.writeInput("go\n");
    client_side_compose* csc = m_owner.compositor();

    // The sender composes for a client-side receiver once the hellos have crossed: the pane
    // arrives with its uid and source information, and the compositor shows it as a pane.
    client_side_compose_lookup_result found{};
    ASSERT_TRUE(runUntil(
        [&] {
            const layout_pane* p = contentPane(m_layout);
            return csc->client_side_active && csc->hello_acknowledged && p &&
                   (p->flags & LAYOUT_PANE_FLAG_SOURCE_INFO) &&
                   client_side_compose_main_video_lookup(csc, 320, 180, &found);
        },
        30))
        << sender.log();
    EXPECT_EQ(1, found.kind);
    EXPECT_EQ(kUid, found.uid);
    EXPECT_TRUE(found.zoomable);
    EXPECT_EQ(kSourceWidth, contentPane(m_layout)->orig_w);
    EXPECT_EQ(640, m_width);
    runFor(0.5); // the still settles to full quality

    // Zoom 2x at the centre: at once the pane shows the picture it has, scaled up.
    const int zooms_before = m_zooms_sent;
    wheel(320, 180, 2.0f);
    m_last_frame -= std::chrono::milliseconds(33);
    step();
    const double scaled_up =
        regionPsnr(canvasLuma(m_owner, 640, 360), 640, 360, m_source, 320, 180);
    // Messages are spaced at least 100 ms apart: one that went just before the gesture delays
    // the gesture's until a later frame.
    EXPECT_TRUE(runUntil([&] { return m_zooms_sent > zooms_before; }, 5))
        << "the gesture sends the pane-zoom message";

    // The sender answers with the zoomed region: a 648x368 picture holding the source at full
    // size, 316 pixels cut on the left and 176 on top.
    auto zoomed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return zoomedTo(1280, 720); }, 10)) << sender.log();
    double latency =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - zoomed_at).count();
    std::printf("zoomed pictures after %.3f s\n", latency);
    // Well under a second on idle cores, 1.75 s on loaded ones; a sender that waited for its
    // next periodic key frame or a message resent would take longer than this bound.
    EXPECT_LT(latency, 5.0);
    EXPECT_EQ(648, m_width);
    EXPECT_EQ(368, m_height);
    EXPECT_EQ(316, contentPane(m_layout)->crop_l);
    EXPECT_EQ(176, contentPane(m_layout)->crop_t);
    runFor(0.5);
    const double full = regionPsnr(canvasLuma(m_owner, 640, 360), 640, 360, m_source, 320, 180);
    std::printf("source region PSNR: scaled up %.2f dB, zoomed %.2f dB\n", scaled_up, full);
    EXPECT_GT(full, 36.0);
    EXPECT_GT(full, scaled_up + 8.0);

    // A canvas resize re-centres the zoomed pane and tells the sender: 2x of the new 480x270
    // home is 960x540.
    m_owner.resize(480, 270);
    EXPECT_TRUE(runUntil([&] { return zoomedTo(960, 540); }, 10)) << sender.log();

    // Zooming out sends the home region: the whole source scaled to the pane.
    wheel(240, 135, 0.5f);
    EXPECT_TRUE(runUntil([&] { return zoomedTo(480, 270); }, 10)) << sender.log();

    // A layout update that lands while the user holds a zoom (the pane becomes the loudest
    // speaker's), and the next one after the release (it is no longer): neither takes the pane
    // back to its home, and the sender keeps sending the zoomed region.
    client_side_compose_begin_gesture(csc, 240, 135);
    client_side_compose_update_gesture_scale(csc, 2.0f, false, true);
    m_mark_loudest = true;
    EXPECT_TRUE(runUntil([&] { return m_marked_frames > 0 && zoomedTo(960, 540); }, 10))
        << sender.log();
    runFor(0.5);
    client_side_compose_end_gesture(csc, 240.0f, 135.0f, false, nullptr);
    m_mark_loudest = false;
    runFor(1.5);
    const client_side_compose_object* held = nullptr;
    for (const auto& o : csc->objects) {
        if (!(o.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE) && o.uid == kUid) {
            held = &o;
        }
    }
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(0u, held->pane.flags & kLoudestSpeaker) << "the update after the release landed";
    EXPECT_FLOAT_EQ(960, held->current.right - held->current.left);
    EXPECT_TRUE(zoomedTo(960, 540)) << "the sender still sends the zoomed region";

    sender.writeInput("stop\n");
    EXPECT_EQ(0, sender.waitExit(std::chrono::seconds(30))) << sender.log();
    layout_info_destroy(m_layout);
}

} // namespace
