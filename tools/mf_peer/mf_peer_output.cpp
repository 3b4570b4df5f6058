#include "tools/mf_peer/mf_peer_output.h"

#include "tools/mf_peer/mf_peer_script.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

std::string mf_peer_unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char next = text[++i];
        out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
    }
    return out;
}

bool mf_peer_parse_hex(const std::string& hex, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    if (hex == "-") {
        return true;
    }
    if (hex.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        char* end = nullptr;
        long v = strtol(pair, &end, 16);
        if (*end != 0) {
            return false;
        }
        bytes->push_back(uint8_t(v));
    }
    return true;
}

// The next blank-separated word of line from *at.
bool mf_peer_next_word(const std::string& line, size_t* at, std::string* word)
{
    size_t start = line.find_first_not_of(' ', *at);
    if (start == std::string::npos) {
        return false;
    }
    size_t end = line.find(' ', start);
    *word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    *at = end == std::string::npos ? line.size() : end + 1;
    return true;
}

bool mf_peer_word_number(const std::string& word, uint64_t* value)
{
    if (word.empty()) {
        return false;
    }
    char* end = nullptr;
    *value = strtoull(word.c_str(), &end, 10);
    return *end == 0;
}

} // namespace

std::string mf_peer_escape(const char* text, size_t length)
{
    std::string out;
    out.reserve(length + 16);
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string mf_peer_format_status(mf_status_t kind, uint64_t object, const char* text)
{
    std::string t = text != nullptr ? text : "";
    return std::string("status ") + mf_peer_status_kind_word(kind) + " " + std::to_string(object) +
           " " + mf_peer_escape(t.data(), t.size());
}

std::string mf_peer_format_data(uint64_t object, const char* channel, const uint8_t* data,
                                unsigned length)
{
    std::string hex;
    unsigned shown = length < MF_PEER_DATA_HEX_BYTES ? length : MF_PEER_DATA_HEX_BYTES;
    for (unsigned i = 0; i < shown && data != nullptr; i++) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02x", data[i]);
        hex += pair;
    }
    std::string c = channel != nullptr ? channel : "";
    return "data " + std::to_string(object) + " " + std::to_string(length) + " " +
           (hex.empty() ? "-" : hex) + " " + mf_peer_escape(c.data(), c.size());
}

bool mf_peer_parse_output_line(const std::string& line, mf_peer_event* event)
{
    size_t at = 0;
    std::string form;
    if (!mf_peer_next_word(line, &at, &form)) {
        return false;
    }
    mf_peer_event e{};
    uint64_t value = 0;
    std::string word;
    if (form == "status") {
        if (!mf_peer_next_word(line, &at, &word) ||
            !mf_peer_status_kind_from_word(word, &e.status_kind) ||
            !mf_peer_next_word(line, &at, &word) || !mf_peer_word_number(word, &e.object)) {
            return false;
        }
        e.kind = MF_PEER_EVENT_STATUS;
        e.text = mf_peer_unescape(line.substr(at));
    } else if (form == "data") {
        if (!mf_peer_next_word(line, &at, &word) || !mf_peer_word_number(word, &e.object) ||
            !mf_peer_next_word(line, &at, &word) || !mf_peer_word_number(word, &value) ||
            value > UINT32_MAX || !mf_peer_next_word(line, &at, &word) ||
            !mf_peer_parse_hex(word, &e.bytes)) {
            return false;
        }
        e.kind = MF_PEER_EVENT_DATA;
        e.length = unsigned(value);
        e.text = mf_peer_unescape(line.substr(at));
    } else if (form == "peer") {
        e.kind = MF_PEER_EVENT_PEER;
        e.text = line.substr(at);
    } else {
        return false;
    }
    *event = std::move(e);
    return true;
}

std::vector<mf_peer_event> mf_peer_read_output(const std::string& output)
{
    std::vector<mf_peer_event> events;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        mf_peer_event e;
        if (mf_peer_parse_output_line(line, &e)) {
            events.push_back(std::move(e));
        }
    }
    return events;
}

std::string mf_peer_report_value(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == ' ') {
            return line.substr(key.size() + 1);
        }
    }
    return std::string();
}
