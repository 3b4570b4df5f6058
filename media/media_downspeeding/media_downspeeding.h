// The send-side bitrate controller of one outgoing video stream, driven by the receiver report
// blocks the far end sends about it: backs off on loss, probes upwards on a clean path, and keeps
// a ceiling that follows the round-trip time.
//
// 1. MediaDownspeeding ds; ds.initialise(startBitrate, normalPacketSize).
// 2. For every received report block about the stream: ds.update(&result, msSincePrevious, block,
//    measuredSendBitrate, cap, 0, rttMs); apply result (encoder target, pacing rate, maximum
//    RTP packet size) when it changes.
// Not thread-safe: one stream's reports arrive on one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rtcp {
struct ReceiverReport;
}

class MediaDownspeeding
{
public:
    struct Result
    {
        uint32_t targetBitrate;
        uint32_t pacingBitrate; // always the target
        uint32_t maxPacketSize; // bytes
    };

    MediaDownspeeding();
    // Bitrates in bit/s; below 32000 is taken as 32000 (with a line on standard output).
    void initialise(unsigned initialBitrate, unsigned packetSize);
    // elapsedMs: since the previous report (0 for the first); cap: 0 for none; extra: only
    // recorded (values above 399); rttMs: the session's current round trip. Returns the target.
    unsigned update(Result* result, unsigned elapsedMs, const Rtcp::ReceiverReport* report,
                    unsigned sendBitrate, unsigned cap, unsigned extra, unsigned rttMs);
    void setIsContent(bool content);
    // "st %u m/m %u/%u RTT st/lt/roof %u %u %u br %u"; returns what snprintf returns.
    int getDebug(char* buffer, size_t size) const;
    static float _256_to_percent(unsigned value);

private:
    void probe(float lossPct, unsigned sendBitrate);
    void moveRoof();
    void fill(Result* result) const;

    uint32_t m_marker = 0;
    uint32_t m_updateCount = 0;
    uint32_t m_sequenceBaseline = 0;
    int32_t m_lossBaseline = 0;
    uint32_t m_windowTime = 0;
    uint32_t m_windowSamples = 0;
    float m_windowRttSum = 0;
    uint32_t m_initialBitrate = 0;
    uint32_t m_normalPacketSize = 0;
    uint32_t m_maximumBitrate = 0;
    uint32_t m_minimumBitrate = 0;
    uint32_t m_state = 0;
    uint32_t m_holdCounter = 0;
    uint32_t m_holdLength = 0;
    int32_t m_bitrateAtLastHold = 0;
    bool m_mayIncrease = false;
    bool m_holding = false;
    bool m_content = false;
    float m_lastLoss = 0;
    uint32_t m_step = 0;
    uint32_t m_highLossRun = 0;
    uint32_t m_state5Run = 0;
    uint32_t m_targetBitrate = 0;
    uint32_t m_lastPacketSize = 0;
    uint32_t m_lowLossRun = 0;
    uint32_t m_recordedMaximum = 0;
    float m_longTermRtt = 0;
    float m_shortTermRtt = 0;
    uint32_t m_rttRoof = 0;
    uint32_t m_roofCuts = 0;
};
