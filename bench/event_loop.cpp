// Cost of the event loop's two hot paths against the bare system calls they wrap: handing a
// readable datagram socket to its callback (epoll_wait + recv directly, as a UDP receive loop
// would), and running a queued function on the loop thread.
#include "platform/event_loop/zv_event_loop.h"

#include <benchmark/benchmark.h>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Pair
{
    int fds[2];
    Pair() { socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, fds); }
    ~Pair()
    {
        close(fds[0]);
        close(fds[1]);
    }
};

void onReadable(ZvEventSource*, int fd, unsigned, void* user)
{
    char buffer[256];
    if (recv(fd, buffer, sizeof buffer, 0) > 0)
        ++*static_cast<long*>(user);
}

void BM_LoopDatagramDispatch(benchmark::State& state)
{
    Pair pair;
    ZvEventLoop* loop = zv_event_loop_create();
    long received = 0;
    ZvEventSource* source =
        zv_event_loop_add_fd(loop, pair.fds[0], ZV_EVENT_READ, onReadable, &received);
    char packet[172] = {};
    for (auto _ : state) {
        (void)!send(pair.fds[1], packet, sizeof packet, 0);
        zv_event_loop_run(loop, 1000, true);
    }
    state.SetItemsProcessed(received);
    zv_event_source_remove(source);
    zv_event_loop_destroy(loop);
}
BENCHMARK(BM_LoopDatagramDispatch);

void BM_BareEpollDatagram(benchmark::State& state)
{
    Pair pair;
    int ep = epoll_create1(0);
    epoll_event ev = {};
    ev.events = EPOLLIN;
    epoll_ctl(ep, EPOLL_CTL_ADD, pair.fds[0], &ev);
    long received = 0;
    char packet[172] = {};
    for (auto _ : state) {
        (void)!send(pair.fds[1], packet, sizeof packet, 0);
        epoll_event out;
        if (epoll_wait(ep, &out, 1, 1000) == 1)
            onReadable(nullptr, pair.fds[0], 0, &received);
    }
    state.SetItemsProcessed(received);
    close(ep);
}
BENCHMARK(BM_BareEpollDatagram);

void BM_LoopQueuedFunction(benchmark::State& state)
{
    ZvEventLoop* loop = zv_event_loop_create();
    long runs = 0;
    for (auto _ : state) {
        zv_event_loop_perform(
            loop, [](void* n) { ++*static_cast<long*>(n); }, &runs);
        zv_event_loop_run(loop, 1000, true);
    }
    state.SetItemsProcessed(runs);
    zv_event_loop_destroy(loop);
}
BENCHMARK(BM_LoopQueuedFunction);

} // namespace

BENCHMARK_MAIN();
