// Building and parsing a report compound (an SR with 15 report blocks and an SDES with one
// CNAME): our RTCP writers and parser against a SIP stack's RTCP encoder and decoder, same run.
#include "bench/support/rtcp_sip_stack.h"
#include "media/rtcp/rtcp.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const unsigned REPORT_BLOCKS = 15;
const char BENCH_CNAME[] = "alice@example.org";

// Decodes every block and SDES item, as a session does, and drops the events.
class BenchRtcpHandler : public Rtcp::EventHandler
{
public:
    void senderReportReceived(unsigned long, const Rtcp::SenderReport* report) override
    {
        benchmark::DoNotOptimize(report->packetCount);
    }
    void receiverReportReceived(unsigned long, const Rtcp::ReceiverReport* report) override
    {
        benchmark::DoNotOptimize(report->jitter);
    }
};

class BenchRtcpSender : public Rtcp::NetworkSender
{
public:
    bool sendMessage(const unsigned char*, size_t) override { return true; }
};

void BM_RtcpReportOurs(benchmark::State& state)
{
    BenchRtcpSender sender;
    BenchRtcpHandler handler;
    Rtcp::RtcpSession session(&sender, &handler);
    session.setSsrc(0, 0x55555555);
    session.addEncoder(7, 0);
    Rtcp::RtcpSession::DecoderState* decoder = session.addDecoder(9, 0);
    decoder->report.ssrc = 0x11111111;
    Rtcp::RtcpSession::ReceiverReportBlock blocks[REPORT_BLOCKS] = {};
    for (unsigned i = 0; i < REPORT_BLOCKS; i++) {
        blocks[i] = {nullptr,     false, 0x30000000 + i, 7,    100 + i,
                     0x10000 + i, 12,    0xabcdef01,     65536};
    }
    Rtcp::RtcpSession::SdesItem cname = {1, uint8_t(sizeof BENCH_CNAME - 1), {}};
    std::memcpy(cname.value, BENCH_CNAME, sizeof BENCH_CNAME - 1);
    Rtcp::SenderReport sr = {0x11111111, 0xe0000001, 0x80000000, 160000, 100, 120000};
    unsigned char buffer[2048];
    for (auto _ : state) {
        size_t n = Rtcp::RtcpSession::writeReport(buffer, sizeof buffer, 0x11111111, &sr, blocks,
                                                  REPORT_BLOCKS, nullptr, 0);
        n += Rtcp::RtcpSession::writeSdes(buffer + n, sizeof buffer - n, 0x11111111, &cname, 1);
        session.handleRtcpMessage(buffer, n);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RtcpReportOurs);

void BM_RtcpReportSipStack(benchmark::State& state)
{
    RtcpSipStackBinding* stack = rtcpSipStackCreate();
    for (auto _ : state) {
        size_t n = rtcpSipStackRound(stack, REPORT_BLOCKS, BENCH_CNAME);
        if (n == 0) {
            state.SkipWithError("the SIP stack's codec failed");
            break;
        }
        benchmark::DoNotOptimize(n);
    }
    rtcpSipStackDestroy(stack);
}
BENCHMARK(BM_RtcpReportSipStack);

} // namespace

BENCHMARK_MAIN();
