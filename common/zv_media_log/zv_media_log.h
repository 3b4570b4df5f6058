// The media log: the last 32 lines of each of ten media log channels, kept in memory and
// printed into the crash file when the process dies.
//
// 1. Media code logs with zv_media_logf(channel, level, format, ...) (house formatter). A line
//    is kept (at most 127 characters) when its channel is enabled at its level, and printed at
//    once unless printing was turned off with zv_media_log_set_printf(false, ...).
//    At first every channel logs INFO, WARNING and ERROR but not DEBUG;
//    zv_media_log_enable(channel, level) turns on the levels from DEBUG up to level.
// 2. The crash handler calls zv_media_log_dump(printer, user) once; nothing is logged after it.
// Any thread may log; writers are serialised by a spin lock, formatting happens outside it.
#pragma once

#include "common/text_utils/zv_format_check.h"
#include "common/zv_debugout/zv_debugout.h"

#include <cstdio>

#define ZV_MEDIA_LOG_MARKER 0x12562345u
#define ZV_MEDIA_NUM_LOGS 10

enum ZvMediaLogChannel {
    ZV_MEDIA_LOG_GENERAL,
    ZV_MEDIA_LOG_PIPE,
    ZV_MEDIA_LOG_H264,
    ZV_MEDIA_LOG_MF,
    ZV_MEDIA_LOG_VIDEO,
    ZV_MEDIA_LOG_GPU,
    ZV_MEDIA_LOG_AUDIO,
    ZV_MEDIA_LOG_RTP,
    ZV_MEDIA_LOG_CAMERA,
    ZV_MEDIA_LOG_RDP,
};

enum ZvMediaLogLevel {
    ZV_MEDIA_LOG_LEVEL_DEBUG,
    ZV_MEDIA_LOG_LEVEL_INFO,
    ZV_MEDIA_LOG_LEVEL_WARNING,
    ZV_MEDIA_LOG_LEVEL_ERROR,
};

// A channel outside 0 .. 9 ends the process; the level is clamped to 0 .. 3. The format is the
// house formatter's, checked at compile time.
void zv_media_logf(int channel, int level, const char* format, ...);
#define zv_media_logf(channel, level, ...)                                                         \
    (ZV_FORMAT_CHECK(__VA_ARGS__), zv_media_logf(channel, level, __VA_ARGS__))
// Channel -1 applies to every channel.
void zv_media_log_enable(int channel, int level);
// print: whether each kept line is also printed; file: where (null: standard output).
void zv_media_log_set_printf(bool print, FILE* file);
const char* zv_media_log_level_to_string(int level, bool shortForm);
const char* zv_media_log_log_to_string(int channel);
// Prints every channel's kept lines, oldest first, and stops further logging.
void zv_media_log_dump(ZvDebugoutPrinter printer, void* user);
