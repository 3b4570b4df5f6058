// What the RTCP tests hand a session: a sender that keeps (or refuses) each datagram and an
// event handler that writes each event as one line of text, so tables can compare them.
#pragma once

#include "media/rtcp/rtcp.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

using RtcpBytes = std::vector<uint8_t>;

class CapturingSender : public Rtcp::NetworkSender
{
public:
    bool sendMessage(const unsigned char* bytes, size_t length) override;
    std::vector<RtcpBytes> sent;
    bool refuse = false;
};

class RecordingHandler : public Rtcp::EventHandler
{
public:
    void firRequested(unsigned long owner) override;
    void pliRequested(unsigned long owner) override;
    bool lyncPliRequested(unsigned long owner, const Rtcp::LyncPliFci* fci) override;
    void sliRequested(unsigned long owner, const Rtcp::SliData* sli) override;
    void genericNackReceived(unsigned long owner, const unsigned char* fci,
                             unsigned words) override;
    void tmmbrReceived(unsigned long owner, const Rtcp::FciData* entries, unsigned count) override;
    void appFeedbackReceived(unsigned long owner, const unsigned char* fci, size_t length) override;
    void receiverReportReceived(unsigned long owner, const Rtcp::ReceiverReport* report) override;
    void rembReceived(unsigned long owner, unsigned bitrate) override;
    void rtpFeedbackReceived(unsigned long owner, unsigned fmt, const unsigned char* fci,
                             size_t length) override;
    void senderReportReceived(unsigned long owner, const Rtcp::SenderReport* report) override;
    void applicationDefinedReceived(unsigned ssrc, unsigned name, unsigned char subtype,
                                    const unsigned char* data, size_t length) override;
    void senderReportExtensionReceived(unsigned ssrc, const unsigned char* data,
                                       size_t length) override;
    void receiverReportExtensionReceived(unsigned ssrc, const unsigned char* data,
                                         size_t length) override;
    void lyncVsrReceived(unsigned long owner, const Rtcp::LyncVsrData* request) override;
    void lyncDshReceived(unsigned long owner, const Rtcp::LyncDshData* history) override;
    void probePairReceived(unsigned long owner, unsigned long long gap, size_t length) override;

    // The events so far, one per line, and forgets them.
    std::string take();
    std::vector<std::string> events;
    std::vector<Rtcp::SenderReport> senderReports;
    std::vector<Rtcp::ReceiverReport> receiverReports;
    bool acceptLyncPli = false;
    std::mutex mutex; // the live tests read from another thread

private:
    void add(const std::string& line);
};

// Hex text ("80c9 0001 ...", spaces ignored) to bytes.
RtcpBytes rtcpHex(const char* text);
