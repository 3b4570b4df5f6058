#include "media/media_common/bandwidth_estimator/delay_based_estimator.h"

#include <algorithm>
#include <cmath>

namespace zvbwe {

namespace {

const double SEND_TICKS_PER_MS = 262.144; // 6.18 fixed point: 2^18 ticks a second
const double GROUP_SPAN_MS = 5.0;
const double BURST_ARRIVAL_MS = 5.0;
const double PROCESS_NOISE = 1e-3;
const double CHI = 0.01;
const int MAX_RECENT_RATES = 60;
const int MAX_DELTA_SCALE = 60;
const double OVERUSE_TIME_MS = 10.0;
const double THRESHOLD_UP = 0.01;
const double THRESHOLD_DOWN = 0.00018;
const double THRESHOLD_MIN = 6.0;
const double THRESHOLD_MAX = 600.0;
const double THRESHOLD_SKIP = 15.0;
const double BETA = 0.85;
const double MULTIPLICATIVE_GROWTH = 1.08; // per second
const int64_t FIRST_ESTIMATE_MS = 500;

} // namespace

DelayBasedEstimator::DelayBasedEstimator(RemoteBitrateObserver* observer, Clock* clock,
                                         uint32_t minBitrate)
    : m_observer(observer), m_clock(clock), m_minBitrate(minBitrate)
{
    for (int64_t& id : m_bucketId) {
        id = -1;
    }
}

void DelayBasedEstimator::incomingPacket(int64_t arrivalMs, uint32_t payloadSize,
                                         const PacketHeader& header, bool wasPaced)
{
    (void)wasPaced;
    if (!header.hasAbsoluteSendTime) {
        return;
    }
    if (std::find(m_ssrcs.begin(), m_ssrcs.end(), header.ssrc) == m_ssrcs.end()) {
        m_ssrcs.push_back(header.ssrc);
    }
    uint32_t sendTime = header.absoluteSendTime & 0xFFFFFF;
    if (!m_haveSendTime) {
        m_haveSendTime = true;
        m_unwrappedSendTime = sendTime;
    } else {
        // The 24-bit clock wraps every 64 s: steps are taken as the shorter way round.
        int32_t step = static_cast<int32_t>((sendTime - m_lastSendTime) << 8) >> 8;
        m_unwrappedSendTime += step;
    }
    m_lastSendTime = sendTime;
    int64_t send = m_unwrappedSendTime;
    if (m_firstArrival < 0) {
        m_firstArrival = arrivalMs;
    }
    updateIncomingRate(arrivalMs, payloadSize);

    if (!m_current.valid) {
        m_current.valid = true;
        m_current.firstSend = m_current.lastSend = send;
        m_current.firstArrival = m_current.lastArrival = arrivalMs;
        m_current.size = payloadSize;
        return;
    }
    if (send < m_current.firstSend) {
        return; // reordered from an earlier group
    }
    double sinceFirst = (send - m_current.firstSend) / SEND_TICKS_PER_MS;
    double arrivalStep = static_cast<double>(arrivalMs - m_current.lastArrival);
    double sendStep = (send - m_current.lastSend) / SEND_TICKS_PER_MS;
    // A burst released by a queue in front of us arrives faster than it was sent: it belongs
    // to the group it queued behind.
    bool burst = arrivalStep <= BURST_ARRIVAL_MS && arrivalStep - sendStep < 0 &&
                 arrivalMs - m_current.firstArrival < 100;
    if (sinceFirst <= GROUP_SPAN_MS || burst) {
        m_current.lastSend = std::max(m_current.lastSend, send);
        m_current.lastArrival = arrivalMs;
        m_current.size += payloadSize;
        return;
    }
    groupCompleted(arrivalMs);
    m_previous = m_current;
    m_current = Group();
    m_current.valid = true;
    m_current.firstSend = m_current.lastSend = send;
    m_current.firstArrival = m_current.lastArrival = arrivalMs;
    m_current.size = payloadSize;
}

void DelayBasedEstimator::groupCompleted(int64_t nowMs)
{
    if (!m_previous.valid) {
        return;
    }
    double sendDelta = (m_current.lastSend - m_previous.lastSend) / SEND_TICKS_PER_MS;
    double arrivalDelta = static_cast<double>(m_current.lastArrival - m_previous.lastArrival);
    if (sendDelta <= 0) {
        return;
    }
    updateKalman(arrivalDelta - sendDelta, sendDelta, arrivalDelta);
    detect(sendDelta, nowMs);
    updateRate(nowMs);
}

// Section 5.3: m(i) = m(i-1) + z(i) k(i) with an adaptive measurement noise variance.
void DelayBasedEstimator::updateKalman(double delta, double sendDeltaMs, double arrivalDeltaMs)
{
    (void)arrivalDeltaMs;
    m_recentRates.push_back(1.0 / std::max(sendDeltaMs, 1.0));
    if (m_recentRates.size() > MAX_RECENT_RATES) {
        m_recentRates.erase(m_recentRates.begin());
    }
    double fMax = *std::max_element(m_recentRates.begin(), m_recentRates.end());
    double alpha = std::pow(1.0 - CHI, 30.0 / (1000.0 * fMax));
    double z = delta - m_offset;
    double limit = 3.0 * std::sqrt(m_noiseVariance);
    double clipped = std::max(-limit, std::min(limit, z));
    m_noiseVariance = std::max(alpha * m_noiseVariance + (1.0 - alpha) * clipped * clipped, 1.0);
    double gain =
        (m_processError + PROCESS_NOISE) / (m_noiseVariance + m_processError + PROCESS_NOISE);
    m_offset += gain * z;
    m_processError = (1.0 - gain) * (m_processError + PROCESS_NOISE);
    if (m_deltas < 1000) {
        ++m_deltas;
    }
}

// Section 5.4. The offset is scaled by the number of samples it rests on (at most 60), which
// keeps the thresholds independent of the group rate.
void DelayBasedEstimator::detect(double sendDeltaMs, int64_t nowMs)
{
    double modified = std::min(m_deltas, MAX_DELTA_SCALE) * m_offset;
    if (modified > m_threshold) {
        m_overuseTime = m_overuseTime < 0 ? sendDeltaMs / 2 : m_overuseTime + sendDeltaMs;
        ++m_overuseCount;
        if (m_overuseTime > OVERUSE_TIME_MS && m_overuseCount > 1 && m_offset >= m_previousOffset) {
            m_overuseTime = 0;
            m_overuseCount = 0;
            m_usage = BandwidthUsage::OVERUSING;
        }
    } else if (modified < -m_threshold) {
        m_overuseTime = -1;
        m_overuseCount = 0;
        m_usage = BandwidthUsage::UNDERUSING;
    } else {
        m_overuseTime = -1;
        m_overuseCount = 0;
        m_usage = BandwidthUsage::NORMAL;
    }
    m_previousOffset = m_offset;
    updateThreshold(modified, nowMs);
}

void DelayBasedEstimator::updateThreshold(double modifiedOffset, int64_t nowMs)
{
    if (m_lastThresholdUpdate < 0) {
        m_lastThresholdUpdate = nowMs;
    }
    double magnitude = std::fabs(modifiedOffset);
    if (magnitude > m_threshold + THRESHOLD_SKIP) {
        // A sudden spike (a route change, a scheduling hiccup) must not drag the threshold.
        m_lastThresholdUpdate = nowMs;
        return;
    }
    double k = magnitude < m_threshold ? THRESHOLD_DOWN : THRESHOLD_UP;
    double dt = static_cast<double>(std::min<int64_t>(nowMs - m_lastThresholdUpdate, 100));
    m_threshold += k * (magnitude - m_threshold) * dt;
    m_threshold = std::max(THRESHOLD_MIN, std::min(THRESHOLD_MAX, m_threshold));
    m_lastThresholdUpdate = nowMs;
}

// Section 5.5.
void DelayBasedEstimator::updateRate(int64_t nowMs)
{
    uint32_t received = incomingRate(nowMs);
    if (m_estimate == 0) {
        if (nowMs - m_firstArrival < FIRST_ESTIMATE_MS || received == 0) {
            return;
        }
        m_estimate = std::max(received, m_minBitrate);
        m_lastRateUpdate = nowMs;
    }
    switch (m_usage) {
    case BandwidthUsage::OVERUSING:
        m_rateState = RateState::DECREASE;
        break;
    case BandwidthUsage::UNDERUSING:
        m_rateState = RateState::HOLD;
        break;
    case BandwidthUsage::NORMAL:
        if (m_rateState == RateState::HOLD) {
            m_rateState = RateState::INCREASE;
        } else if (m_rateState == RateState::DECREASE) {
            m_rateState = RateState::HOLD;
        }
        break;
    }
    double dt = static_cast<double>(
        std::max<int64_t>(0, std::min<int64_t>(nowMs - m_lastRateUpdate, 1000)));
    m_lastRateUpdate = nowMs;
    double receivedKbps = received / 1000.0;
    double stdMax = std::sqrt(m_varMaxKbps * std::max(m_avgMaxKbps, 1.0));
    if (m_avgMaxKbps >= 0 && receivedKbps > m_avgMaxKbps + 3 * stdMax) {
        m_avgMaxKbps = -1; // the link got better: search multiplicatively again
    }
    double estimate = m_estimate;
    if (m_rateState == RateState::INCREASE) {
        if (m_avgMaxKbps >= 0) {
            // Near the last congestion point: about one packet per response time.
            double bitsPerFrame = estimate / 30.0;
            double packets = std::ceil(bitsPerFrame / (1200.0 * 8.0));
            double packetBits = bitsPerFrame / std::max(packets, 1.0);
            double perSecond = std::max(4000.0, packetBits / 0.3);
            estimate += perSecond * dt / 1000.0;
        } else {
            double growth = std::pow(MULTIPLICATIVE_GROWTH, std::min(dt / 1000.0, 1.0));
            estimate += std::max(estimate * (growth - 1.0), 1000.0 * dt / 1000.0);
        }
        double cap = 1.5 * received + 10000.0;
        if (estimate > cap) {
            estimate = std::max(static_cast<double>(m_estimate), cap);
        }
    } else if (m_rateState == RateState::DECREASE) {
        estimate = std::min(BETA * received, estimate);
        if (m_avgMaxKbps >= 0 && receivedKbps < m_avgMaxKbps - 3 * stdMax) {
            m_avgMaxKbps = -1;
        }
        if (m_avgMaxKbps < 0) {
            m_avgMaxKbps = receivedKbps;
        } else {
            m_avgMaxKbps = 0.95 * m_avgMaxKbps + 0.05 * receivedKbps;
        }
        double norm = std::max(m_avgMaxKbps, 1.0);
        m_varMaxKbps = 0.95 * m_varMaxKbps +
                       0.05 * (m_avgMaxKbps - receivedKbps) * (m_avgMaxKbps - receivedKbps) / norm;
        m_varMaxKbps = std::max(0.4, std::min(2.5, m_varMaxKbps));
        m_rateState = RateState::HOLD;
        m_decreased = true;
    }
    m_estimate = static_cast<uint32_t>(std::max(estimate, static_cast<double>(m_minBitrate)));
    if (m_decreased && m_observer) {
        m_decreased = false;
        m_observer->onReceiveBitrateChanged(m_ssrcs, m_estimate);
    }
}

void DelayBasedEstimator::updateIncomingRate(int64_t nowMs, uint32_t bytes)
{
    int64_t id = nowMs / RATE_BUCKET_MS;
    int index = static_cast<int>(id % RATE_BUCKETS);
    if (m_bucketId[index] != id) {
        m_bucketId[index] = id;
        m_bucketBytes[index] = 0;
    }
    m_bucketBytes[index] += bytes;
}

uint32_t DelayBasedEstimator::incomingRate(int64_t nowMs) const
{
    int64_t id = nowMs / RATE_BUCKET_MS;
    uint64_t bytes = 0;
    for (int i = 0; i < RATE_BUCKETS; ++i) {
        if (m_bucketId[i] > id - RATE_BUCKETS && m_bucketId[i] <= id) {
            bytes += m_bucketBytes[i];
        }
    }
    int64_t windowMs = (RATE_BUCKETS - 1) * RATE_BUCKET_MS + nowMs % RATE_BUCKET_MS + 1;
    int64_t spanMs = std::min<int64_t>(windowMs, nowMs - m_firstArrival + 1);
    if (spanMs <= 0) {
        return 0;
    }
    return static_cast<uint32_t>(bytes * 8 * 1000 / static_cast<uint64_t>(spanMs));
}

void DelayBasedEstimator::process()
{
    (void)m_clock;
    if (m_estimate != 0 && m_observer) {
        m_observer->onReceiveBitrateChanged(m_ssrcs, m_estimate);
    }
}

} // namespace zvbwe
