// Streams for the RTP session's tests: they record what the session tells them and name a
// made-up framework object for the packets they take.
#pragma once

#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_media_streams.h"
#include "common/session_description/zv_event_translator.h"

#include <vector>

namespace rtptest {

using namespace ClientCore::Media;

class TestRx : public RxData
{
public:
    TestRx(RtpSession* session, MEDIA_TYPE type, uint64_t object)
        : RxData(session, "main", MediaDescription::CONTENT_MAIN), m_type(type), m_object(object)
    {
    }
    ~TestRx() override { m_session->removeMedia(m_decoderState); }
    void disableControl() override {}
    MEDIA_TYPE getMediaType() override { return m_type; }
    void lipSyncData(const unsigned char*, unsigned long) override { ++m_lipSync; }
    void generateCapabilities(unsigned* next, MediaDescription*, bool) const override { ++*next; }
    uint64_t receiveRtp(const unsigned char* data, unsigned long length) override
    {
        ++m_packets;
        m_lastLength = length;
        m_lastFirstByte = length ? data[0] : 0;
        m_lastPacket.assign(data, data + length);
        return m_object;
    }
    void refreshEncryption() override { ++m_encryptionRefreshes; }

    MEDIA_TYPE m_type;
    uint64_t m_object;
    unsigned m_packets = 0;
    unsigned long m_lastLength = 0;
    unsigned char m_lastFirstByte = 0;
    std::vector<unsigned char> m_lastPacket;
    unsigned m_lipSync = 0;
    unsigned m_encryptionRefreshes = 0;
};

class TestTx : public TxData
{
public:
    TestTx(RtpSession* session, MEDIA_TYPE type) : TxData(session), m_type(type) {}
    ~TestTx() override
    {
        if (m_encoderState)
            m_session->removeMedia(m_encoderState);
    }
    MEDIA_TYPE getMediaType() override { return m_type; }
    void refreshSendMedia() override { ++m_sendRefreshes; }
    void restartStream() override { ++m_restarts; }
    void setTurnChannelId(unsigned short channel) override { m_channel = channel; }
    void handleZvEvent(const ZvEvent* event) override { m_events.push_back(*event); }
    void configureEncoders() override { ++m_configures; }
    void applyDownspeedingResult(const MediaDownspeeding::Result*) override { ++m_downspeeds; }
    void setDiscoveredMtu(unsigned mtu) override { m_mtu = mtu; }
    void keyframeRequest() override { ++m_keyframes; }
    void feedback(const unsigned char*, unsigned long length) override { m_feedback += length; }

    MEDIA_TYPE m_type;
    unsigned m_sendRefreshes = 0;
    unsigned m_restarts = 0;
    unsigned short m_channel = 0;
    std::vector<ZvEvent> m_events;
    unsigned m_configures = 0;
    unsigned m_downspeeds = 0;
    unsigned m_mtu = 0;
    unsigned m_keyframes = 0;
    unsigned long m_feedback = 0;
};

} // namespace rtptest
