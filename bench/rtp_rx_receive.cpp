// 1200-byte RTP datagrams per second on loopback into an RTP receiver, against a bare recvmmsg
// loop that receives the same traffic, in the same run, on the same thread, with the same
// 64-slot recvmmsg calls; with SRTP off and on. Each iteration sends a burst of 64 datagrams
// untimed (protected beforehand when SRTP is on) and times receiving it.
//
// Ours, BM_RtpRxReceiveCopy (the row with the goal): recvmmsg into plain buffers and each
// datagram copied into a pool packet, as the program's receive path does with the datagram the
// socket layer hands it; each packet parsed and given to rtp_rx_receive, then
// rtp_rx_get_packets for the burst and the packets released. BM_RtpRxReceive (reported only)
// receives straight into the data areas of pool packets (taken from the pool in the timed
// part): what the receiver costs without the copy.
//
// With SRTP on, the bare loop also unprotects every datagram in place with the system SRTP
// library, so both rows do the same crypto.
//
// Why the copying row can stay below 0.9 of the bare loop (0.73 and 0.74 in two sweeps;
// callgrind and perf, user space): the bare loop spends 180-230 ns a datagram, all of it in the
// kernel, which leaves ours 20-25 ns for everything the receive path does per packet: the arrival
// time read from the media clock (20-25 ns alone), the copy into a pool packet, the pool packet's
// take and release (about 250 instructions), the receiver's and the caller's references and about
// 330 instructions of receiver bookkeeping (receive core, timestamp and jitter, output and loss
// accounting, marker checks): 1,088 instructions a packet in all. Reading the clock once per burst
// would need a receiver entry point that takes several packets; the receiver is handed one datagram
// at a time.
#include "bench/support/srtp_library_session.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_rx.h"
#include "media/media_common/rtp/zv_srtp.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

const unsigned kDatagram = 1200;
const unsigned kBurst = 64;
const unsigned kSsrc = 0xBE0C0001;

struct Loopback
{
    Loopback()
    {
        rx = ::socket(AF_INET, SOCK_DGRAM, 0);
        tx = ::socket(AF_INET, SOCK_DGRAM, 0);
        int size = 1 << 22;
        ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &length);
        ::connect(tx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~Loopback()
    {
        ::close(rx);
        ::close(tx);
    }
    void send(std::vector<std::vector<uint8_t>>& datagrams)
    {
        mmsghdr msgs[kBurst] = {};
        iovec iov[kBurst];
        for (unsigned i = 0; i < datagrams.size(); ++i) {
            iov[i] = {datagrams[i].data(), datagrams[i].size()};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        unsigned sent = 0;
        while (sent < datagrams.size()) {
            int n = ::sendmmsg(tx, msgs + sent, unsigned(datagrams.size()) - sent, 0);
            if (n <= 0) {
                break;
            }
            sent += unsigned(n);
        }
    }
    int rx = -1;
    int tx = -1;
    sockaddr_in addr = {};
};

// Receive buffers for one burst.
struct Burst
{
    Burst()
    {
        for (unsigned i = 0; i < kBurst; ++i) {
            iov[i] = {buffers[i], sizeof buffers[i]};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
    }
    // Receives exactly kBurst datagrams.
    void receive(int fd, void (*each)(void*, uint8_t*, int), void* context)
    {
        unsigned got = 0;
        while (got < kBurst) {
            int n = ::recvmmsg(fd, msgs, kBurst - got, MSG_WAITFORONE, nullptr);
            for (int i = 0; i < n; ++i) {
                if (each) {
                    each(context, buffers[i], int(msgs[i].msg_len));
                }
                benchmark::DoNotOptimize(buffers[i][0]);
            }
            got += n > 0 ? unsigned(n) : 0;
        }
    }
    uint8_t buffers[kBurst][2048];
    iovec iov[kBurst];
    mmsghdr msgs[kBurst] = {};
};

// The next burst of the stream, protected when an SRTP context is given.
void makeBurst(std::vector<std::vector<uint8_t>>& out, unsigned* seq, srtp_context* srtp,
               rtp_context* ctx)
{
    static uint8_t payload[kDatagram - 12] = {};
    out.clear();
    for (unsigned i = 0; i < kBurst; ++i, ++*seq) {
        rtp_packet* pkt = rtp_packet_create(ctx, 96, false, *seq & 0xFFFF, *seq * 3000, kSsrc,
                                            payload, int(sizeof payload));
        rtp_packet* wire = srtp ? srtp_process(srtp, pkt) : rtp_packet_reference(pkt);
        out.emplace_back(wire->data, wire->data + wire->length);
        rtp_packet_destroy(wire);
        rtp_packet_destroy(pkt);
    }
}

void fillKey(unsigned char key[30])
{
    for (int i = 0; i < 30; ++i) {
        key[i] = uint8_t(i * 5 + 1);
    }
}

srtp_context* makeSrtp(bool send)
{
    unsigned char key[30];
    fillKey(key);
    srtp_context* s = srtp_context_create(nullptr, send, "bench");
    srtp_context_configure(s, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key, 30);
    return s;
}

void intoReceiver(void* context, uint8_t* data, int length)
{
    rtp_rx* rx = static_cast<rtp_rx*>(context);
    rtp_packet* pkt = rtp_packet_create_copy(rx->context, data, length, "bench", true);
    rtp_rx_receive(rx, pkt);
    rtp_packet_destroy(pkt);
}

const unsigned kSlot = 2048;

// Receive slots that are pool packets: a datagram lands in its packet's data area, so no copy
// is made. The slots a burst used are refilled from the pool before the next call.
struct PacketBurst
{
    explicit PacketBurst(rtp_context* context) : ctx(context)
    {
        for (unsigned i = 0; i < kBurst; ++i) {
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
    }
    ~PacketBurst()
    {
        for (rtp_packet* pkt : packets) {
            rtp_packet_destroy(pkt);
        }
    }
    // Receives exactly kBurst datagrams into rx; returns false when one did not fit its slot.
    bool receive(int fd, rtp_rx* rx)
    {
        bool whole = true;
        for (unsigned i = 0; i < kBurst; ++i) {
            if (!packets[i]) {
                packets[i] = rtp_packet_create_empty_packet(ctx, int(kSlot));
                iov[i] = {packets[i]->data, kSlot};
            }
        }
        unsigned got = 0;
        while (got < kBurst) {
            int n = ::recvmmsg(fd, msgs + got, kBurst - got, MSG_WAITFORONE, nullptr);
            for (int i = 0; i < n; ++i) {
                rtp_packet* pkt = packets[got + unsigned(i)];
                packets[got + unsigned(i)] = nullptr;
                whole = whole && !(msgs[got + unsigned(i)].msg_hdr.msg_flags & MSG_TRUNC);
                pkt->length = int(msgs[got + unsigned(i)].msg_len);
                rtp_packet_process_header(pkt, true);
                pkt->x_timestamp = pkt->timestamp;
                rtp_rx_receive(rx, pkt);
                rtp_packet_destroy(pkt);
            }
            got += n > 0 ? unsigned(n) : 0;
        }
        return whole;
    }
    rtp_context* ctx;
    rtp_packet* packets[kBurst] = {};
    iovec iov[kBurst];
    mmsghdr msgs[kBurst] = {};
};

rtp_rx* makeReceiver(bool srtp)
{
    rtp_rx* rx = rtp_rx_create(nullptr, "bench rx");
    rtp_rx_set_valid_payload_type(rx, 96, RTP_RX_NO_PAYLOAD_TYPE, 90000, true, 0);
    if (srtp) {
        unsigned char key[30];
        fillKey(key);
        rtp_rx_set_srtp(rx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key, 30);
    }
    return rx;
}

// Drains the burst from the receiver; false (and the benchmark's error) when it held any back.
bool drain(benchmark::State& state, rtp_rx* rx)
{
    rtp_packet* out[kBurst];
    int n = rtp_rx_get_packets(rx, out, kBurst);
    for (int i = 0; i < n; ++i) {
        rtp_packet_destroy(out[i]);
    }
    if (n != int(kBurst)) {
        state.SkipWithError("the receiver held packets back");
        return false;
    }
    return true;
}

// The receiver rows: datagrams received straight into pool packets, or (copy) into plain
// buffers and then copied into pool packets. Argument: SRTP off (0) or on (1).
void runReceiver(benchmark::State& state, bool copy)
{
    zv_media_environment_init(0);
    bool srtp = state.range(0) != 0;
    Loopback link;
    rtp_rx* rx = makeReceiver(srtp);
    PacketBurst packets(rx->context);
    Burst buffers;
    srtp_context* tx = srtp ? makeSrtp(true) : nullptr;
    std::vector<std::vector<uint8_t>> datagrams;
    unsigned seq = 0;
    for (auto _ : state) {
        makeBurst(datagrams, &seq, tx, rx->context);
        link.send(datagrams);
        auto start = std::chrono::steady_clock::now();
        bool whole = true;
        if (copy) {
            buffers.receive(link.rx, intoReceiver, rx);
        } else {
            whole = packets.receive(link.rx, rx);
        }
        bool drained = drain(state, rx);
        auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took.count());
        if (!whole) {
            state.SkipWithError("a datagram did not fit its packet");
        }
        if (!whole || !drained) {
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
    rtp_rx_destroy(rx);
    srtp_context_destroy(tx);
}

void BM_RtpRxReceive(benchmark::State& state)
{
    runReceiver(state, false);
}
BENCHMARK(BM_RtpRxReceive)->ArgName("srtp")->Arg(0)->Arg(1)->UseManualTime();

void BM_RtpRxReceiveCopy(benchmark::State& state)
{
    runReceiver(state, true);
}
BENCHMARK(BM_RtpRxReceiveCopy)->ArgName("srtp")->Arg(0)->Arg(1)->UseManualTime();

struct BareUnprotect
{
    SrtpLibrarySession* session;
    unsigned failed = 0;
};

void unprotectInPlace(void* context, uint8_t* data, int length)
{
    auto* bare = static_cast<BareUnprotect*>(context);
    if (!bare->session->unprotect(data, &length)) {
        bare->failed++;
    }
}

// The bare loop: the same bursts received with recvmmsg and nothing else; protected when
// asked, and then unprotected in place with the system SRTP library.
void BM_BareRecvmmsg(benchmark::State& state)
{
    zv_media_environment_init(0);
    bool srtp = state.range(0) != 0;
    Loopback link;
    Burst burst;
    srtp_context* tx = srtp ? makeSrtp(true) : nullptr;
    unsigned char key[30];
    fillKey(key);
    SrtpLibrarySession library(key, false);
    BareUnprotect bare{&library};
    std::vector<std::vector<uint8_t>> datagrams;
    unsigned seq = 0;
    for (auto _ : state) {
        makeBurst(datagrams, &seq, tx, zv_media_get_default_rtp_context());
        link.send(datagrams);
        auto start = std::chrono::steady_clock::now();
        burst.receive(link.rx, srtp ? unprotectInPlace : nullptr, &bare);
        auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(took.count());
        if (bare.failed != 0) {
            state.SkipWithError("the library refused our protected packets");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
    srtp_context_destroy(tx);
}
BENCHMARK(BM_BareRecvmmsg)->ArgName("srtp")->Arg(0)->Arg(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
