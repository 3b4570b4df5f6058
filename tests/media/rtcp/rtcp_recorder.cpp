#include "tests/media/rtcp/rtcp_recorder.h"

#include <cstdio>
#include <string>

bool CapturingSender::sendMessage(const unsigned char* bytes, size_t length)
{
    if (refuse) {
        return false;
    }
    sent.emplace_back(bytes, bytes + length);
    return true;
}

void RecordingHandler::add(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(line);
}

std::string RecordingHandler::take()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    for (const std::string& e : events) {
        text += e + "\n";
    }
    events.clear();
    return text;
}

void RecordingHandler::firRequested(unsigned long owner)
{
    add("fir " + std::to_string(owner));
}

void RecordingHandler::pliRequested(unsigned long owner)
{
    add("pli " + std::to_string(owner));
}

bool RecordingHandler::lyncPliRequested(unsigned long owner, const Rtcp::LyncPliFci* fci)
{
    add("lyncpli " + std::to_string(owner) + " id=" + std::to_string(fci->requestId) +
        " data0=" + std::to_string(fci->data[0]));
    return acceptLyncPli;
}

void RecordingHandler::sliRequested(unsigned long owner, const Rtcp::SliData*)
{
    add("sli " + std::to_string(owner));
}

void RecordingHandler::genericNackReceived(unsigned long owner, const unsigned char*,
                                           unsigned words)
{
    add("nack " + std::to_string(owner) + " words=" + std::to_string(words));
}

void RecordingHandler::tmmbrReceived(unsigned long owner, const Rtcp::FciData* entries,
                                     unsigned count)
{
    std::string line = "tmmbr " + std::to_string(owner) + " n=" + std::to_string(count);
    for (unsigned i = 0; i < count; i++) {
        char entry[64];
        snprintf(entry, sizeof entry, " %x:%u/%u/%u", entries[i].ssrc, entries[i].exponent,
                 entries[i].mantissa, entries[i].overhead);
        line += entry;
    }
    add(line);
}

void RecordingHandler::appFeedbackReceived(unsigned long owner, const unsigned char*, size_t length)
{
    add("afb " + std::to_string(owner) + " len=" + std::to_string(length));
}

void RecordingHandler::receiverReportReceived(unsigned long owner,
                                              const Rtcp::ReceiverReport* report)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        receiverReports.push_back(*report);
    }
    add("rr " + std::to_string(owner) + " rtt=" + std::to_string(report->roundTripTime));
}

void RecordingHandler::rembReceived(unsigned long owner, unsigned bitrate)
{
    add("remb " + std::to_string(owner) + " " + std::to_string(bitrate));
}

void RecordingHandler::rtpFeedbackReceived(unsigned long owner, unsigned fmt, const unsigned char*,
                                           size_t length)
{
    add("rtpfb " + std::to_string(owner) + " fmt=" + std::to_string(fmt) +
        " len=" + std::to_string(length));
}

void RecordingHandler::senderReportReceived(unsigned long owner, const Rtcp::SenderReport* report)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        senderReports.push_back(*report);
    }
    add("sr " + std::to_string(owner) + " packets=" + std::to_string(report->packetCount));
}

void RecordingHandler::applicationDefinedReceived(unsigned ssrc, unsigned name,
                                                  unsigned char subtype, const unsigned char*,
                                                  size_t length)
{
    char line[96];
    snprintf(line, sizeof line, "app %x name=%08x sub=%u len=%zu", ssrc, name, subtype, length);
    add(line);
}

void RecordingHandler::senderReportExtensionReceived(unsigned, const unsigned char*, size_t length)
{
    add("srext " + std::to_string(length));
}

void RecordingHandler::receiverReportExtensionReceived(unsigned, const unsigned char*,
                                                       size_t length)
{
    add("rrext " + std::to_string(length));
}

void RecordingHandler::lyncVsrReceived(unsigned long owner, const Rtcp::LyncVsrData* request)
{
    add("vsr " + std::to_string(owner) + " entries=" + std::to_string(request->entryCount) +
        " w=" + std::to_string(request->entries[request->entryCount - 1].maxWidth));
}

void RecordingHandler::lyncDshReceived(unsigned long owner, const Rtcp::LyncDshData* history)
{
    add("dsh " + std::to_string(owner) + " n=" + std::to_string(history->count));
}

void RecordingHandler::probePairReceived(unsigned long owner, unsigned long long gap, size_t length)
{
    add("probe " + std::to_string(owner) + " gap=" + std::to_string(gap) +
        " len=" + std::to_string(length));
}

RtcpBytes rtcpHex(const char* text)
{
    RtcpBytes out;
    int high = -1;
    for (const char* p = text; *p; p++) {
        int v;
        if (*p >= '0' && *p <= '9') {
            v = *p - '0';
        } else if (*p >= 'a' && *p <= 'f') {
            v = *p - 'a' + 10;
        } else if (*p >= 'A' && *p <= 'F') {
            v = *p - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}
