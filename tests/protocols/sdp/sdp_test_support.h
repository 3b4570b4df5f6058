// Helpers for the SDP tests: write a description into a string, parse text (whole or in
// pieces), split text into lines, and a sample description that the SDP form carries whole.
#pragma once

#include "protocols/sdp/sdp_parser.h"
#include "protocols/sdp/sdp_writer.h"
#include "tests/common/session_description/session_description_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace sdptest {

inline Sdp::SessionDescriptionWriterParams arrayParams()
{
    Sdp::SessionDescriptionWriterParams params = {};
    params.sessionLevelIce = 1;
    params.sessionLevelDtls = 1;
    return params;
}

inline std::string write(const SessionDescription* sd,
                         const Sdp::SessionDescriptionWriterParams& params = arrayParams())
{
    std::vector<char> data(1 << 16);
    TextBuffer<char> buffer(data.data(), unsigned(data.size()));
    Sdp::writeSdp(&buffer, sd, params);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

// Parses text handed over in pieces of at most `piece` characters (0: all at once). The caller
// owns the result; *ok tells what the last writeData returned.
inline SessionDescription* parse(const std::string& text, size_t piece = 0, bool* ok = nullptr,
                                 size_t scratchSize = 4096)
{
    std::vector<char> scratch(scratchSize);
    Sdp::SdpParser parser(scratch.data(), scratch.size());
    bool result = true;
    if (piece == 0) {
        result = parser.writeData(text.data(), text.size());
    } else {
        for (size_t at = 0; at < text.size() && result; at += piece) {
            result = parser.writeData(text.data() + at, std::min(piece, text.size() - at));
        }
    }
    if (ok) {
        *ok = result;
    }
    return parser.getSessionDescription();
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The sample description of the model's tests, with what SDP does not carry (the Jingle content
// id and creator, candidate bandwidths) cleared, and SSRC texts in their SDP shape.
inline SessionDescription* sample()
{
    SessionDescription* sd = sdtest::sample();
    sd->contentId[0] = '\0';
    std::strcpy(sd->username, "zv");
    std::strcpy(sd->sessionName, "call");
    sd->sessionId = 1234567890123ull;
    sd->sessionVersion = 2;
    sd->startTime = 0;
    sd->stopTime = 0;
    for (MediaDescription* md = const_cast<MediaDescription*>(sd->getFirstMediaDescription()); md;
         md = const_cast<MediaDescription*>(SessionDescription::getNext(md))) {
        md->creator = MediaDescription::CREATOR_NONE;
        for (uint32_t i = 0; i < md->numRtpCandidates; ++i) {
            md->rtpCandidates[i].maxBandwidth = 0;
        }
        for (uint32_t i = 0; i < md->numRtcpCandidates; ++i) {
            md->rtcpCandidates[i].maxBandwidth = 0;
        }
        if (md->rtp.rtcpMux) {
            md->rtp.rtcpPort = md->port;
        }
        for (uint32_t i = 0; i < md->rtp.numSsrcs; ++i) {
            MediaDescription::SsrcLine& ssrc = md->rtp.ssrcs[i];
            if (char* space = std::strchr(ssrc.msid, ' ')) {
                std::strcpy(ssrc.msidAppData, space + 1);
                *space = '\0';
            }
            if (!ssrc.cname[0]) {
                std::strcpy(ssrc.cname, "anonymous");
            }
        }
    }
    return sd;
}

} // namespace sdptest
