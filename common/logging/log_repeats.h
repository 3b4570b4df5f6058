// Keeps a log's repeated lines down, as syslog does: the first line of a kind goes out, lines of
// the same kind within the next 10 s are only counted, and the count goes out with the last of
// them once the 10 s have passed ("message repeated 199 times in 10 s, the last: [...]"), with
// the next line of that kind or with any later line of the log. Lines of one kind are the same
// text but for their numbers (attempt counters, times, addresses), which change from one repeat
// to the next; a line that differs in anything else is a kind of its own.
//
// How to use: a ZvLogRepeats per log, zero-initialised (ZvLogRepeats r = {};); for each line,
// under the log's own lock, zv_log_repeats_take(&r, line, nowMs, &out); then, outside the
// lock, print out.counts[0 .. out.countLines - 1] and, when out.printLine, the line itself.
// The log keeps ZV_LOG_REPEATS_KINDS kinds in mind; a new kind takes the place of the one seen
// least recently, whose count goes out first.
#pragma once

#include <cstdint>

static const unsigned ZV_LOG_REPEATS_KINDS = 16;
static const uint64_t ZV_LOG_REPEATS_WINDOW_MS = 10000;
// The last repeat's text kept for the count line (longer texts are cut).
static const unsigned ZV_LOG_REPEATS_TEXT = 200;
// A count line: the text above and its words.
static const unsigned ZV_LOG_REPEATS_COUNT_LINE = ZV_LOG_REPEATS_TEXT + 80;

struct ZvLogRepeatKind
{
    uint64_t key;   // hash of the text without its numbers; 0: unused
    uint64_t since; // when the kind's line or count last went out (ms)
    uint64_t seen;  // when a line of the kind came last (ms)
    unsigned repeats;
    char last[ZV_LOG_REPEATS_TEXT];
};

struct ZvLogRepeats
{
    ZvLogRepeatKind kinds[ZV_LOG_REPEATS_KINDS];
};

// What goes out for one line: count lines of earlier repeats (each ending in "\n"), then the
// line itself when printLine.
struct ZvLogRepeatsOutput
{
    bool printLine;
    unsigned countLines;
    char counts[2][ZV_LOG_REPEATS_COUNT_LINE];
};

void zv_log_repeats_take(ZvLogRepeats* repeats, const char* line, uint64_t nowMs,
                         ZvLogRepeatsOutput* out);
