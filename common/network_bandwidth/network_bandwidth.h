// Path capacity by packet pairs. One end sends pairs of equal probes back to back; the other
// times the gap between the two arrivals and reports it; the sender turns each report into a
// capacity sample (probe size / gap) and keeps the median of the last 32. Both ends run the same
// estimator, so each also learns the other direction's figure from the reports.
//
// 1. calc = bandwidth_init(allocator, send, user, extendedSizes, result, intervalSeconds, algo).
// 2. Hand every probe or report datagram that arrives to bandwidth_packet_in (the receive
//    thread); call bandwidth_run from a thread that may block (about 80 ms per call) to send
//    eight pairs, or sendPair for each of pairsPerRun() to space them as the caller likes.
// 3. Results come through the result callback (at most once per interval) or bandwidth_estimate.
// 4. bandwidth_destroy(calc).
// Datagrams (multi-byte fields little-endian): first probe [0, random...], second probe
// [1, random...] of the same length, report [2, gap us u32, reporter's estimate u64, probe
// length u32] (17 bytes).
#pragma once

#include <atomic>
#include <cstdint>

class MemoryAllocator;

typedef void (*BandwidthSendFn)(void* user, void const* data, unsigned long length);
typedef void (*BandwidthResultFn)(void* user, unsigned long long estimate,
                                  unsigned long long peerEstimate, int maxLength);

enum BandwidthAlgo : int {
    BANDWIDTH_ALGO_PACKET_PAIR = 0,
    BANDWIDTH_ALGO_CONSTANT = 1,
    BANDWIDTH_ALGO_PACKET_PAIR_2 = 2
};

class BandwidthCalc
{
public:
    // Arrival time in microseconds, 0 for now.
    virtual void packet_in(const void* data, unsigned long length,
                           unsigned long long arrivalTime) = 0;
    // Always gives the peer's estimate and the largest probe length; true (and the estimate)
    // once enough samples are in.
    virtual bool estimate(unsigned long long* estimate, unsigned long long* peerEstimate,
                          int* maxLength) const = 0;
    virtual void run() = 0;
    virtual ~BandwidthCalc() = default;
    // A run one pair at a time, for a caller that spaces the pairs itself: how many pairs a run
    // has, and pair i of a run (both probes back to back, no pause).
    virtual unsigned pairsPerRun() const { return 0; }
    virtual void sendPair(unsigned pair) { (void)pair; }
    // Reports about this end's probes received so far: a caller tells an answered run by it.
    virtual unsigned reportsReceived() const { return 0; }

    BandwidthCalc(MemoryAllocator* allocator, BandwidthSendFn send, void* user,
                  BandwidthResultFn result, int interval);
    // Returns the memory to the allocator it came from (or frees it).
    void destroy();
    void packet_out(const void* data, unsigned long length);
    // Hands a result to the result callback unless one went out within the interval.
    void ready(unsigned long long estimate, unsigned long long peerEstimate, int maxLength);

protected:
    BandwidthSendFn m_send;
    BandwidthResultFn m_result;
    void* m_user;
    int m_interval;            // seconds
    uint64_t m_lastResult = 0; // ms of zv_timer_now, 0: never
    MemoryAllocator* m_allocator;
};

class BandwidthPacketPair : public BandwidthCalc
{
public:
    static const unsigned RING_SIZE = 32;
    static const unsigned MIN_SAMPLES = 5;
    static const unsigned long long MAX_ESTIMATE = 0x6400000; // 104,857,600 bit/s
    static const int MAX_PROBE = 1420;
    static const unsigned PAIRS_PER_RUN = 8;
    static const unsigned long REPORT_LENGTH = 17;

    BandwidthPacketPair(MemoryAllocator* allocator, BandwidthSendFn send, void* user,
                        bool extendedSizes, BandwidthResultFn result, int interval);
    void packet_in(const void* data, unsigned long length, unsigned long long arrivalTime) override;
    bool estimate(unsigned long long* estimate, unsigned long long* peerEstimate,
                  int* maxLength) const override;
    void run() override;
    unsigned pairsPerRun() const override { return PAIRS_PER_RUN; }
    void sendPair(unsigned pair) override;
    unsigned reportsReceived() const override { return m_reports.load(); }
    // The probe size of pair i of a run.
    int probeSize(unsigned pair) const;

private:
    void reportReceived(const unsigned char* p);
    void cache_estimate();

    bool m_firstSeen = false;
    unsigned long long m_firstArrival = 0;
    unsigned long long m_samples[RING_SIZE] = {};
    int m_lengths[RING_SIZE] = {};
    unsigned m_head = 0;
    unsigned m_tail = 0;
    unsigned m_count = 0;
    unsigned long long m_estimate = 0;
    unsigned long long m_peerEstimate = 0;
    std::atomic<int> m_maxLength{0};
    std::atomic<unsigned> m_reports{0};
    bool m_extendedSizes;
};

// Fixed answers, for sessions that do not probe.
class BandwidthConst : public BandwidthCalc
{
public:
    BandwidthConst(MemoryAllocator* allocator, BandwidthSendFn send, void* user,
                   BandwidthResultFn result, int interval);
    // Peer datagrams are ignored.
    void packet_in(const void* data, unsigned long length, unsigned long long arrivalTime) override;
    bool estimate(unsigned long long* estimate, unsigned long long* peerEstimate,
                  int* maxLength) const override;
    void run() override;
};

// Null for an unknown algorithm or when memory is short.
BandwidthCalc* bandwidth_init(MemoryAllocator* allocator, BandwidthSendFn send, void* user,
                              bool extendedSizes, BandwidthResultFn result, int interval,
                              BandwidthAlgo algo);
BandwidthCalc* bandwidth_init(BandwidthSendFn send, void* user, bool extendedSizes,
                              BandwidthResultFn result, int interval, BandwidthAlgo algo);
void bandwidth_destroy(BandwidthCalc* calc);
void bandwidth_packet_in(BandwidthCalc* calc, const void* data, unsigned long length,
                         unsigned long long arrivalTime);
bool bandwidth_estimate(BandwidthCalc* calc, unsigned long long* estimate,
                        unsigned long long* peerEstimate, int* maxLength);
void bandwidth_run(BandwidthCalc* calc);
