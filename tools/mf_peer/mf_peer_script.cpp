#include "tools/mf_peer/mf_peer_script.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

struct mf_peer_kind_word
{
    mf_status_t kind;
    const char* word;
};

const mf_peer_kind_word mf_peer_kind_words[] = {
    {MF_STATUS_FIRE, "fire"},   {MF_STATUS_REGISTER, "register"},
    {MF_STATUS_INFO, "info"},   {MF_STATUS_ERROR, "error"},
    {MF_STATUS_PLEA, "plea"},   {MF_STATUS_REPORT, "report"},
    {MF_STATUS_TRACE, "trace"}, {MF_STATUS_ASYNC_TIME, "async_time"},
};

bool mf_peer_fail(std::string* error, unsigned line, const std::string& what)
{
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

bool mf_peer_is_name_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces $NAME, ${NAME} and $$ in one line.
bool mf_peer_substitute(const std::string& in, const std::map<std::string, std::string>& vars,
                        std::string* out, std::string* unknown)
{
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '$') {
            out->push_back(in[i]);
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '$') {
            out->push_back('$');
            i++;
            continue;
        }
        std::string name;
        if (i + 1 < in.size() && in[i + 1] == '{') {
            size_t close = in.find('}', i + 2);
            if (close == std::string::npos) {
                *unknown = in.substr(i);
                return false;
            }
            name = in.substr(i + 2, close - i - 2);
            i = close;
        } else {
            size_t end = i + 1;
            while (end < in.size() && mf_peer_is_name_char(in[end])) {
                end++;
            }
            name = in.substr(i + 1, end - i - 1);
            i = end - 1;
        }
        auto found = vars.find(name);
        if (name.empty() || found == vars.end()) {
            *unknown = "$" + name;
            return false;
        }
        out->append(found->second);
    }
    return true;
}

std::vector<std::string> mf_peer_words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// The rest of the line after the first n words (and the blanks after them).
std::string mf_peer_rest(const std::string& line, unsigned n)
{
    size_t at = 0;
    for (unsigned i = 0; i < n; i++) {
        at = line.find_first_not_of(" \t", at);
        at = at == std::string::npos ? at : line.find_first_of(" \t", at);
        if (at == std::string::npos) {
            return std::string();
        }
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

bool mf_peer_number(const std::string& word, uint64_t limit, uint64_t* value)
{
    if (word.empty() || word[0] == '-' || word[0] == '+') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(word.c_str(), &end, 0);
    if (errno != 0 || *end != 0 || v > limit) {
        return false;
    }
    *value = v;
    return true;
}

int mf_peer_nibble(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool mf_peer_hex(const std::string& word, std::vector<uint8_t>* bytes)
{
    if (word.size() % 2 != 0) {
        return false;
    }
    bytes->clear();
    for (size_t i = 0; i < word.size(); i += 2) {
        int high = mf_peer_nibble(word[i]);
        int low = mf_peer_nibble(word[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes->push_back(uint8_t(high * 16 + low));
    }
    return true;
}

std::string mf_peer_unescape_newlines(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            i++;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::string> mf_peer_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

bool mf_peer_status_kind_from_word(const std::string& word, mf_status_t* kind)
{
    for (const mf_peer_kind_word& row : mf_peer_kind_words) {
        if (word == row.word) {
            *kind = row.kind;
            return true;
        }
    }
    return false;
}

const char* mf_peer_status_kind_word(mf_status_t kind)
{
    for (const mf_peer_kind_word& row : mf_peer_kind_words) {
        if (row.kind == kind) {
            return row.word;
        }
    }
    return "unknown";
}

bool mf_peer_parse_script(const std::string& text,
                          const std::map<std::string, std::string>& variables,
                          mf_peer_script* script, std::string* error)
{
    std::map<std::string, std::string> vars = variables;
    std::vector<mf_peer_step> steps;
    std::vector<std::string> lines = mf_peer_lines(text);
    for (size_t index = 0; index < lines.size(); index++) {
        const unsigned number = unsigned(index + 1);
        const std::string& raw = lines[index];
        size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos || raw[first] == '#') {
            continue;
        }
        std::string line;
        std::string unknown;
        if (!mf_peer_substitute(raw, vars, &line, &unknown)) {
            return mf_peer_fail(error, number, "unknown variable " + unknown);
        }
        std::vector<std::string> w = mf_peer_words(line);
        mf_peer_step step{};
        step.line = number;
        uint64_t value = 0;
        const std::string& verb = w[0];
        if (verb == "set") {
            if (w.size() < 2) {
                return mf_peer_fail(error, number, "set needs a name");
            }
            vars[w[1]] = mf_peer_rest(line, 2);
            continue;
        } else if (verb == "listen" || verb == "send") {
            bool listen = verb == "listen";
            bool rtp = w.size() >= 2 && w[1] == "rtp";
            if (w.size() < 3 || (!rtp && w[1] != "control")) {
                return mf_peer_fail(error, number, verb + " needs rtp or control and a port");
            }
            if (!mf_peer_number(w[2], 65535, &value) || value == 0) {
                return mf_peer_fail(error, number, "bad port " + w[2]);
            }
            step.port = uint16_t(value);
            bool wants_object = listen || (rtp && w.size() == 4);
            size_t expected = wants_object ? 4 : 3;
            if (w.size() != expected) {
                return mf_peer_fail(error, number, "wrong number of words for " + verb);
            }
            if (wants_object && !mf_peer_number(w[3], UINT64_MAX, &step.object)) {
                return mf_peer_fail(error, number, "bad object handle " + w[3]);
            }
            step.any_object = !wants_object;
            step.kind = listen ? (rtp ? MF_PEER_STEP_LISTEN_RTP : MF_PEER_STEP_LISTEN_CONTROL)
                               : (rtp ? MF_PEER_STEP_SEND_RTP : MF_PEER_STEP_SEND_CONTROL);
        } else if (verb == "message") {
            if (w.size() < 2 || w.size() > 3 || !mf_peer_number(w[1], UINT64_MAX, &step.object)) {
                return mf_peer_fail(error, number, "message needs an object handle");
            }
            if (w.size() == 3) {
                if (!mf_peer_hex(w[2], &step.data)) {
                    return mf_peer_fail(error, number, "bad data block " + w[2]);
                }
                step.has_data = true;
            }
            bool ended = false;
            while (++index < lines.size()) {
                std::string body;
                if (!mf_peer_substitute(lines[index], vars, &body, &unknown)) {
                    return mf_peer_fail(error, unsigned(index + 1), "unknown variable " + unknown);
                }
                if (body == "end") {
                    ended = true;
                    break;
                }
                if (!body.empty() && body[0] == '#') {
                    continue;
                }
                step.text += step.text.empty() ? body : "\n" + body;
            }
            if (!ended) {
                return mf_peer_fail(error, number, "message without its end line");
            }
            if (step.text.empty()) {
                return mf_peer_fail(error, number, "message without text");
            }
            step.kind = MF_PEER_STEP_MESSAGE;
        } else if (verb == "debug") {
            std::string rest = mf_peer_rest(line, 1);
            if (rest.empty()) {
                return mf_peer_fail(error, number, "debug needs a command");
            }
            step.kind = MF_PEER_STEP_MESSAGE;
            step.object = 0;
            step.text = "debug " + rest;
        } else if (verb == "sleep") {
            if (w.size() != 2 || !mf_peer_number(w[1], 3600000, &value)) {
                return mf_peer_fail(error, number, "sleep needs milliseconds");
            }
            step.kind = MF_PEER_STEP_SLEEP;
            step.milliseconds = unsigned(value);
        } else if (verb == "wait_for") {
            uint64_t count = 0;
            if (w.size() < 5 || !mf_peer_number(w[1], 3600000, &value) ||
                !mf_peer_status_kind_from_word(w[2], &step.status_kind) ||
                !mf_peer_number(w[3], 1000000, &count) || count == 0) {
                return mf_peer_fail(error, number, "wait_for needs MS KIND COUNT TEXT");
            }
            step.kind = MF_PEER_STEP_WAIT_FOR;
            step.milliseconds = unsigned(value);
            step.count = unsigned(count);
            step.text = mf_peer_unescape_newlines(mf_peer_rest(line, 4));
        } else if (verb == "wait_input") {
            std::string rest = mf_peer_rest(line, 2);
            if (w.size() < 3 || !mf_peer_number(w[1], 3600000, &value)) {
                return mf_peer_fail(error, number, "wait_input needs MS TEXT");
            }
            step.kind = MF_PEER_STEP_WAIT_INPUT;
            step.milliseconds = unsigned(value);
            step.text = rest;
        } else if (verb == "exit") {
            if (w.size() > 2 || (w.size() == 2 && !mf_peer_number(w[1], 255, &value))) {
                return mf_peer_fail(error, number, "exit takes one code from 0 to 255");
            }
            step.kind = MF_PEER_STEP_EXIT;
            step.exit_code = int(value);
        } else {
            return mf_peer_fail(error, number, "unknown step " + verb);
        }
        steps.push_back(step);
    }
    script->steps = std::move(steps);
    return true;
}
