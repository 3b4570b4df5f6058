// SdpParser: a push parser that reads SDP text (RFC 4566) into a SessionDescription. The line
// formats are those of sdp_writer.h, plus variants other implementations write.
//
// How to use:
// 1. Sdp::SdpParser parser(scratch, sizeof scratch); the scratch buffer holds one line value at
//    a time, so it must be longer than the longest line expected (the parser never allocates it).
// 2. parser.writeData(text, length) with the text in pieces of any size. Each line is handled
//    when its line end arrives; a line that cannot be used is reported on standard output and
//    skipped. False means the line structure is broken and the parse is over.
// 3. parser.getSessionDescription() hands over the description (the caller frees it with
//    SessionDescription::free); a description not taken is freed with the parser.
// A parser reads one description and is used by one thread.
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"

#include <cstddef>
#include <cstdint>

namespace Sdp {

class SdpParser
{
public:
    enum SDP_BANDWIDTH_TYPE : uint32_t {
        SDP_BANDWIDTH_TYPE_CT = 0,
        SDP_BANDWIDTH_TYPE_AS = 1,
        SDP_BANDWIDTH_TYPE_TIAS = 2,
        SDP_BANDWIDTH_TYPE_RS = 3,
        SDP_BANDWIDTH_TYPE_RR = 4
    };

    // The scratch buffer stays the caller's and must outlive the parser.
    SdpParser(char* scratch, size_t size);
    ~SdpParser();
    SdpParser(const SdpParser&) = delete;
    SdpParser& operator=(const SdpParser&) = delete;

    bool writeData(const char* text, size_t length);
    // Null before the first writeData; the caller owns the result.
    SessionDescription* getSessionDescription();

private:
    enum STATE : uint8_t { STATE_TYPE = 0, STATE_EQUALS = 1, STATE_VALUE = 2, STATE_AFTER_CR = 3 };
    enum LEVEL : uint8_t { LEVEL_SESSION = 0, LEVEL_TIME = 1, LEVEL_MEDIA = 2 };

    bool handleSessionLevelType(char type);
    bool handleTimeLevelType(char type);
    bool handleMediaLevelType(char type);
    void valueComplete();
    void sessionValueComplete(const char* value, size_t length);
    void timeValueComplete(const char* value, size_t length);
    void mediaValueComplete(const char* value, size_t length);

    bool parseNetinfo(IpAddress* address, const char* value, size_t length);
    bool parseBandwidth(uint32_t* bandwidth, const char* value, size_t length);
    bool handleSessionLevelOriginator(const char* value, size_t length);
    bool handleSessionLevelAttribute(const char* value, size_t length);
    bool handleMediaLevelMediaLine(const char* value, size_t length);
    bool handleMediaLevelAttribute(const char* value, size_t length);
    bool handleMediaLevelAttributeRtp(const char* value, size_t length);
    bool handleMediaLevelAttributeBfcp(const char* value, size_t length);
    bool handleMediaLevelAttributeMessage(const char* value, size_t length);
    bool handleMediaLevelAttributeApplicationSharing(const char* value, size_t length);
    bool handleMediaLevelAttributeSctp(const char* value, size_t length);

    bool handleRtpmapParameters(const char* value, size_t length);
    bool handleFmtpParameters(const char* value, size_t length);
    bool handleRtcpFbParameters(const char* value, size_t length);
    bool safelyAddFeedback(uint8_t payloadType, uint32_t flags);
    bool handleCryptoLine(const char* value, size_t length, bool cryptoscale);
    bool handleCandidateLine(const char* value, size_t length, bool ipv6Only);
    bool handleRemoteCandidatesLine(const char* value, size_t length);
    bool handleExtmapLine(const char* value, size_t length);
    bool handleSsrcLine(const char* value, size_t length);
    bool handleXdravoMediaLine(const char* value, size_t length);
    bool handleXssrcRangeLine(const char* value, size_t length);
    bool handleXcapsLine(const char* value, size_t length);
    bool handleAcceptTypesLine(const char* value, size_t length);
    bool handleApplicationSharingRoleLine(const char* value, size_t length);
    bool handleBfcpFloorctrlParameters(const char* value, size_t length);
    bool handleSctpLine(const char* value, size_t length);
    bool handleSetupParameter(MediaDescription::SETUP* setup, const char* value, size_t length);
    bool handleConnectionParameter(const char* value, size_t length);
    bool handleContentParameter(const char* value, size_t length);
    bool handleFingerprint(uint8_t* fingerprint, bool* read, const char* value, size_t length);

    STATE m_state = STATE_TYPE;
    LEVEL m_level = LEVEL_SESSION;
    char m_type = 0;
    char* m_scratchStart;
    char* m_scratchPosition;
    char* m_scratchEnd;

    // Session defaults for the media sections that follow.
    char m_iceUfrag[256] = {};
    char m_icePwd[256] = {};
    bool m_hasFingerprint = false;
    uint8_t m_fingerprint[MediaDescription::FINGERPRINT_LENGTH] = {};
    MediaDescription::SETUP m_setup = MediaDescription::SETUP_NONE;
    IpAddress m_connectionAddress;

    SessionDescription* m_sessionDescription = nullptr; // owned until taken
    MediaDescription* m_currentMediaDescription = nullptr;
};

} // namespace Sdp
