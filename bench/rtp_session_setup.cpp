// From the remote description applied to the first SRTP packet received on both sides: our RTP
// session against the independent media peer, and two media peers back to back, in one run, on
// host candidates of a test network namespace (our ICE component offers no loopback candidates).
// Needs the right to make network namespaces; without it the benchmark says so and skips.
#include "tests/client_core/media/rtp_session_peer_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace ClientCore::Media;
using namespace rtptest;

namespace {

using Clock = std::chrono::steady_clock;

void pause()
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_OursAgainstPeer(benchmark::State& state)
{
    if (!network()) {
        state.SkipWithError("no network namespaces here");
        return;
    }
    for (auto _ : state) {
        Side ours(true, true);
        waitFor([&] { return ours.m_owner.m_gathered != 0; });
        MediaPeer::Options options;
        options.mode = MediaPeer::MODE_SOURCE;
        options.setup = MediaPeer::SETUP_ACTIVE;
        options.localAddress = kFirstAddress;
        std::string error;
        std::unique_ptr<MediaPeer::Peer> peer = MediaPeer::Peer::create(options, &error);
        MediaDescription* offer = ours.offer();
        MediaPeer::Record record = recordOf(offer, false);
        MediaDescription::free(offer);
        Clock::time_point start = Clock::now();
        peer->setRemote(record, &error);
        MediaDescription* answer = descriptionOf(peer->localRecord());
        {
            Locked hold;
            ours.m_session->resetMediaDescriptionConsumption(true);
            ours.m_session->setRemoteMediaDescription(answer);
        }
        MediaDescription::free(answer);
        bool oursSent = false, peerSent = false;
        std::unique_ptr<Srtp> protect;
        std::vector<unsigned char> plain = rtpPacket();
        for (uint16_t sequence = 1;; ++sequence) {
            {
                Locked hold;
                if (!oursSent && ours.m_session->readyToSendMedia()) {
                    MediaDescription::CryptoLine tx;
                    ours.m_session->getEncoderCrypto(&tx);
                    protect.reset(new Srtp(tx, true));
                    oursSent = true;
                }
                if (protect) {
                    std::vector<unsigned char> packet = rtpAt(sequence);
                    int length = int(plain.size());
                    zvsrtp::srtp_protect(protect->session, packet.data(), &length);
                    ours.m_session->sendMediaData(packet.data(), unsigned(length));
                }
                if (ours.m_rx->m_packets > 0 && peer->counters().rtpReceived > 0)
                    break;
            }
            if (!peerSent && peer->state() == MediaPeer::STATE_CONNECTED)
                peerSent = peer->send(plain.data(), plain.size());
            else if (peerSent)
                peer->send(plain.data(), plain.size());
            if (Clock::now() - start > std::chrono::seconds(20)) {
                state.SkipWithError("no media within 20 s");
                return;
            }
            pause();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_TwoPeers(benchmark::State& state)
{
    if (!network()) {
        state.SkipWithError("no network namespaces here");
        return;
    }
    for (auto _ : state) {
        MediaPeer::Options a, b;
        a.mode = b.mode = MediaPeer::MODE_SOURCE;
        a.controlling = true;
        a.setup = MediaPeer::SETUP_ACTIVE;
        b.setup = MediaPeer::SETUP_PASSIVE;
        a.localAddress = b.localAddress = kFirstAddress;
        std::string error;
        std::unique_ptr<MediaPeer::Peer> peerA = MediaPeer::Peer::create(a, &error);
        std::unique_ptr<MediaPeer::Peer> peerB = MediaPeer::Peer::create(b, &error);
        Clock::time_point start = Clock::now();
        peerA->setRemote(peerB->localRecord(), &error);
        peerB->setRemote(peerA->localRecord(), &error);
        std::vector<unsigned char> plain = rtpPacket();
        while (peerA->counters().rtpReceived == 0 || peerB->counters().rtpReceived == 0) {
            if (peerA->state() == MediaPeer::STATE_CONNECTED)
                peerA->send(plain.data(), plain.size());
            if (peerB->state() == MediaPeer::STATE_CONNECTED)
                peerB->send(plain.data(), plain.size());
            if (Clock::now() - start > std::chrono::seconds(20)) {
                state.SkipWithError("no media within 20 s");
                return;
            }
            pause();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

} // namespace

BENCHMARK(BM_OursAgainstPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TwoPeers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
