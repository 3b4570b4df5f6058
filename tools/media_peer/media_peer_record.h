// The media peer's signalling record: what one side tells the other before media flows (ICE
// credentials and candidates, the DTLS certificate fingerprint and role, SDES keys), as plain
// text lines that a test copies between two peers or turns into its own description.
//
//   ufrag <text>
//   password <text>
//   candidate <foundation> <component> udp <priority> <address> <port> <host|srflx|prflx|relay>
//   fingerprint sha-256 AB:CD:...          (absent: no DTLS)
//   setup <active|passive|actpass|holdconn>
//   crypto <tag> <suite> inline:<base64>   (SDES; may repeat)
//   rtcp-mux                               (absent: RTCP on component 2)
//   end
//
// 1. formatRecord writes a record; parseRecordLine reads one line at a time into a record under
//    construction and says when the "end" line completed it (how the command reads stdin).
// 2. parseRecord reads a whole text (lines separated by '\n'), the "end" line optional.
// Records come from outside (another program's stdout): every field is checked as it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MediaPeer {

enum CANDIDATE_TYPE {
    CANDIDATE_TYPE_HOST,
    CANDIDATE_TYPE_SERVER_REFLEXIVE,
    CANDIDATE_TYPE_PEER_REFLEXIVE,
    CANDIDATE_TYPE_RELAYED
};

struct Candidate
{
    std::string foundation; // 1-32 ice-chars
    unsigned component = 1; // 1 (RTP, or both with rtcp-mux) or 2 (RTCP)
    uint32_t priority = 0;
    std::string address; // numeric IPv4 or IPv6
    uint16_t port = 0;
    CANDIDATE_TYPE type = CANDIDATE_TYPE_HOST;
};

enum SETUP { SETUP_NONE, SETUP_ACTIVE, SETUP_PASSIVE, SETUP_ACTPASS, SETUP_HOLDCONN };

struct Crypto
{
    unsigned tag = 1;
    std::string suite;   // "AES_CM_128_HMAC_SHA1_80" (others are carried, not used)
    std::string keyText; // the base64 after "inline:" (key and salt, 30 bytes for AES_CM_128)
};

struct Record
{
    std::string ufrag;
    std::string password;
    std::vector<Candidate> candidates;
    std::string fingerprintHash;      // "sha-256" (anything else is carried so a test can offer it)
    std::vector<uint8_t> fingerprint; // the digest's bytes
    SETUP setup = SETUP_NONE;
    std::vector<Crypto> cryptos;
    bool rtcpMux = false; // an "rtcp-mux" line
};

// The record as lines, "end" included.
std::string formatRecord(const Record& record);

enum LINE_RESULT { LINE_RESULT_MORE, LINE_RESULT_END, LINE_RESULT_INVALID };

// Reads one line (without its newline) into `record`. On LINE_RESULT_INVALID, `error` names the
// line's field and the record keeps what earlier lines gave it.
LINE_RESULT parseRecordLine(const char* line, size_t length, Record* record, std::string* error);

// Reads a whole record; false (and `record` untouched) when a line is invalid.
bool parseRecord(const char* text, size_t length, Record* record, std::string* error);

const char* setupName(SETUP setup);
const char* candidateTypeName(CANDIDATE_TYPE type);

} // namespace MediaPeer
