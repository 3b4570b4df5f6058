#include "common/logging/log_repeats.h"

#include "common/text_utils/zv_printf.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A hash of the text with each number (decimal, or hexadecimal after "0x") as one mark, so that
// lines that differ only in their numbers share it. Never 0, which marks an unused kind.
uint64_t kindKey(const char* line)
{
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](char c) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    };
    for (const char* p = line; *p != '\0';) {
        if (!isDigit(*p)) {
            mix(*p++);
            continue;
        }
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isHexDigit(p[2])) {
            for (p += 2; isHexDigit(*p); p++) {
            }
        } else {
            while (isDigit(*p))
                p++;
        }
        mix('#');
    }
    return hash != 0 ? hash : 1;
}

// The line without its line end, cut to fit.
void keepText(char* to, const char* line)
{
    unsigned n = 0;
    while (line[n] != '\0' && line[n] != '\n' && n + 1 < ZV_LOG_REPEATS_TEXT) {
        to[n] = line[n];
        n++;
    }
    to[n] = '\0';
}

void countLine(ZvLogRepeatsOutput* out, ZvLogRepeatKind* kind, uint64_t nowMs)
{
    const unsigned seconds = static_cast<unsigned>((nowMs - kind->since + 500) / 1000);
    zv_sprintf(out->counts[out->countLines++], ZV_LOG_REPEATS_COUNT_LINE,
               "message repeated %u times in %u s, the last: [%s]\n", kind->repeats, seconds,
               kind->last);
    kind->repeats = 0;
    kind->since = nowMs;
}

} // namespace

void zv_log_repeats_take(ZvLogRepeats* repeats, const char* line, uint64_t nowMs,
                         ZvLogRepeatsOutput* out)
{
    out->printLine = false;
    out->countLines = 0;
    const uint64_t key = kindKey(line);
    ZvLogRepeatKind* kind = nullptr;
    for (ZvLogRepeatKind& k : repeats->kinds) {
        if (k.key == key)
            kind = &k;
    }
    // One other kind whose repeats have waited out their time: its count goes out now rather
    // than with its next line, which may never come.
    for (ZvLogRepeatKind& k : repeats->kinds) {
        if (&k != kind && k.key != 0 && k.repeats > 0 &&
            nowMs - k.since >= ZV_LOG_REPEATS_WINDOW_MS) {
            countLine(out, &k, nowMs);
            break;
        }
    }
    if (kind == nullptr) {
        // A new kind, in place of an unused one or of the one seen least recently.
        kind = &repeats->kinds[0];
        for (ZvLogRepeatKind& k : repeats->kinds) {
            if (k.key == 0 || (kind->key != 0 && k.seen < kind->seen))
                kind = &k;
        }
        if (kind->key != 0 && kind->repeats > 0)
            countLine(out, kind, nowMs);
        kind->key = key;
        kind->since = nowMs;
        kind->seen = nowMs;
        kind->repeats = 0;
        out->printLine = true;
        return;
    }
    kind->seen = nowMs;
    if (nowMs - kind->since < ZV_LOG_REPEATS_WINDOW_MS) {
        kind->repeats++;
        keepText(kind->last, line);
        return;
    }
    if (kind->repeats == 0) {
        kind->since = nowMs;
        out->printLine = true;
        return;
    }
    // The time is up: this line closes the count.
    kind->repeats++;
    keepText(kind->last, line);
    countLine(out, kind, nowMs);
}
