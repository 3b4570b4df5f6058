#include "media/media_common/bandwidth_estimator/webrtc_bandwidth_estimator.h"

#include "media/media_common/zv_media_util/zv_media_util.h"

namespace {

const uint64_t NTP_UNIX_OFFSET_SECONDS = 2208988800ull; // 1900 to 1970

} // namespace

int64_t ZvClock::timeInMilliseconds() const
{
    return static_cast<int64_t>(zv_millisecond_clock());
}

int64_t ZvClock::timeInMicroseconds() const
{
    return static_cast<int64_t>(zv_microsecond_clock());
}

void ZvClock::currentNtp(uint32_t& seconds, uint32_t& fractions) const
{
    uint64_t ms = zv_millisecond_clock();
    seconds = static_cast<uint32_t>(ms / 1000 + NTP_UNIX_OFFSET_SECONDS);
    fractions = static_cast<uint32_t>((ms % 1000) * (1ull << 32) / 1000);
}

int64_t ZvClock::currentNtpInMilliseconds() const
{
    return static_cast<int64_t>(zv_millisecond_clock() + NTP_UNIX_OFFSET_SECONDS * 1000);
}

void ZvObserver::onReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate)
{
    (void)ssrcs;
    m_bitrate = bitrate;
    m_updated = true;
}

webrtc_bandwidth_estimator* webrtc_bandwidth_estimator_create()
{
    webrtc_bandwidth_estimator* e = new webrtc_bandwidth_estimator();
    e->estimator =
        new zvbwe::DelayBasedEstimator(&e->observer, &e->clock, BANDWIDTH_ESTIMATOR_MIN_BITRATE);
    return e;
}

void webrtc_bandwidth_estimator_destroy(webrtc_bandwidth_estimator* e)
{
    if (!e) {
        return;
    }
    delete e->estimator;
    delete e;
}

void bandwidth_estimator_update(webrtc_bandwidth_estimator* e, unsigned ssrc,
                                unsigned rtp_timestamp, unsigned long long arrival_time_ms,
                                unsigned absolute_send_time, unsigned payload_size)
{
    zvbwe::PacketHeader header;
    header.ssrc = ssrc;
    header.timestamp = rtp_timestamp;
    header.hasAbsoluteSendTime = true;
    header.absoluteSendTime = absolute_send_time;
    e->estimator->incomingPacket(static_cast<int64_t>(arrival_time_ms), payload_size, header, true);
}

unsigned get_bandwidth_estimate(webrtc_bandwidth_estimator* e)
{
    e->estimator->process();
    return e->observer.m_bitrate > BANDWIDTH_ESTIMATOR_MIN_BITRATE
               ? e->observer.m_bitrate
               : BANDWIDTH_ESTIMATOR_MIN_BITRATE;
}
