#include "media/media_downspeeding/media_downspeeding.h"

#include "common/zv_environment/zv_assert.h"
#include "media/rtcp/rtcp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const uint32_t MARKER_VAL = 0x1762ABC;
const unsigned MIN_INITIAL_BITRATE = 32000;
const unsigned DEFAULT_MIN_BITRATE = 48000;
const unsigned WINDOW_MIN_PACKETS = 40;
const unsigned WINDOW_MIN_MS = 2900;
const double LOW_LOSS_PCT = 1.2;
const double HIGH_LOSS_PCT = 15;
const double HEAVY_BACKOFF_PCT = 4;
const unsigned SMALL_PACKET_SIZE = 1200;
const unsigned ROOF_FLOOR = 250000;

enum DownspeedingState : uint32_t {
    DOWNSPEEDING_STATE_START = 0,
    DOWNSPEEDING_STATE_FIRST = 1,
    DOWNSPEEDING_STATE_BACKOFF = 2,
    DOWNSPEEDING_STATE_SETTLE = 3,
    DOWNSPEEDING_STATE_HEAVY_LOSS = 4,
    DOWNSPEEDING_STATE_PROBING = 5
};

uint32_t times80Percent(uint32_t value)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(value) * 80 / 100);
}

} // namespace

MediaDownspeeding::MediaDownspeeding() = default;

void MediaDownspeeding::initialise(unsigned initialBitrate, unsigned packetSize)
{
    if (initialBitrate < MIN_INITIAL_BITRATE) {
        std::printf("MediaDownspeeding: initial bitrate strange %d?\n",
                    static_cast<int>(initialBitrate));
        std::fflush(stdout);
        initialBitrate = MIN_INITIAL_BITRATE;
    }
    *this = MediaDownspeeding();
    m_initialBitrate = initialBitrate;
    m_normalPacketSize = packetSize;
    m_lastPacketSize = packetSize;
    m_maximumBitrate = initialBitrate;
    m_minimumBitrate = std::min(DEFAULT_MIN_BITRATE, initialBitrate);
    m_targetBitrate = initialBitrate;
    m_rttRoof = initialBitrate;
    m_step = 64;
    m_holdLength = 10;
    m_lowLossRun = 10;
    m_state = DOWNSPEEDING_STATE_START;
    m_marker = MARKER_VAL;
}

void MediaDownspeeding::setIsContent(bool content)
{
    m_content = content;
}

float MediaDownspeeding::_256_to_percent(unsigned value)
{
    return static_cast<float>(value / 2.56);
}

int MediaDownspeeding::getDebug(char* buffer, size_t size) const
{
    return std::snprintf(buffer, size, "st %u m/m %u/%u RTT st/lt/roof %u %u %u br %u", m_state,
                         m_minimumBitrate, m_maximumBitrate, static_cast<unsigned>(m_shortTermRtt),
                         static_cast<unsigned>(m_longTermRtt), m_rttRoof, m_targetBitrate);
}

void MediaDownspeeding::fill(Result* result) const
{
    result->targetBitrate = m_targetBitrate;
    result->pacingBitrate = m_targetBitrate;
    result->maxPacketSize = m_lastPacketSize;
}

unsigned MediaDownspeeding::update(Result* result, unsigned elapsedMs,
                                   const Rtcp::ReceiverReport* report, unsigned sendBitrate,
                                   unsigned cap, unsigned extra, unsigned rttMs)
{
    m_updateCount++;
    if (extra > 399) {
        m_recordedMaximum = std::max(m_recordedMaximum, extra);
    }
    if (m_updateCount == 1) {
        m_sequenceBaseline = report->extendedHighestSequence;
        m_lossBaseline = report->cumulativeLost;
        fill(result);
        return m_targetBitrate;
    }
    m_windowTime += elapsedMs;
    m_windowRttSum += static_cast<float>(rttMs);
    m_windowSamples++;

    uint32_t seqDiff = report->extendedHighestSequence - m_sequenceBaseline;
    if (seqDiff < WINDOW_MIN_PACKETS || m_windowTime < WINDOW_MIN_MS) {
        fill(result);
        return m_targetBitrate;
    }
    // A count below the baseline (duplicates, a reset or wrapped counter) is no loss.
    int64_t lost = static_cast<int64_t>(report->cumulativeLost) - m_lossBaseline;
    float lossPct = lost > 0 ? static_cast<float>(lost * 100.0 / seqDiff) : 0.0f;
    float avgRtt = m_windowRttSum / m_windowSamples;
    m_sequenceBaseline = report->extendedHighestSequence;
    m_lossBaseline = report->cumulativeLost;
    m_windowTime = 0;
    m_windowSamples = 0;
    m_windowRttSum = 0;

    // Decreases of the round trip are taken at once, increases smoothed.
    if (avgRtt != 0) {
        if (m_state == DOWNSPEEDING_STATE_START) {
            m_longTermRtt = avgRtt;
            m_shortTermRtt = avgRtt;
        } else {
            m_longTermRtt =
                avgRtt < m_longTermRtt ? avgRtt : 0.05f * avgRtt + 0.95f * m_longTermRtt;
            m_shortTermRtt =
                avgRtt < m_shortTermRtt ? avgRtt : 0.5f * avgRtt + 0.5f * m_shortTermRtt;
        }
    }
    ZV_ASSERT(m_marker == MARKER_VAL);

    m_lowLossRun = lossPct <= LOW_LOSS_PCT ? m_lowLossRun + 1 : 0;
    m_lastPacketSize =
        m_updateCount >= 3 && m_lowLossRun < 5 ? SMALL_PACKET_SIZE : m_normalPacketSize;
    m_state5Run = m_state == DOWNSPEEDING_STATE_PROBING ? m_state5Run + 1 : 0;
    m_highLossRun = lossPct >= HIGH_LOSS_PCT ? m_highLossRun + 1 : 0;

    for (bool again = true; again;) {
        again = false;
        switch (m_state) {
        case DOWNSPEEDING_STATE_START:
            if (sendBitrate == 0) {
                m_targetBitrate = m_initialBitrate;
            } else {
                m_state = DOWNSPEEDING_STATE_FIRST;
                again = true;
            }
            break;
        case DOWNSPEEDING_STATE_FIRST:
            if (lossPct >= HIGH_LOSS_PCT) {
                m_state = DOWNSPEEDING_STATE_HEAVY_LOSS;
                again = true;
                break;
            }
            m_targetBitrate = m_initialBitrate;
            if (lossPct > LOW_LOSS_PCT) {
                m_targetBitrate = static_cast<uint32_t>(m_initialBitrate * (100 - lossPct) / 100);
                if (lossPct >= HEAVY_BACKOFF_PCT) {
                    m_targetBitrate = times80Percent(m_targetBitrate);
                }
                m_state = DOWNSPEEDING_STATE_BACKOFF;
            }
            break;
        case DOWNSPEEDING_STATE_BACKOFF:
            if (lossPct > LOW_LOSS_PCT) {
                m_targetBitrate = static_cast<uint32_t>((100 - lossPct) / 100 * sendBitrate);
                if (lossPct >= HEAVY_BACKOFF_PCT) {
                    m_targetBitrate = times80Percent(m_targetBitrate);
                }
            }
            m_state = DOWNSPEEDING_STATE_SETTLE;
            m_mayIncrease = true;
            m_lastLoss = lossPct;
            break;
        case DOWNSPEEDING_STATE_SETTLE:
            m_state = DOWNSPEEDING_STATE_PROBING;
            m_lastLoss = lossPct;
            break;
        case DOWNSPEEDING_STATE_HEAVY_LOSS:
            if (lossPct < HIGH_LOSS_PCT) {
                m_state = DOWNSPEEDING_STATE_BACKOFF;
                again = true;
                break;
            }
            m_targetBitrate = 3ull * m_targetBitrate < 2000004
                                  ? static_cast<uint32_t>(3ull * m_targetBitrate / 4)
                                  : 500000;
            break;
        case DOWNSPEEDING_STATE_PROBING:
            if (m_highLossRun >= 2 && m_state5Run >= 17) {
                m_state = DOWNSPEEDING_STATE_HEAVY_LOSS;
                again = true;
                break;
            }
            probe(lossPct, sendBitrate);
            break;
        default:
            break;
        }
    }

    moveRoof();
    m_targetBitrate = std::min(m_targetBitrate, m_rttRoof);
    m_targetBitrate = std::min(m_targetBitrate, m_maximumBitrate);
    m_targetBitrate = std::max(m_targetBitrate, m_minimumBitrate);
    if (cap != 0) {
        m_targetBitrate = std::min<uint32_t>(m_targetBitrate, cap);
    }
    fill(result);
    return m_targetBitrate;
}

// Probing: steps up while the path stays clean, steps down and holds after a worse window; the
// hold lengthens while the target stays put and shortens while it moves.
void MediaDownspeeding::probe(float lossPct, unsigned sendBitrate)
{
    if (m_holding && lossPct <= LOW_LOSS_PCT) {
        if (m_holdCounter == 0) {
            uint64_t moved = static_cast<uint64_t>(
                std::llabs(static_cast<long long>(m_bitrateAtLastHold) - m_targetBitrate));
            if (m_targetBitrate && moved * 1024 / m_targetBitrate < 80) {
                m_holdLength = std::min<uint32_t>(2 * m_holdLength, 40);
            } else {
                m_holdLength = std::max<uint32_t>(m_holdLength - 2, 6);
            }
            m_bitrateAtLastHold = static_cast<int32_t>(m_targetBitrate);
        }
        m_holdCounter++;
        if (m_holdCounter < m_holdLength) {
            return;
        }
    }
    uint32_t held = m_holdCounter;
    m_holdCounter = 0;
    m_holding = false;
    bool improve = lossPct < m_lastLoss || ((lossPct <= 0.5f || m_lowLossRun > 4) && m_mayIncrease);
    bool grow = false;
    if (held == 0) {
        if (!improve) {
            m_mayIncrease = !m_mayIncrease;
        } else {
            grow = m_targetBitrate != m_maximumBitrate;
        }
    } else {
        m_mayIncrease = true;
    }
    uint64_t target = m_targetBitrate;
    bool used = m_content || 3 * target / 4 < sendBitrate;
    uint32_t s = m_step;
    if (!m_mayIncrease) {
        m_targetBitrate = static_cast<uint32_t>((target * (256 - ((12 * s + 64) >> 7)) + 128) >> 8);
        m_holding = true;
    } else if (used) {
        m_targetBitrate = static_cast<uint32_t>(
            std::min<uint64_t>((target * (256 + ((24 * s + 64) >> 7)) + 128) >> 8, 0xffffffffu));
    }
    if (grow) {
        if (used) {
            m_step = std::min<uint32_t>(m_step + std::min<uint32_t>(m_step / 4, 10), 256);
        }
    } else if (lossPct > LOW_LOSS_PCT) {
        m_step = std::max<uint32_t>(m_step - 10, 64);
    } else {
        m_step = std::max<uint32_t>(m_step - 20, 32);
    }
    m_lastLoss = lossPct;
}

void MediaDownspeeding::moveRoof()
{
    if (m_shortTermRtt < 120) {
        m_rttRoof += m_roofCuts < 50 ? 32000 : m_roofCuts < 100 ? 4000 : 1000;
        m_rttRoof = std::min(m_rttRoof, m_maximumBitrate);
    } else if (m_shortTermRtt > 480) {
        m_rttRoof = times80Percent(m_targetBitrate);
        m_roofCuts += 10;
        m_rttRoof = std::max(m_rttRoof, ROOF_FLOOR);
    } else {
        if (m_shortTermRtt > std::max(m_longTermRtt, 120.0f) + m_longTermRtt) {
            m_rttRoof = static_cast<uint32_t>(static_cast<uint64_t>(m_rttRoof) * 95 / 100);
            m_roofCuts++;
        }
        m_rttRoof = std::max(m_rttRoof, ROOF_FLOOR);
    }
}
