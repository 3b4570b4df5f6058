// UDP datagrams of 1200 bytes per second on loopback: through NetworkSocket (sendTo and
// receiveFrom on the owner's thread, and delivery on a run-loop thread) against bare system
// calls doing the same work on the same threads in the same run, in bursts of 32 datagrams and
// one datagram at a time.
//
// Delivery: the benchmark thread sends (a burst of 32 with one call: sendBatchTo, or one
// datagram with sendTo) while a second thread waits for the socket to become readable and
// takes what is queued, counting each datagram, with at most 128 datagrams on their way, as a
// media stream keeps flowing. Ours: NetworkSocket's delivery on an AppleRunLoop thread. Rival,
// BM_BareThreadEpollRecvmmsg: sendmmsg on the benchmark thread, and a bare thread of epoll_wait
// and recvmmsg (32 a call, until the queue is empty) counting each datagram the same way. A
// third form (window 0) waits for each burst to be delivered.
//
// BM_BareSendmmsgRecvmmsg sends and receives on one thread (no wake-ups at all): the floor of
// the system calls, reported beside the two-thread rows only.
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
#include <sys/epoll.h>
#include <sys/eventfd.h>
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

// The rival of BM_NetworkSocketRunLoopDelivery: the same sender and window, and a bare
// receiving thread that sleeps in epoll_wait and, once woken, takes the queue with recvmmsg
// until it is empty, counting each datagram as the callback above does.
struct BareReceiver
{
    int socket = -1;
    int stopFd = -1;
    std::atomic<uint64_t> delivered{0};

    void run()
    {
        int epoll = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event interest = {};
        interest.events = EPOLLIN;
        interest.data.fd = socket;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, socket, &interest);
        interest.data.fd = stopFd;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, stopFd, &interest);
        static thread_local unsigned char in[kBatch][2048];
        mmsghdr messages[kBatch];
        iovec vectors[kBatch];
        sockaddr_in sources[kBatch];
        for (unsigned i = 0; i < kBatch; i++) {
            vectors[i] = {in[i], sizeof in[i]};
            memset(&messages[i], 0, sizeof messages[i]);
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        for (;;) {
            epoll_event ready[2];
            int n = ::epoll_wait(epoll, ready, 2, -1);
            bool stop = false;
            for (int e = 0; e < n; e++)
                stop = stop || ready[e].data.fd == stopFd;
            if (stop)
                break;
            for (;;) {
                for (unsigned i = 0; i < kBatch; i++)
                    messages[i].msg_hdr.msg_namelen = sizeof sources[i];
                int count = ::recvmmsg(socket, messages, kBatch, MSG_DONTWAIT, nullptr);
                if (count <= 0)
                    break;
                for (int i = 0; i < count; i++) {
                    benchmark::DoNotOptimize(in[i][0]);
                    delivered.fetch_add(1, std::memory_order_release);
                }
            }
        }
        ::close(epoll);
    }
};

// Arguments as for BM_NetworkSocketRunLoopDelivery.
void BM_BareThreadEpollRecvmmsg(benchmark::State& state)
{
    const unsigned burst = unsigned(state.range(0));
    const uint64_t window = uint64_t(state.range(1));
    sockaddr_in senderAddress, receiverAddress;
    int sender = bareSocket(&senderAddress);
    BareReceiver receiver;
    receiver.socket = bareSocket(&receiverAddress);
    receiver.stopFd = ::eventfd(0, EFD_CLOEXEC);
    std::thread thread([&receiver] { receiver.run(); });
    static unsigned char out[kBatch][kDatagram];
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    for (unsigned i = 0; i < kBatch; i++) {
        vectors[i] = {out[i], kDatagram};
        memset(&messages[i], 0, sizeof messages[i]);
        messages[i].msg_hdr.msg_name = &receiverAddress;
        messages[i].msg_hdr.msg_namelen = sizeof receiverAddress;
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    uint64_t sent = 0;
    for (auto _ : state) {
        while (window != 0 &&
               sent + burst - receiver.delivered.load(std::memory_order_acquire) > window)
            std::this_thread::yield();
        unsigned done = 0;
        while (done < burst) {
            int rc = ::sendmmsg(sender, messages + done, burst - done, 0);
            if (rc <= 0)
                break;
            done += unsigned(rc);
        }
        sent += burst;
        while (window == 0 && receiver.delivered.load(std::memory_order_acquire) < sent) {
        }
    }
    while (receiver.delivered.load(std::memory_order_acquire) < sent)
        std::this_thread::yield();
    state.SetItemsProcessed(int64_t(state.iterations()) * burst);
    uint64_t one = 1;
    benchmark::DoNotOptimize(::write(receiver.stopFd, &one, sizeof one));
    thread.join();
    ::close(receiver.stopFd);
    ::close(receiver.socket);
    ::close(sender);
}
BENCHMARK(BM_BareThreadEpollRecvmmsg)
    ->ArgNames({"burst", "window"})
    ->Args({kBatch, 4 * kBatch})
    ->Args({1, 4 * kBatch})
    ->Args({kBatch, 0})
    ->UseRealTime();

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
