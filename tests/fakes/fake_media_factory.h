// A recording media factory for the media sessions' counter and change-queue tests, which drive
// gathering and ICE reports themselves (the mix hall test runs the real factory): RTP sessions
// are plain recorders (lip-sync data kept), audio and video sessions empty objects, and every
// call is one line in calls() ("rtp 1 mux bw=...", "configure 2 bw=...", "reinit 1", "local",
// "remote", "delete audio", ...). Descriptions are real, empty session descriptions.
#pragma once

#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/media_factory.h"
#include "common/session_description/session_description.h"

#include <mutex>
#include <string>
#include <vector>

namespace fakemedia {

class FakeMediaFactory : public ClientCore::Media::MediaFactoryInterface
{
public:
    struct Rtp : ClientCore::Media::RtpSessionInterface
    {
        unsigned m_number = 0;
        std::vector<std::string> m_lipSync; // "type:length"
        void lipSyncData(ClientCore::Media::MEDIA_TYPE type, const unsigned char*,
                         unsigned long length) override
        {
            m_lipSync.push_back(std::to_string(type) + ":" + std::to_string(length));
        }
    };
    struct Audio : ClientCore::Media::AudioSessionInterface
    {
    };
    struct Video : ClientCore::Media::VideoSessionInterface
    {
    };
    struct TxAudio : ClientCore::Media::TxAudioInterface
    {
        bool m_canSend = false;
        std::vector<std::string> m_digits;
        bool sendDtmf(const char* digits) override
        {
            if (m_canSend)
                m_digits.push_back(digits);
            return m_canSend;
        }
        bool canSend() const override { return m_canSend; }
    };

    ~FakeMediaFactory() override
    {
        for (Rtp* rtp : m_rtp)
            delete rtp;
    }

    ClientCore::Media::RtpSessionInterface*
    createRtpSession(const ClientCore::Media::RtpSessionCreateParameters* p,
                     ClientCore::Media::RtpSessionOwner* owner, void*) override
    {
        Rtp* rtp = new Rtp;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_rtp.push_back(rtp);
            rtp->m_number = static_cast<unsigned>(m_rtp.size());
            m_owner = owner;
        }
        add("rtp " + std::to_string(rtp->m_number) + (p->m_multiplexRtcp ? " mux" : "") +
            " bw=" + std::to_string(p->m_videoTransmitBandwidth));
        return rtp;
    }
    void deleteRtpSession(ClientCore::Media::RtpSessionInterface* s) override
    {
        add("delete rtp " + std::to_string(number(s)));
    }
    void configureRtpSession(ClientCore::Media::RtpSessionInterface* s, unsigned bw) override
    {
        add("configure " + std::to_string(number(s)) + " bw=" + std::to_string(bw));
    }
    void reinitialiseRtpSession(ClientCore::Media::RtpSessionInterface* s) override
    {
        add("reinit " + std::to_string(number(s)));
    }
    ClientCore::Media::AudioSessionInterface*
    createAudioSession(const ClientCore::Media::AudioSessionCreateParameters* p,
                       ClientCore::Media::AudioEventHandler*, void*) override
    {
        add("audio on " + std::to_string(number(p->m_rtpSession)));
        return &m_audio;
    }
    void deleteAudioSession(ClientCore::Media::AudioSessionInterface*) override
    {
        add("delete audio");
    }
    ClientCore::Media::VideoSessionInterface*
    createVideoSession(const ClientCore::Media::VideoSessionCreateParameters* p,
                       ClientCore::Media::VideoEventHandler*,
                       ClientCore::Media::WhiteboardEventHandler*, void*) override
    {
        add(std::string(p->m_extended ? "extended video" : "video") + " on " +
            std::to_string(number(p->m_rtpSession)));
        return p->m_extended ? &m_extendedVideo : &m_video;
    }
    void deleteVideoSession(ClientCore::Media::VideoSessionInterface* s) override
    {
        add(s == &m_video ? "delete video" : "delete extended video");
    }
    SessionDescription* generateSessionDescription(ClientCore::Media::RtpSessionInterface**,
                                                   unsigned, ClientCore::Media::BfcpInterface*,
                                                   bool) override
    {
        return SessionDescription::allocate();
    }
    void setLocalSessionDescription(const SessionDescription* d,
                                    ClientCore::Media::RtpSessionInterface**, unsigned count,
                                    ClientCore::Media::BfcpInterface*) override
    {
        add("local rx=" + std::to_string(d->bandwidth) + " sessions=" + std::to_string(count));
    }
    void setRemoteSessionDescription(const SessionDescription* d,
                                     ClientCore::Media::RtpSessionInterface**, unsigned,
                                     ClientCore::Media::BfcpInterface*) override
    {
        add(d ? "remote" : "remote none");
    }
    ClientCore::Media::TxAudioInterface*
    getTxAudio(ClientCore::Media::AudioSessionInterface*) override
    {
        return &m_txAudio;
    }
    bool audioMuted() override { return false; }
    bool videoMuted() override { return false; }
    ClientCore::Media::RxVideoInterface* getRxVideo(unsigned long) override { return nullptr; }
    ClientCore::Media::RxWhiteboardInterface* getRxWhiteboard(unsigned long) override
    {
        return nullptr;
    }
    ClientCore::Media::TxWhiteboardInterface* getTxWhiteboard(unsigned long) override
    {
        return nullptr;
    }
    void releaseMediaObject(ClientCore::Media::MediaInterface*) override {}
    void configureTurnServer(const ZvManagementClientMessages::TurnServerResponse*) override {}
    void deconfigureTurnServer() override {}

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<std::string> out;
        out.swap(m_calls);
        return out;
    }
    Rtp* rtp(unsigned number)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_rtp.at(number - 1);
    }
    ClientCore::Media::RtpSessionOwner* owner()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_owner;
    }
    // After the sessions are gone: the next RTP session is number 1 again.
    void forgetRtpSessions()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (Rtp* rtp : m_rtp)
            delete rtp;
        m_rtp.clear();
    }
    TxAudio m_txAudio;

private:
    unsigned number(ClientCore::Media::RtpSessionInterface* s)
    {
        return s ? static_cast<Rtp*>(s)->m_number : 0;
    }
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.push_back(line);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<Rtp*> m_rtp;
    ClientCore::Media::RtpSessionOwner* m_owner = nullptr;
    Audio m_audio;
    Video m_video;
    Video m_extendedVideo;
};

} // namespace fakemedia
