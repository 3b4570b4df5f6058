#include "tools/media_peer/media_peer_record.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace MediaPeer {

namespace {

const size_t MAX_TOKENS = 10;
const size_t MAX_CANDIDATES = 64;
const size_t MAX_CRYPTOS = 16;
const size_t MAX_CREDENTIAL = 256;
const size_t MAX_FINGERPRINT_BYTES = 64;

struct Token
{
    const char* text;
    size_t length;
    bool is(const char* word) const
    {
        return strlen(word) == length && memcmp(text, word, length) == 0;
    }
    std::string str() const { return std::string(text, length); }
};

// Splits on spaces and tabs; false when the line has more than MAX_TOKENS words.
bool tokenize(const char* line, size_t length, Token* tokens, size_t* count)
{
    *count = 0;
    size_t at = 0;
    while (at < length) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        size_t start = at;
        while (at < length && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (*count == MAX_TOKENS)
            return false;
        tokens[(*count)++] = Token{line + start, at - start};
    }
    return true;
}

bool isAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5245 section 15.1: ice-char = ALPHA / DIGIT / "+" / "/".
bool isIceChars(const Token& t, size_t min, size_t max)
{
    if (t.length < min || t.length > max)
        return false;
    for (size_t i = 0; i < t.length; ++i)
        if (!isAlnum(t.text[i]) && t.text[i] != '+' && t.text[i] != '/')
            return false;
    return true;
}

bool isBase64(const Token& t)
{
    if (t.length == 0 || t.length % 4 != 0)
        return false;
    for (size_t i = 0; i < t.length; ++i) {
        char c = t.text[i];
        bool padding = c == '=' && i + 2 >= t.length && (i + 1 == t.length || t.text[i + 1] == '=');
        if (!isAlnum(c) && c != '+' && c != '/' && !padding)
            return false;
    }
    return true;
}

// A decimal number in [min, max] without sign or leading junk.
bool readNumber(const Token& t, unsigned long long min, unsigned long long max,
                unsigned long long* out)
{
    if (t.length == 0 || t.length > 20)
        return false;
    unsigned long long value = 0;
    for (size_t i = 0; i < t.length; ++i) {
        if (t.text[i] < '0' || t.text[i] > '9')
            return false;
        unsigned digit = unsigned(t.text[i] - '0');
        if (digit > max || value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (value < min)
        return false;
    *out = value;
    return true;
}

bool readAddress(const Token& t, std::string* out)
{
    char text[INET6_ADDRSTRLEN + 1];
    if (t.length == 0 || t.length >= sizeof text)
        return false;
    memcpy(text, t.text, t.length);
    text[t.length] = 0;
    unsigned char binary[16];
    if (inet_pton(AF_INET, text, binary) != 1 && inet_pton(AF_INET6, text, binary) != 1)
        return false;
    *out = text;
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "AB:CD:..." (RFC 8122 section 5): pairs of hex digits joined by colons.
bool readFingerprint(const Token& t, std::vector<uint8_t>* out)
{
    if (t.length < 2 || (t.length + 1) % 3 != 0 || (t.length + 1) / 3 > MAX_FINGERPRINT_BYTES)
        return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < t.length; i += 3) {
        int high = hexValue(t.text[i]);
        int low = hexValue(t.text[i + 1]);
        if (high < 0 || low < 0 || (i + 2 < t.length && t.text[i + 2] != ':'))
            return false;
        bytes.push_back(uint8_t(high * 16 + low));
    }
    *out = bytes;
    return true;
}

bool isHashName(const Token& t)
{
    if (t.length == 0 || t.length > 16)
        return false;
    for (size_t i = 0; i < t.length; ++i)
        if (!isAlnum(t.text[i]) && t.text[i] != '-')
            return false;
    return true;
}

bool isSuiteName(const Token& t)
{
    if (t.length == 0 || t.length > 64)
        return false;
    for (size_t i = 0; i < t.length; ++i)
        if (!isAlnum(t.text[i]) && t.text[i] != '_')
            return false;
    return true;
}

const char* const SETUP_NAMES[] = {"none", "active", "passive", "actpass", "holdconn"};
const char* const CANDIDATE_TYPE_NAMES[] = {"host", "srflx", "prflx", "relay"};

bool readCandidate(const Token* t, size_t n, Candidate* out)
{
    // candidate <foundation> <component> udp <priority> <address> <port> <type>
    unsigned long long component, priority, port;
    Candidate c;
    if (n != 8 || !isIceChars(t[1], 1, 32) || !readNumber(t[2], 1, 2, &component) ||
        !(t[3].is("udp") || t[3].is("UDP")) || !readNumber(t[4], 1, 0xFFFFFFFFull, &priority) ||
        !readAddress(t[5], &c.address) || !readNumber(t[6], 1, 65535, &port))
        return false;
    bool typeKnown = false;
    for (unsigned i = 0; i < 4; ++i)
        if (t[7].is(CANDIDATE_TYPE_NAMES[i])) {
            c.type = CANDIDATE_TYPE(i);
            typeKnown = true;
        }
    if (!typeKnown)
        return false;
    c.foundation = t[1].str();
    c.component = unsigned(component);
    c.priority = uint32_t(priority);
    c.port = uint16_t(port);
    *out = c;
    return true;
}

} // namespace

const char* setupName(SETUP setup)
{
    return unsigned(setup) < 5 ? SETUP_NAMES[setup] : "?";
}

const char* candidateTypeName(CANDIDATE_TYPE type)
{
    return unsigned(type) < 4 ? CANDIDATE_TYPE_NAMES[type] : "?";
}

std::string formatRecord(const Record& record)
{
    std::string out;
    if (!record.ufrag.empty())
        out += "ufrag " + record.ufrag + "\n";
    if (!record.password.empty())
        out += "password " + record.password + "\n";
    for (const Candidate& c : record.candidates) {
        char line[200];
        snprintf(line, sizeof line, "candidate %s %u udp %u %s %u %s\n", c.foundation.c_str(),
                 c.component, unsigned(c.priority), c.address.c_str(), unsigned(c.port),
                 candidateTypeName(c.type));
        out += line;
    }
    if (!record.fingerprint.empty()) {
        out += "fingerprint " + record.fingerprintHash + " ";
        for (size_t i = 0; i < record.fingerprint.size(); ++i) {
            char hex[4];
            snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", unsigned(record.fingerprint[i]));
            out += hex;
        }
        out += "\n";
    }
    if (record.setup != SETUP_NONE)
        out += std::string("setup ") + setupName(record.setup) + "\n";
    for (const Crypto& c : record.cryptos)
        out += "crypto " + std::to_string(c.tag) + " " + c.suite + " inline:" + c.keyText + "\n";
    if (record.rtcpMux)
        out += "rtcp-mux\n";
    out += "end\n";
    return out;
}

LINE_RESULT parseRecordLine(const char* line, size_t length, Record* record, std::string* error)
{
    if (length > 0 && line[length - 1] == '\r')
        --length;
    Token t[MAX_TOKENS];
    size_t n = 0;
    auto invalid = [&](const char* what) {
        *error = what;
        return LINE_RESULT_INVALID;
    };
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 && line[i] != '\t')
            return invalid("control character in line");
    if (!tokenize(line, length, t, &n))
        return invalid("too many words");
    if (n == 0)
        return LINE_RESULT_MORE;
    if (t[0].is("end") && n == 1)
        return LINE_RESULT_END;
    if (t[0].is("ufrag")) {
        if (n != 2 || !isIceChars(t[1], 1, MAX_CREDENTIAL))
            return invalid("ufrag");
        record->ufrag = t[1].str();
    } else if (t[0].is("password")) {
        if (n != 2 || !isIceChars(t[1], 1, MAX_CREDENTIAL))
            return invalid("password");
        record->password = t[1].str();
    } else if (t[0].is("candidate")) {
        Candidate c;
        if (record->candidates.size() >= MAX_CANDIDATES)
            return invalid("too many candidates");
        if (!readCandidate(t, n, &c))
            return invalid("candidate");
        record->candidates.push_back(c);
    } else if (t[0].is("fingerprint")) {
        std::vector<uint8_t> bytes;
        if (n != 3 || !isHashName(t[1]) || !readFingerprint(t[2], &bytes))
            return invalid("fingerprint");
        record->fingerprintHash = t[1].str();
        record->fingerprint = bytes;
    } else if (t[0].is("setup")) {
        unsigned found = 0;
        for (unsigned i = 1; i < 5 && n == 2; ++i)
            if (t[1].is(SETUP_NAMES[i]))
                found = i;
        if (found == 0)
            return invalid("setup");
        record->setup = SETUP(found);
    } else if (t[0].is("crypto")) {
        unsigned long long tag;
        Token key = n == 4 ? t[3] : Token{"", 0};
        if (key.length > 7 && memcmp(key.text, "inline:", 7) == 0) {
            key.text += 7;
            key.length -= 7;
        } else {
            key.length = 0;
        }
        if (record->cryptos.size() >= MAX_CRYPTOS)
            return invalid("too many crypto lines");
        if (n != 4 || !readNumber(t[1], 1, 999999999, &tag) || !isSuiteName(t[2]) ||
            key.length > 256 || !isBase64(key))
            return invalid("crypto");
        Crypto c;
        c.tag = unsigned(tag);
        c.suite = t[2].str();
        c.keyText = key.str();
        record->cryptos.push_back(c);
    } else if (t[0].is("rtcp-mux")) {
        if (n != 1)
            return invalid("rtcp-mux");
        record->rtcpMux = true;
    } else {
        return invalid("unknown line");
    }
    return LINE_RESULT_MORE;
}

bool parseRecord(const char* text, size_t length, Record* record, std::string* error)
{
    Record parsed;
    size_t at = 0;
    while (at < length) {
        const void* newline = memchr(text + at, '\n', length - at);
        size_t end = newline != nullptr ? size_t(static_cast<const char*>(newline) - text) : length;
        LINE_RESULT result = parseRecordLine(text + at, end - at, &parsed, error);
        if (result == LINE_RESULT_INVALID)
            return false;
        if (result == LINE_RESULT_END)
            break;
        at = end + 1;
    }
    *record = parsed;
    return true;
}

} // namespace MediaPeer
