// A receive-side, delay-based bandwidth estimator for streams that carry the 24-bit absolute
// send time (6.18 fixed-point seconds) of each packet, after the delay-based controller of
// draft-ietf-rmcat-gcc-02, section 5:
// - packets sent within 5 ms of the first packet of a group form one group (5.2);
// - the change of one-way delay between consecutive groups feeds a scalar Kalman filter that
//   estimates the queuing-delay gradient (5.3);
// - an over-use detector compares that gradient with an adaptive threshold (5.4);
// - an AIMD rate controller raises the estimate (multiplicatively far from the last congestion
//   point, additively near it), cuts it to 0.85 of the received rate on over-use and keeps it
//   below 1.5 times the received rate (5.5).
//
// 1. DelayBasedEstimator e(&observer, &clock, minimum bit/s).
// 2. e.incomingPacket(arrival ms, payload bytes, header) for every packet; e.process()
//    periodically: the observer hears the estimate on every process() once there is one, and
//    at once from incomingPacket() when over-use cut it.
// Not thread-safe: the owner serialises the calls.
#pragma once

#include <cstdint>
#include <vector>

namespace zvbwe {

// Time source of the estimator.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual int64_t timeInMilliseconds() const = 0;
    virtual int64_t timeInMicroseconds() const = 0;
    virtual void currentNtp(uint32_t& seconds, uint32_t& fractions) const = 0;
    virtual int64_t currentNtpInMilliseconds() const = 0;
};

class RemoteBitrateObserver
{
public:
    virtual ~RemoteBitrateObserver() = default;
    virtual void onReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) = 0;
};

struct PacketHeader
{
    uint32_t ssrc = 0;
    uint32_t timestamp = 0;
    bool hasAbsoluteSendTime = false;
    uint32_t absoluteSendTime = 0; // 24 bits
};

enum class BandwidthUsage { NORMAL, OVERUSING, UNDERUSING };

class DelayBasedEstimator
{
public:
    DelayBasedEstimator(RemoteBitrateObserver* observer, Clock* clock, uint32_t minBitrate);

    void incomingPacket(int64_t arrivalMs, uint32_t payloadSize, const PacketHeader& header,
                        bool wasPaced);
    void process();
    // 0 until the first estimate.
    uint32_t latestEstimate() const { return m_estimate; }
    BandwidthUsage state() const { return m_usage; }

private:
    struct Group
    {
        bool valid = false;
        int64_t firstSend = 0; // 2^-18 s, unwrapped
        int64_t lastSend = 0;
        int64_t firstArrival = 0; // ms
        int64_t lastArrival = 0;
        uint32_t size = 0;
    };
    void groupCompleted(int64_t nowMs);
    void updateKalman(double delta, double sendDeltaMs, double arrivalDeltaMs);
    void detect(double sendDeltaMs, int64_t nowMs);
    void updateThreshold(double modifiedOffset, int64_t nowMs);
    void updateRate(int64_t nowMs);
    void updateIncomingRate(int64_t nowMs, uint32_t bytes);
    uint32_t incomingRate(int64_t nowMs) const;

    RemoteBitrateObserver* m_observer;
    Clock* m_clock;
    uint32_t m_minBitrate;
    std::vector<uint32_t> m_ssrcs;

    // Send-time unwrapping.
    bool m_haveSendTime = false;
    uint32_t m_lastSendTime = 0;
    int64_t m_unwrappedSendTime = 0;

    Group m_current;
    Group m_previous;

    // Kalman filter (5.3).
    double m_offset = 0;
    double m_processError = 0.1;
    double m_noiseVariance = 50;
    double m_previousOffset = 0;
    int m_deltas = 0;
    std::vector<double> m_recentRates; // 1/ms of recent group spacings

    // Over-use detector (5.4).
    double m_threshold = 12.5;
    int64_t m_lastThresholdUpdate = -1;
    double m_overuseTime = -1;
    int m_overuseCount = 0;
    BandwidthUsage m_usage = BandwidthUsage::NORMAL;

    // Rate control (5.5).
    enum class RateState { HOLD, INCREASE, DECREASE };
    RateState m_rateState = RateState::HOLD;
    uint32_t m_estimate = 0;
    int64_t m_lastRateUpdate = -1;
    double m_avgMaxKbps = -1;
    double m_varMaxKbps = 0.4;
    int64_t m_firstArrival = -1;

    // Received rate over the last 500 ms, in 50 ms buckets.
    static const int RATE_BUCKETS = 10;
    static const int RATE_BUCKET_MS = 50;
    int64_t m_bucketId[RATE_BUCKETS] = {};
    uint32_t m_bucketBytes[RATE_BUCKETS] = {};
    bool m_decreased = false;
};

} // namespace zvbwe
