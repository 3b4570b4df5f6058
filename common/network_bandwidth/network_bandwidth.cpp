#include "common/network_bandwidth/network_bandwidth.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_native_clock.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_timer/zv_timer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const char BANDWIDTH_TAG[] = "BandwidthCalc";
const unsigned PAIR_SPACING_MS = 10;
const unsigned char PROBE_FIRST = 0;
const unsigned char PROBE_SECOND = 1;
const unsigned char PAIR_REPORT = 2;
const unsigned long long CONST_ESTIMATE = 0x100000;

void putLe(unsigned char* p, unsigned long long value, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

unsigned long long getLe(const unsigned char* p, int bytes)
{
    unsigned long long value = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        value = (value << 8) | p[i];
    }
    return value;
}

// Microseconds of the native clock; 0 when the clock is too coarse to time a pair.
unsigned long long bandwidthNowUs()
{
    uint64_t frequency = zv_native_clock_frequency();
    if (frequency < 1000000) {
        return 0;
    }
    return zv_native_clock_value() / (frequency / 1000000);
}

} // namespace

BandwidthCalc::BandwidthCalc(MemoryAllocator* allocator, BandwidthSendFn send, void* user,
                             BandwidthResultFn result, int interval)
    : m_send(send), m_result(result), m_user(user), m_interval(interval), m_allocator(allocator)
{
}

void BandwidthCalc::destroy()
{
    MemoryAllocator* allocator = m_allocator;
    if (allocator) {
        this->~BandwidthCalc();
        allocator->releaseDynamic(this);
    } else {
        delete this;
    }
}

void BandwidthCalc::packet_out(const void* data, unsigned long length)
{
    m_send(m_user, data, length);
}

void BandwidthCalc::ready(unsigned long long estimate, unsigned long long peerEstimate,
                          int maxLength)
{
    if (!m_result) {
        return;
    }
    uint64_t now = zv_timer_now();
    // The clock may still read 0 just after start-up, which is why the last time is kept as 1 then.
    if (m_lastResult == 0 ||
        (now > m_lastResult && now - m_lastResult > static_cast<uint64_t>(m_interval) * 1000)) {
        m_lastResult = std::max<uint64_t>(now, 1);
        m_result(m_user, estimate, peerEstimate, maxLength);
    }
}

BandwidthPacketPair::BandwidthPacketPair(MemoryAllocator* allocator, BandwidthSendFn send,
                                         void* user, bool extendedSizes, BandwidthResultFn result,
                                         int interval)
    : BandwidthCalc(allocator, send, user, result, interval), m_extendedSizes(extendedSizes)
{
}

int BandwidthPacketPair::probeSize(unsigned pair) const
{
    long long size = 1000;
    if (m_extendedSizes) {
        long long largest = m_maxLength.load();
        if (largest >= 1) {
            const long long sizes[] = {800, 1000, largest, largest + 1, largest * 101 / 100};
            size = sizes[std::min<unsigned>(pair, 4)];
        } else {
            const long long sizes[] = {800, 1420, 1110, 955, 1265, 1000};
            size = sizes[std::min<unsigned>(pair, 5)];
        }
    }
    return static_cast<int>(std::min<long long>(size, MAX_PROBE));
}

void BandwidthPacketPair::run()
{
    for (unsigned pair = 0; pair < PAIRS_PER_RUN; pair++) {
        sendPair(pair);
        zv_sleep(PAIR_SPACING_MS);
    }
}

void BandwidthPacketPair::sendPair(unsigned pair)
{
    unsigned char first[MAX_PROBE];
    unsigned char second[MAX_PROBE];
    int size = probeSize(pair);
    first[0] = PROBE_FIRST;
    second[0] = PROBE_SECOND;
    for (int i = 1; i < size; i++) {
        int value = std::rand();
        first[i] = static_cast<unsigned char>(value);
        second[i] = static_cast<unsigned char>(value >> 8);
    }
    packet_out(first, size);
    packet_out(second, size);
}

void BandwidthPacketPair::packet_in(const void* data, unsigned long length,
                                    unsigned long long arrivalTime)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (length == 0) {
        return;
    }
    if (arrivalTime == 0) {
        arrivalTime = bandwidthNowUs();
        if (arrivalTime == 0) {
            return;
        }
    }
    switch (p[0]) {
    case PROBE_FIRST:
        m_firstSeen = true;
        m_firstArrival = arrivalTime;
        break;
    case PROBE_SECOND:
        if (m_firstSeen) {
            m_firstSeen = false;
            unsigned char report[REPORT_LENGTH];
            report[0] = PAIR_REPORT;
            putLe(report + 1, static_cast<uint32_t>(arrivalTime - m_firstArrival), 4);
            putLe(report + 5, m_estimate, 8);
            putLe(report + 13, static_cast<uint32_t>(length), 4);
            packet_out(report, sizeof report);
        }
        break;
    case PAIR_REPORT:
        if (length >= REPORT_LENGTH) {
            reportReceived(p);
        }
        break;
    default:
        std::printf("packet pair: bad header byte %x\n", p[0]);
        std::fflush(stdout);
        break;
    }
}

void BandwidthPacketPair::reportReceived(const unsigned char* p)
{
    unsigned long long gap = getLe(p + 1, 4);
    m_peerEstimate = getLe(p + 5, 8);
    unsigned long long length = getLe(p + 13, 4);
    unsigned long long sample = gap ? length * 8000000ull / gap : MAX_ESTIMATE;
    m_reports++;
    m_samples[m_head] = sample;
    m_lengths[m_head] = static_cast<int>(std::min<unsigned long long>(length, 0x7fffffff));
    m_head = (m_head + 1) % RING_SIZE;
    if (m_count == RING_SIZE) {
        m_tail = (m_tail + 1) % RING_SIZE;
    } else {
        m_count++;
    }
    cache_estimate();
    if (m_count >= MIN_SAMPLES) {
        ready(m_estimate, m_peerEstimate, m_maxLength.load());
    }
}

// The median of the ring (the upper one for an even count).
void BandwidthPacketPair::cache_estimate()
{
    unsigned long long sorted[RING_SIZE];
    unsigned copy = 0;
    int largest = 0;
    for (unsigned i = m_tail; copy < m_count; i = (i + 1) % RING_SIZE) {
        sorted[copy++] = m_samples[i];
        largest = std::max(largest, m_lengths[i]);
    }
    ZV_ASSERT(copy == m_count);
    m_maxLength = largest;
    for (unsigned i = 1; i < copy; i++) {
        unsigned long long v = sorted[i];
        unsigned j = i;
        for (; j > 0 && sorted[j - 1] > v; j--) {
            sorted[j] = sorted[j - 1];
        }
        sorted[j] = v;
    }
    unsigned long long median = copy ? sorted[copy / 2] : 0;
    m_estimate = median >= 1 && median <= MAX_ESTIMATE ? median : MAX_ESTIMATE;
}

bool BandwidthPacketPair::estimate(unsigned long long* estimate, unsigned long long* peerEstimate,
                                   int* maxLength) const
{
    *peerEstimate = m_peerEstimate;
    *maxLength = m_maxLength.load();
    if (m_count < MIN_SAMPLES) {
        return false;
    }
    *estimate = m_estimate;
    return true;
}

BandwidthConst::BandwidthConst(MemoryAllocator* allocator, BandwidthSendFn send, void* user,
                               BandwidthResultFn result, int interval)
    : BandwidthCalc(allocator, send, user, result, interval)
{
}

void BandwidthConst::packet_in(const void*, unsigned long, unsigned long long) {}

bool BandwidthConst::estimate(unsigned long long* estimate, unsigned long long* peerEstimate,
                              int* maxLength) const
{
    *estimate = CONST_ESTIMATE;
    *peerEstimate = CONST_ESTIMATE;
    *maxLength = BandwidthPacketPair::MAX_PROBE;
    return true;
}

void BandwidthConst::run() {}

BandwidthCalc* bandwidth_init(MemoryAllocator* allocator, BandwidthSendFn send, void* user,
                              bool extendedSizes, BandwidthResultFn result, int interval,
                              BandwidthAlgo algo)
{
    bool pair = algo == BANDWIDTH_ALGO_PACKET_PAIR || algo == BANDWIDTH_ALGO_PACKET_PAIR_2;
    if (!pair && algo != BANDWIDTH_ALGO_CONSTANT) {
        return nullptr;
    }
    if (!allocator) {
        if (pair) {
            return new (std::nothrow)
                BandwidthPacketPair(nullptr, send, user, extendedSizes, result, interval);
        }
        return new (std::nothrow) BandwidthConst(nullptr, send, user, result, interval);
    }
    size_t size = pair ? sizeof(BandwidthPacketPair) : sizeof(BandwidthConst);
    void* memory = allocator->allocateDynamic(static_cast<unsigned>(size), BANDWIDTH_TAG);
    if (!memory) {
        return nullptr;
    }
    if (pair) {
        return new (memory)
            BandwidthPacketPair(allocator, send, user, extendedSizes, result, interval);
    }
    return new (memory) BandwidthConst(allocator, send, user, result, interval);
}

BandwidthCalc* bandwidth_init(BandwidthSendFn send, void* user, bool extendedSizes,
                              BandwidthResultFn result, int interval, BandwidthAlgo algo)
{
    return bandwidth_init(nullptr, send, user, extendedSizes, result, interval, algo);
}

void bandwidth_destroy(BandwidthCalc* calc)
{
    if (calc) {
        calc->destroy();
    }
}

void bandwidth_packet_in(BandwidthCalc* calc, const void* data, unsigned long length,
                         unsigned long long arrivalTime)
{
    calc->packet_in(data, length, arrivalTime);
}

bool bandwidth_estimate(BandwidthCalc* calc, unsigned long long* estimate,
                        unsigned long long* peerEstimate, int* maxLength)
{
    return calc->estimate(estimate, peerEstimate, maxLength);
}

void bandwidth_run(BandwidthCalc* calc)
{
    calc->run();
}
