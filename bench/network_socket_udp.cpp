// UDP datagrams of 1200 bytes per second on loopback: through NetworkSocket (sendTo and
// receiveFrom on the owner's thread, and delivery on a run-loop thread) against a bare
// sendmmsg/recvmmsg loop in the same run, in bursts of 32 datagrams and one datagram at a time.
//
// Bursts: each iteration sends 32 datagrams in one call (sendBatchTo; sendmmsg for the bare
// loop). Single datagrams: each iteration sends one datagram with its own call (sendTo;
// sendmmsg of one for the bare loop). The bare loop then receives what it sent on the same
// thread; delivery runs on the loop thread with at most 128 datagrams on their way, as a
// media stream keeps flowing. A third form waits for each burst to be delivered.
//
// One call a datagram: BM_NetworkSocketSendToReceiveFrom (32 sendTo, then 32 receiveFrom on
// the same thread) against BM_BareSendtoRecvfrom doing the same with sendto and recvfrom.
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/network_socket/network_socket.h"
#include "common/run_loop/apple_run_loop.h"
#include "common/zv_environment/zv_environment.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const unsigned kDatagram = 1200;
const unsigned kBatch = 32;

IpAddress loopbackAddress()
{
    static bool ready = [] {
        MemoryAllocatorProviderBasic* root = MemoryAllocatorProviderBasic::Create(16);
        zv_environment_initialise_multithreading(root);
        NetworkSocket::initialise(root, nullptr);
        return true;
    }();
    (void)ready;
    IpAddress address;
    ipAddressFromString(&address, "127.0.0.1", 9);
    return address;
}

void BM_NetworkSocketSendToReceiveFrom(benchmark::State& state)
{
    IpAddress address = loopbackAddress();
    NetworkSocketUdp* sender = NetworkSocket::createUdp(0, &address);
    NetworkSocketUdp* receiver = NetworkSocket::createUdp(0, &address);
    receiver->setReceiveBufferSize(1 << 20);
    unsigned short port = receiver->getPortNumber();
    unsigned char datagram[kDatagram] = {};
    unsigned char buffer[2048];
    IpAddress from;
    unsigned short fromPort = 0;
    for (auto _ : state) {
        for (unsigned i = 0; i < kBatch; i++)
            sender->sendTo(datagram, kDatagram, &address, port, 0);
        for (unsigned i = 0; i < kBatch; i++)
            benchmark::DoNotOptimize(
                receiver->receiveFrom(buffer, sizeof buffer, &from, &fromPort));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    sender->destroy();
    receiver->destroy();
}
BENCHMARK(BM_NetworkSocketSendToReceiveFrom);

void countDatagram(NetworkSocketUdp*, const IpAddress*, unsigned short, const unsigned char*,
                   unsigned int, void* user)
{
    static_cast<std::atomic<uint64_t>*>(user)->fetch_add(1, std::memory_order_release);
}

// Arguments: datagrams per send call (32, or 1 for sendTo), and how many datagrams may be on
// their way at once (0: each burst waits until it has been delivered, which measures the
// wake-up of the loop thread as much as the sockets).
void BM_NetworkSocketRunLoopDelivery(benchmark::State& state)
{
    const unsigned burst = unsigned(state.range(0));
    const uint64_t window = uint64_t(state.range(1));
    IpAddress address = loopbackAddress();
    AppleRunLoop runLoop;
    runLoop.start();
    NetworkSocketUdp* sender = NetworkSocket::createUdp(0, &address);
    NetworkSocketUdp* receiver = NetworkSocket::createUdp(0, &address);
    receiver->setReceiveBufferSize(1 << 20);
    std::atomic<uint64_t> delivered{0};
    receiver->setAppleSocketCallback(countDatagram, &delivered, &runLoop);
    unsigned short port = receiver->getPortNumber();
    static unsigned char out[kBatch][kDatagram];
    NetworkSocketUdpDatagram datagrams[kBatch];
    for (unsigned i = 0; i < kBatch; i++)
        datagrams[i] = {out[i], kDatagram, 0};
    uint64_t sent = 0;
    for (auto _ : state) {
        while (window != 0 && sent + burst - delivered.load(std::memory_order_acquire) > window)
            std::this_thread::yield();
        if (burst == 1)
            sender->sendTo(out[0], kDatagram, &address, port, 0);
        else
            sender->sendBatchTo(datagrams, burst, &address, port, 0);
        sent += burst;
        // Waited for as the single-threaded loop would: without giving the processor up.
        while (window == 0 && delivered.load(std::memory_order_acquire) < sent) {
        }
    }
    // Only what was delivered counts.
    while (delivered.load(std::memory_order_acquire) < sent)
        std::this_thread::yield();
    state.SetItemsProcessed(int64_t(state.iterations()) * burst);
    receiver->destroy();
    sender->destroy();
    runLoop.stop();
}
BENCHMARK(BM_NetworkSocketRunLoopDelivery)
    ->ArgNames({"burst", "window"})
    ->Args({kBatch, 4 * kBatch})
    ->Args({1, 4 * kBatch})
    ->Args({kBatch, 0})
    ->UseRealTime();

int bareSocket(sockaddr_in* local)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int size = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    memset(local, 0, sizeof *local);
    local->sin_family = AF_INET;
    local->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(local), sizeof *local);
    socklen_t length = sizeof *local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(local), &length);
    return fd;
}

void BM_BareSendmmsgRecvmmsg(benchmark::State& state)
{
    const unsigned burst = unsigned(state.range(0));
    sockaddr_in senderAddress, receiverAddress;
    int sender = bareSocket(&senderAddress);
    int receiver = bareSocket(&receiverAddress);
    static unsigned char out[kBatch][kDatagram];
    static unsigned char in[kBatch][2048];
    mmsghdr sendMessages[kBatch], receiveMessages[kBatch];
    iovec sendVectors[kBatch], receiveVectors[kBatch];
    sockaddr_in sources[kBatch];
    for (unsigned i = 0; i < kBatch; i++) {
        sendVectors[i] = {out[i], kDatagram};
        receiveVectors[i] = {in[i], sizeof in[i]};
        memset(&sendMessages[i], 0, sizeof sendMessages[i]);
        sendMessages[i].msg_hdr.msg_name = &receiverAddress;
        sendMessages[i].msg_hdr.msg_namelen = sizeof receiverAddress;
        sendMessages[i].msg_hdr.msg_iov = &sendVectors[i];
        sendMessages[i].msg_hdr.msg_iovlen = 1;
        memset(&receiveMessages[i], 0, sizeof receiveMessages[i]);
        receiveMessages[i].msg_hdr.msg_name = &sources[i];
        receiveMessages[i].msg_hdr.msg_namelen = sizeof sources[i];
        receiveMessages[i].msg_hdr.msg_iov = &receiveVectors[i];
        receiveMessages[i].msg_hdr.msg_iovlen = 1;
    }
    for (auto _ : state) {
        int sentCount = ::sendmmsg(sender, sendMessages, burst, 0);
        int got = 0;
        while (got < sentCount) {
            int rc = ::recvmmsg(receiver, receiveMessages + got, unsigned(sentCount - got),
                                MSG_WAITFORONE, nullptr);
            if (rc <= 0)
                break;
            got += rc;
        }
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * burst);
    ::close(sender);
    ::close(receiver);
}
BENCHMARK(BM_BareSendmmsgRecvmmsg)->Arg(kBatch)->Arg(1)->UseRealTime();

// The rival of BM_NetworkSocketSendToReceiveFrom: one system call a datagram each way.
void BM_BareSendtoRecvfrom(benchmark::State& state)
{
    sockaddr_in senderAddress, receiverAddress;
    int sender = bareSocket(&senderAddress);
    int receiver = bareSocket(&receiverAddress);
    unsigned char datagram[kDatagram] = {};
    unsigned char buffer[2048];
    for (auto _ : state) {
        for (unsigned i = 0; i < kBatch; i++)
            ::sendto(sender, datagram, kDatagram, 0,
                     reinterpret_cast<const sockaddr*>(&receiverAddress), sizeof receiverAddress);
        for (unsigned i = 0; i < kBatch; i++) {
            sockaddr_in source;
            socklen_t length = sizeof source;
            benchmark::DoNotOptimize(::recvfrom(receiver, buffer, sizeof buffer, 0,
                                                reinterpret_cast<sockaddr*>(&source), &length));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    ::close(sender);
    ::close(receiver);
}
BENCHMARK(BM_BareSendtoRecvfrom);

} // namespace

BENCHMARK_MAIN();
