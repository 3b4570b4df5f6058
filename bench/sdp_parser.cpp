// SDP parsing: a 60-line description with an audio and a video section read by our push
// parser into a SessionDescription, and the same text read by GStreamer's SDP message parser,
// in the same run. Both sides allocate, fill and free their result each time.
#include "protocols/sdp/sdp_parser.h"

#include <benchmark/benchmark.h>
#include <gst/sdp/gstsdpmessage.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kSdp[] =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 192.0.2.10\r\n"
    "s=-\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "b=CT:2000\r\n"
    "t=0 0\r\n"
    "a=msid-semantic: WMS stream-a\r\n"
    "a=x-devicecaps:audio:send,recv;video:send,recv\r\n"
    "a=ice-options:google-ice\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "m=audio 40000 RTP/SAVPF 111 0 8 101\r\n"
    "b=TIAS:64000\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AQgPFh0kKzI5QEdOVVxjanF4f4aNlJuiqbC3vsXM|2^48\r\n"
    "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:BAsSGSAnLjU8Q0pRWF9mbXR7gomQl56lrLO6wcjP|2^31\r\n"
    "a=rtcp-mux\r\n"
    "a=sendrecv\r\n"
    "a=rtcp-fb:* nack\r\n"
    "a=extmap:1/sendonly urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=extmap:3 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=ice-ufrag:uFrA\r\n"
    "a=ice-pwd:pAsSwOrD0123456789abcdef\r\n"
    "a=candidate:1 1 udp 2130706431 192.0.2.10 40000 typ host generation 0\r\n"
    "a=candidate:1 2 udp 2130706430 192.0.2.10 40001 typ host generation 0\r\n"
    "a=candidate:2 1 udp 1694498815 198.51.100.7 51000 typ srflx raddr 192.0.2.10 rport 40000 "
    "generation 0\r\n"
    "a=candidate:3 1 udp 16777215 203.0.113.5 3478 typ relay raddr 198.51.100.7 rport 51000 "
    "generation 0\r\n"
    "a=setup:actpass\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=ssrc:287454020 cname:alice@example\r\n"
    "a=ssrc:287454020 msid:stream-a track-a\r\n"
    "a=ssrc:287454020 mslabel:stream-a\r\n"
    "a=ssrc:287454020 label:mic\r\n"
    "a=fingerprint:sha-256 F0:EB:E6:E1:DC:D7:D2:CD:C8:C3:BE:B9:B4:AF:AA:A5:A0:9B:96:91:8C:87:82:"
    "7D:78:73:6E:69:64:5F:5A:55\r\n"
    "a=mid:0\r\n"
    "m=video 40002 RTP/SAVPF 96 97 98\r\n"
    "b=TIAS:1500000\r\n"
    "a=rtcp-mux\r\n"
    "a=recvonly\r\n"
    "a=rtcp-fb:* nack\r\n"
    "a=rtcp-fb:* ccm fir\r\n"
    "a=rtcp-rsize\r\n"
    "a=ice-ufrag:uFrA\r\n"
    "a=ice-pwd:pAsSwOrD0123456789abcdef\r\n"
    "a=candidate:1 1 udp 2130706431 192.0.2.10 40002 typ host generation 0\r\n"
    "a=candidate:2 1 udp 1694498815 198.51.100.7 51002 typ srflx raddr 192.0.2.10 rport 40002 "
    "generation 0\r\n"
    "a=setup:actpass\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=rtpmap:97 VP8/90000\r\n"
    "a=rtcp-fb:97 goog-remb\r\n"
    "a=rtpmap:98 H265/90000\r\n"
    "a=fmtp:98 level-id=123\r\n"
    "a=rtcp-fb:98 ccm tmmbr\r\n"
    "a=ssrc:1 cname:bob@example\r\n"
    "a=mid:1\r\n";

unsigned lineCount()
{
    unsigned lines = 0;
    for (const char* p = kSdp; *p; ++p) {
        lines += *p == '\n';
    }
    return lines;
}

void BM_SdpParse(benchmark::State& state)
{
    char scratch[1024];
    for (auto _ : state) {
        Sdp::SdpParser parser(scratch, sizeof scratch);
        bool ok = parser.writeData(kSdp, sizeof kSdp - 1);
        SessionDescription* sd = parser.getSessionDescription();
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sd);
        SessionDescription::free(sd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof kSdp - 1));
}
BENCHMARK(BM_SdpParse);

void BM_GstSdpMessageParse(benchmark::State& state)
{
    for (auto _ : state) {
        GstSDPMessage* message = nullptr;
        gst_sdp_message_new(&message);
        GstSDPResult result = gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(kSdp),
                                                           guint(sizeof kSdp - 1), message);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(message);
        gst_sdp_message_free(message);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof kSdp - 1));
}
BENCHMARK(BM_GstSdpMessageParse);

} // namespace

int main(int argc, char** argv)
{
    // Both parsers must read the whole text cleanly, or the comparison means nothing.
    if (lineCount() != 60) {
        std::fprintf(stderr, "the benchmark text has %u lines, not 60\n", lineCount());
        return 1;
    }
    char scratch[1024];
    Sdp::SdpParser parser(scratch, sizeof scratch);
    if (!parser.writeData(kSdp, sizeof kSdp - 1)) {
        return 1;
    }
    SessionDescription* sd = parser.getSessionDescription();
    bool complete = sd && sd->getFirstMediaDescription() &&
                    SessionDescription::getNext(sd->getFirstMediaDescription());
    SessionDescription::free(sd);
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    GstSDPResult result = gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(kSdp),
                                                       guint(sizeof kSdp - 1), message);
    complete = complete && result == GST_SDP_OK && gst_sdp_message_medias_len(message) == 2;
    gst_sdp_message_free(message);
    if (!complete) {
        std::fprintf(stderr, "a parser did not read both sections\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
