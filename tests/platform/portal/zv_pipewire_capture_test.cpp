// The capture against a PipeWire daemon of the test's own and a producer of the test's own, as a
// compositor's screen cast offers its pictures: DMA-BUF buffers in the linear layout (here from
// a memfd, which maps as a DMA-BUF does) besides shared memory, shared memory alone, or only a
// tiled layout that the capture cannot read. No session manager runs: the test links the two
// nodes itself. Skipped where PipeWire is not installed.
#include "platform/portal/zv_pipewire_capture.h"

#include <gtest/gtest.h>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const int WIDTH = 64;
const int HEIGHT = 32;
const uint64_t LINEAR = 0;
const uint64_t X_TILED = 0x0100000000000001ull; // a tiled layout of one GPU maker

bool waitFor(const std::function<bool()>& ready, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The daemon, in a runtime folder of its own.
class Daemon
{
public:
    bool start()
    {
        char folder[] = "/tmp/zv-pipewire-XXXXXX";
        if (mkdtemp(folder) == nullptr || access("/usr/bin/pipewire", X_OK) != 0)
            return false;
        m_folder = folder;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // ends with the test, however the test ends
            setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
            unsetenv("PIPEWIRE_REMOTE");
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execl("/usr/bin/pipewire", "pipewire", static_cast<char*>(nullptr));
            _exit(127);
        }
        return m_pid > 0 && waitFor([this] { return access(socket().c_str(), F_OK) == 0; });
    }
    ~Daemon()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_folder.empty())
            std::system(("rm -rf " + m_folder).c_str());
    }
    std::string socket() const { return m_folder + "/pipewire-0"; }
    // A connection as the portal's OpenPipeWireRemote hands one over.
    int connect() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", socket().c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

private:
    std::string m_folder;
    pid_t m_pid = -1;
};

// What the producer offers.
struct Offer
{
    bool dmabuf;
    uint64_t modifier;
    bool sharedMemory;
};

// A video source node that drives itself, allocates its buffers from memfds (typed DMA-BUF where
// the format carries a modifier) and fills every picture with a known gradient.
class Producer
{
public:
    Producer(const Daemon& daemon, Offer offer) : m_offer(offer)
    {
        m_loop = pw_thread_loop_new("zv-test-producer", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect_fd(m_context, daemon.connect(), nullptr, 0);
        m_stream = pw_stream_new(m_core, "zv test screen",
                                 pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
        static const pw_stream_events EVENTS = events();
        pw_stream_add_listener(m_stream, &m_listener, &EVENTS, this);
        uint8_t buffer[2048];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        std::vector<const spa_pod*> params;
        if (offer.dmabuf)
            params.push_back(format(&b, true, offer.modifier));
        if (offer.sharedMemory)
            params.push_back(format(&b, false, 0));
        pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS),
                          params.data(), uint32_t(params.size()));
        pw_thread_loop_unlock(m_loop);
    }
    ~Producer()
    {
        pw_thread_loop_stop(m_loop);
        if (m_link != nullptr)
            pw_proxy_destroy(m_link);
        pw_stream_destroy(m_stream);
        pw_core_disconnect(m_core);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }

    uint32_t node()
    {
        pw_thread_loop_lock(m_loop);
        const uint32_t id = pw_stream_get_node_id(m_stream);
        pw_thread_loop_unlock(m_loop);
        return id;
    }
    // Links the producer to the capture's node (found by its name) as a session manager would.
    bool link(uint32_t consumer)
    {
        pw_thread_loop_lock(m_loop);
        char out[16], in[16];
        snprintf(out, sizeof out, "%u", pw_stream_get_node_id(m_stream));
        snprintf(in, sizeof in, "%u", consumer);
        pw_properties* props =
            pw_properties_new(PW_KEY_LINK_OUTPUT_NODE, out, PW_KEY_LINK_INPUT_NODE, in,
                              PW_KEY_OBJECT_LINGER, "false", nullptr);
        m_link = static_cast<pw_proxy*>(pw_core_create_object(
            m_core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
        pw_properties_free(props);
        static const pw_link_events LINK_EVENTS = linkEvents();
        if (m_link != nullptr)
            pw_link_add_listener(reinterpret_cast<pw_link*>(m_link), &m_linkListener, &LINK_EVENTS,
                                 this);
        pw_thread_loop_unlock(m_loop);
        return m_link != nullptr;
    }
    // Asks for the next picture (the driver's cycle).
    void trigger()
    {
        pw_thread_loop_lock(m_loop);
        pw_stream_trigger_process(m_stream);
        pw_thread_loop_unlock(m_loop);
    }
    std::atomic<int> negotiated{-1}; // 1 DMA-BUF, 0 shared memory
    std::atomic<int> sent{0};
    std::atomic<bool> linkFailed{false};

private:
    static const spa_pod* format(spa_pod_builder* b, bool dmabuf, uint64_t modifier)
    {
        spa_rectangle size = SPA_RECTANGLE(WIDTH, HEIGHT);
        spa_fraction rate = SPA_FRACTION(30, 1);
        spa_pod_frame frame;
        spa_pod_builder_push_object(b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                            SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
                            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
                            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), 0);
        if (dmabuf) {
            spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
            spa_pod_builder_long(b, int64_t(modifier));
        }
        return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &frame));
    }

    static pw_link_events linkEvents()
    {
        pw_link_events e{};
        e.version = PW_VERSION_LINK_EVENTS;
        e.info = [](void* data, const pw_link_info* info) {
            if (info->state == PW_LINK_STATE_ERROR)
                static_cast<Producer*>(data)->linkFailed = true;
        };
        return e;
    }

    static pw_stream_events events()
    {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.param_changed = onParamChanged;
        e.add_buffer = onAddBuffer;
        e.remove_buffer = onRemoveBuffer;
        e.process = onProcess;
        return e;
    }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* p = static_cast<Producer*>(data);
        if (id != SPA_PARAM_Format || param == nullptr)
            return;
        spa_video_info_raw info{};
        spa_format_video_raw_parse(param, &info);
        p->m_dmabuf = (info.flags & SPA_VIDEO_FLAG_MODIFIER) != 0;
        p->negotiated = p->m_dmabuf ? 1 : 0;
        uint8_t buffer[256];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_Int(2), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(WIDTH * HEIGHT * 4), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(WIDTH * 4),
            SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int(1 << (p->m_dmabuf ? SPA_DATA_DmaBuf : SPA_DATA_MemFd))))};
        pw_stream_update_params(p->m_stream, params, 1);
    }

    static void onAddBuffer(void* data, pw_buffer* buffer)
    {
        auto* p = static_cast<Producer*>(data);
        spa_data& d = buffer->buffer->datas[0];
        const size_t size = WIDTH * HEIGHT * 4;
        const int fd = memfd_create("zv-test-picture", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(size)) != 0)
            return;
        d.type = p->m_dmabuf ? SPA_DATA_DmaBuf : SPA_DATA_MemFd;
        d.flags = SPA_DATA_FLAG_READWRITE;
        d.fd = fd;
        d.mapoffset = 0;
        d.maxsize = uint32_t(size);
        d.data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }

    static void onRemoveBuffer(void*, pw_buffer* buffer)
    {
        spa_data& d = buffer->buffer->datas[0];
        if (d.data != nullptr && d.data != MAP_FAILED)
            munmap(d.data, d.maxsize);
        if (d.fd >= 0)
            close(int(d.fd));
    }

    static void onProcess(void* data)
    {
        auto* p = static_cast<Producer*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(p->m_stream);
        if (b == nullptr)
            return;
        spa_data& d = b->buffer->datas[0];
        if (d.data != nullptr && d.data != MAP_FAILED) {
            auto* pixels = static_cast<uint8_t*>(d.data);
            for (int y = 0; y < HEIGHT; y++)
                for (int x = 0; x < WIDTH; x++) {
                    uint8_t* px = pixels + (y * WIDTH + x) * 4;
                    px[0] = uint8_t(4 * x); // blue
                    px[1] = uint8_t(8 * y); // green
                    px[2] = 200;            // red
                    px[3] = 0;              // padding
                }
            d.chunk->offset = 0;
            d.chunk->size = WIDTH * HEIGHT * 4;
            d.chunk->stride = WIDTH * 4;
            p->sent++;
        }
        pw_stream_queue_buffer(p->m_stream, b);
    }

    Offer m_offer;
    bool m_dmabuf = false;
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    pw_proxy* m_link = nullptr;
    spa_hook m_listener{};
    spa_hook m_linkListener{};
};

// The capture's node: the one video input node other than the producer.
class NodeWatch
{
public:
    explicit NodeWatch(const Daemon& daemon)
    {
        m_loop = pw_thread_loop_new("zv-test-registry", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect_fd(m_context, daemon.connect(), nullptr, 0);
        m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events EVENTS = events();
        pw_registry_add_listener(m_registry, &m_listener, &EVENTS, this);
        pw_thread_loop_unlock(m_loop);
    }
    ~NodeWatch()
    {
        pw_thread_loop_stop(m_loop);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
        pw_core_disconnect(m_core);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }
    std::atomic<uint32_t> consumer{0};

private:
    static pw_registry_events events()
    {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = onGlobal;
        return e;
    }
    static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                         const spa_dict* props)
    {
        const char* mediaClass = props ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
        if (strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && mediaClass != nullptr &&
            strcmp(mediaClass, "Stream/Input/Video") == 0)
            static_cast<NodeWatch*>(data)->consumer = id;
    }
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    spa_hook m_listener{};
};

class PipewireCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pw_init(nullptr, nullptr);
        if (!m_daemon.start())
            GTEST_SKIP() << "no PipeWire daemon here";
    }
    void TearDown() override { pw_deinit(); }

    // Connects a capture to a producer of that offer; the capture, or null.
    ZvPipewireCapture* connect(Producer& producer, NodeWatch& watch)
    {
        if (!waitFor([&] { return producer.node() != SPA_ID_INVALID; }))
            return nullptr;
        ZvPipewireCapture* c = zv_pipewire_capture_open(m_daemon.connect(), producer.node());
        if (c == nullptr || !waitFor([&] { return watch.consumer != 0; }) ||
            !producer.link(watch.consumer)) {
            zv_pipewire_capture_close(c);
            return nullptr;
        }
        return c;
    }

    Daemon m_daemon;
};

TEST_F(PipewireCapture, NegotiatesLinearDmaBufOrSharedMemoryAndReadsThePicture)
{
    struct Case
    {
        const char* title;
        Offer offer;
        int negotiated; // 1 DMA-BUF, 0 shared memory
    };
    const Case cases[] = {
        {"linear DMA-BUF first, shared memory besides", {true, LINEAR, true}, 1},
        {"shared memory only", {false, 0, true}, 0},
        // A tiled layout the capture cannot read is passed over for shared memory.
        {"tiled DMA-BUF first, shared memory besides", {true, X_TILED, true}, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.title);
        Producer producer(m_daemon, t.offer);
        NodeWatch watch(m_daemon);
        ZvPipewireCapture* c = connect(producer, watch);
        ASSERT_NE(nullptr, c);
        ZvPipewireImage image{};
        EXPECT_TRUE(waitFor([&] {
            producer.trigger();
            return zv_pipewire_capture_frame(c, &image);
        }));
        EXPECT_EQ(t.negotiated, producer.negotiated.load());
        ASSERT_EQ(WIDTH, image.width);
        ASSERT_EQ(HEIGHT, image.height);
        // BGRx in, BGRA out: the padding becomes opaque.
        for (int y = 0; y < HEIGHT; y += 7)
            for (int x = 0; x < WIDTH; x += 5) {
                const uint8_t* px = image.pixels + y * image.stride + x * 4;
                ASSERT_EQ(uint8_t(4 * x), px[0]);
                ASSERT_EQ(uint8_t(8 * y), px[1]);
                ASSERT_EQ(200, px[2]);
                ASSERT_EQ(255, px[3]);
            }
        zv_pipewire_capture_close(c);
    }
}

TEST_F(PipewireCapture, OnlyATiledDmaBufGivesNoPictureAndEnds)
{
    Producer producer(m_daemon, {true, X_TILED, false});
    NodeWatch watch(m_daemon);
    ZvPipewireCapture* c = connect(producer, watch);
    ASSERT_NE(nullptr, c);
    // No format in common: the link fails.
    EXPECT_TRUE(waitFor([&] { return producer.linkFailed || zv_pipewire_capture_ended(c); }));
    ZvPipewireImage image{};
    EXPECT_FALSE(zv_pipewire_capture_frame(c, &image));
    EXPECT_EQ(-1, producer.negotiated.load());
    zv_pipewire_capture_close(c);
}

} // namespace
