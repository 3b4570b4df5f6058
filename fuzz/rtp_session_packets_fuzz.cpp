// Hands arbitrary datagrams to a configured RTP session without sockets, as its receive thread
// does: the first byte chooses the media or the control socket, the rest is the datagram.
#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_media_streams.h"
#include "common/network_bandwidth/network_bandwidth.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_ssl/ssl.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace ClientCore::Media;

namespace {

class FuzzRx : public RxData
{
public:
    FuzzRx(RtpSession* session, MEDIA_TYPE type) : RxData(session, "main", 8), m_type(type) {}
    void disableControl() override {}
    MEDIA_TYPE getMediaType() override { return m_type; }
    void lipSyncData(const unsigned char*, unsigned long) override {}
    void generateCapabilities(unsigned*, MediaDescription*, bool) const override {}
    uint64_t receiveRtp(const unsigned char* data, unsigned long length) override
    {
        return length ? data[0] : 0;
    }
    MEDIA_TYPE m_type;
};

class FuzzTx : public TxData
{
public:
    explicit FuzzTx(RtpSession* session) : TxData(session) {}
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_VIDEO; }
    void refreshSendMedia() override {}
    void restartStream() override {}
    void setTurnChannelId(unsigned short) override {}
};

void fuzzProbeSend(void*, void const*, unsigned long) {}

RtpSession* makeSession()
{
    zv_environment_initialise_multithreading(nullptr);
    ZvRandom::initialise();
    Ssl::initialise(false, nullptr, false);
    RtpSessionParameters parameters{};
    RtpSession* session = RtpSession::createDetached(&parameters);
    session->setBandwidthEstimator(
        bandwidth_init(fuzzProbeSend, nullptr, true, nullptr, 0, BANDWIDTH_ALGO_PACKET_PAIR));
    FuzzRx* filtered = new FuzzRx(session, MEDIA_TYPE_VIDEO);
    FuzzRx* open = new FuzzRx(session, MEDIA_TYPE_AUDIO);
    FuzzTx* control = new FuzzTx(session);
    filtered->receiveMedia(7);
    open->receiveMedia();
    control->receiveControl(9);
    session->resetMediaDescriptionConsumption(false);
    MediaDescription* local = MediaDescription::allocate();
    local->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    local->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO;
    local->port = 5000;
    MediaCodec* probe = MediaCodec::allocate(120);
    probe->setCodec(MediaCodec::MEDIA_CODEC_CODEC_X_BW);
    probe->clockRate = 90000;
    local->addMediaCodec(probe);
    session->setLocalMediaDescription(local);
    MediaDescription::free(local);
    return session;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static RtpSession* session = makeSession();
    if (size == 0)
        return 0;
    std::vector<unsigned char> datagram(data + 1, data + size);
    IpAddress local, remote;
    ipAddressFromString(&local, "10.0.0.1", 8);
    ipAddressFromString(&remote, "10.0.0.2", 8);
    if (data[0] & 1) {
        session->handleControlPacket(datagram.data(), int(datagram.size()), &local, 5001, &remote,
                                     6001);
        return 0;
    }
    const unsigned char* packet = datagram.data();
    int length = int(datagram.size());
    session->handleMediaPacket(&packet, &length, &local, 5000, &remote, 6000);
    // What the decoder is handed stays inside the datagram.
    if (length > 0 &&
        (packet < datagram.data() || packet + length > datagram.data() + datagram.size()))
        __builtin_trap();
    return 0;
}
