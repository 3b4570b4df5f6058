// The receive-side bandwidth estimate of an RTP receiver: owns one delay-based estimator
// (delay_based_estimator.h) fed with the absolute send time of each packet, gives it a clock
// over the media utility clock (zv_millisecond_clock), and keeps the last bitrate it reported.
//
// 1. e = webrtc_bandwidth_estimator_create().
// 2. bandwidth_estimator_update for every packet that carries an absolute send time.
// 3. get_bandwidth_estimate whenever the estimate is wanted (at least 500,000 bit/s).
// 4. webrtc_bandwidth_estimator_destroy(e) (null is ignored).
// No locking: the owning receiver serialises the calls.
#pragma once

#include "media/media_common/bandwidth_estimator/delay_based_estimator.h"

#include <cstdint>
#include <vector>

static const uint32_t BANDWIDTH_ESTIMATOR_MIN_BITRATE = 500000;

// The estimator's clock: the media utility clock, with NTP time derived from it (time since
// start-up, not the wall clock).
class ZvClock : public zvbwe::Clock
{
public:
    int64_t timeInMilliseconds() const override;
    int64_t timeInMicroseconds() const override;
    void currentNtp(uint32_t& seconds, uint32_t& fractions) const override;
    int64_t currentNtpInMilliseconds() const override;
};

class ZvObserver : public zvbwe::RemoteBitrateObserver
{
public:
    void onReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) override;
    bool m_updated = false;
    uint32_t m_bitrate = 0;
};

struct webrtc_bandwidth_estimator
{
    zvbwe::DelayBasedEstimator* estimator;
    ZvClock clock;
    ZvObserver observer;
};

webrtc_bandwidth_estimator* webrtc_bandwidth_estimator_create();
void webrtc_bandwidth_estimator_destroy(webrtc_bandwidth_estimator* e);
// absolute_send_time: the 24-bit element value.
void bandwidth_estimator_update(webrtc_bandwidth_estimator* e, unsigned ssrc,
                                unsigned rtp_timestamp, unsigned long long arrival_time_ms,
                                unsigned absolute_send_time, unsigned payload_size);
unsigned get_bandwidth_estimate(webrtc_bandwidth_estimator* e);
