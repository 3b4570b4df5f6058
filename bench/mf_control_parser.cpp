// The framework's table-driven control-message parser against a hand-written strtok_r /
// strtoull parser of the same ten-parameter "configure" message, one million messages each.
// Both copy the text first (both parse in place); the ratio of their times is the result.
#include "media/media_framework/mf_control.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int kMessages = 1000000;
const char kText[] = "configure\nwidth 1280\nheight 720\nbit_rate 1500000\npayload_type 96\n"
                     "ssrc 1a2b3c4d\nhandle 81985529216486895\noffset -40\nquality 90\n"
                     "mode high\nfast";

struct ConfigureRecord
{
    uint64_t handle;
    uint32_t width;
    uint32_t height;
    uint32_t bit_rate;
    uint32_t ssrc;
    int32_t offset;
    uint16_t payload_type;
    uint8_t quality;
    uint8_t mode;
    uint8_t fast;
    uint8_t width_present;
};

const char* const kModes[] = {"low", "mid", "high"};
const mf_param_desc_t kParams[] = {
    mf_param("width", MF_FORM_U32, offsetof(ConfigureRecord, width),
             offsetof(ConfigureRecord, width_present)),
    mf_param("height", MF_FORM_U32, offsetof(ConfigureRecord, height)),
    mf_param("bit_rate", MF_FORM_U32, offsetof(ConfigureRecord, bit_rate)),
    mf_param("payload_type", MF_FORM_U16, offsetof(ConfigureRecord, payload_type)),
    mf_param("ssrc", MF_FORM_X32, offsetof(ConfigureRecord, ssrc)),
    mf_param("handle", MF_FORM_U64, offsetof(ConfigureRecord, handle)),
    mf_param("offset", MF_FORM_S32, offsetof(ConfigureRecord, offset)),
    mf_param("quality", MF_FORM_U8, offsetof(ConfigureRecord, quality)),
    mf_param_words("mode", kModes, 3, offsetof(ConfigureRecord, mode)),
    mf_param("fast", MF_FORM_FLAG, offsetof(ConfigureRecord, fast)),
};
const mf_message_desc_t kMessagesTable[] = {
    {"create", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"configure", MF_FIRST_LINE_NONE, 0, 0, kParams, 10},
};
const mf_receiver_desc_t kReceiver = {"bench", kMessagesTable, 2, sizeof(ConfigureRecord)};

unsigned hand_parse(ConfigureRecord* r, char* text)
{
    memset(r, 0, sizeof *r);
    char* lines = nullptr;
    char* line = strtok_r(text, "\n", &lines);
    if (line == nullptr || strcmp(line, "configure") != 0) {
        return 0;
    }
    while ((line = strtok_r(nullptr, "\n", &lines)) != nullptr) {
        char* words = nullptr;
        char* name = strtok_r(line, " ", &words);
        char* value = strtok_r(nullptr, " ", &words);
        if (name == nullptr) {
            continue;
        }
        if (strcmp(name, "fast") == 0) {
            r->fast = 1;
            continue;
        }
        if (value == nullptr) {
            continue;
        }
        if (strcmp(name, "width") == 0) {
            r->width = uint32_t(strtoull(value, nullptr, 10));
            r->width_present = 1;
        } else if (strcmp(name, "height") == 0) {
            r->height = uint32_t(strtoull(value, nullptr, 10));
        } else if (strcmp(name, "bit_rate") == 0) {
            r->bit_rate = uint32_t(strtoull(value, nullptr, 10));
        } else if (strcmp(name, "payload_type") == 0) {
            r->payload_type = uint16_t(strtoull(value, nullptr, 10));
        } else if (strcmp(name, "ssrc") == 0) {
            r->ssrc = uint32_t(strtoull(value, nullptr, 16));
        } else if (strcmp(name, "handle") == 0) {
            r->handle = strtoull(value, nullptr, 10);
        } else if (strcmp(name, "offset") == 0) {
            r->offset = int32_t(strtoll(value, nullptr, 10));
        } else if (strcmp(name, "quality") == 0) {
            r->quality = uint8_t(strtoull(value, nullptr, 10));
        } else if (strcmp(name, "mode") == 0) {
            r->mode = 4;
            for (uint8_t i = 0; i < 3; i++) {
                if (strcmp(value, kModes[i]) == 0) {
                    r->mode = uint8_t(i + 1);
                }
            }
        }
    }
    return 2;
}

unsigned table_parse(ConfigureRecord* r, char* text)
{
    return mf_parse_message(&kReceiver, nullptr, 0, r, text, unsigned(sizeof kText - 1), false);
}

template <unsigned (*Parse)(ConfigureRecord*, char*)> void BM_Parser(benchmark::State& state)
{
    char buffer[sizeof kText];
    ConfigureRecord record;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; i++) {
            memcpy(buffer, kText, sizeof kText);
            unsigned n = Parse(&record, buffer);
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(record);
        }
    }
    if (record.handle != 81985529216486895ull || record.ssrc != 0x1a2b3c4d || record.mode != 3 ||
        record.offset != -40 || !record.fast) {
        state.SkipWithError("parser result wrong");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMessages);
}

} // namespace

BENCHMARK_TEMPLATE(BM_Parser, table_parse)
    ->Name("TableParser")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_TEMPLATE(BM_Parser, hand_parse)
    ->Name("HandParser")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_MAIN();
