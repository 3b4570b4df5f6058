#include "client_core/media/client_core_media_status_reports.h"

#include "client_core/media/client_core_media.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_timer/zv_timer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace ClientCore {
namespace Media {

namespace {

// ---------------------------------------------------------------------------------------------
// Reading values within their line

bool keyIs(const char* key, unsigned long keyLength, const char* name)
{
    return strlen(name) == keyLength && memcmp(key, name, keyLength) == 0;
}

int digitValue(char c, unsigned base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d >= 0 && unsigned(d) < base ? d : -1;
}

// Reads the leading digits of text[0 .. length); false without a digit or when the number
// does not fit in `max`. *used receives the number of characters read.
bool readNumber(const char* text, unsigned long length, unsigned base, uint64_t max, uint64_t* out,
                unsigned long* used = nullptr)
{
    uint64_t value = 0;
    unsigned long i = 0;
    for (; i < length; ++i) {
        int d = digitValue(text[i], base);
        if (d < 0)
            break;
        if (value > (max - unsigned(d)) / base)
            return false;
        value = value * base + unsigned(d);
    }
    if (i == 0)
        return false;
    *out = value;
    if (used)
        *used = i;
    return true;
}

// "12.34" as 1234 (at most two fraction digits are kept).
bool readFixed2(const char* text, unsigned long length, uint32_t* out)
{
    uint64_t whole = 0;
    unsigned long used = 0;
    if (!readNumber(text, length, 10, UINT32_MAX / 100, &whole, &used))
        return false;
    uint32_t fraction = 0;
    if (used < length && text[used] == '.') {
        unsigned digits = 0;
        for (unsigned long i = used + 1; i < length && digits < 2; ++i, ++digits) {
            int d = digitValue(text[i], 10);
            if (d < 0)
                break;
            fraction = fraction * 10 + unsigned(d);
        }
        for (; digits < 2; ++digits)
            fraction *= 10;
    }
    if (whole * 100 + fraction > UINT32_MAX)
        return false;
    *out = uint32_t(whole * 100 + fraction);
    return true;
}

bool readDouble(const char* text, unsigned long length, double* out)
{
    char copy[64];
    if (length == 0 || length >= sizeof copy)
        return false;
    memcpy(copy, text, length);
    copy[length] = 0;
    char* end = nullptr;
    double value = strtod(copy, &end);
    if (end == copy)
        return false;
    *out = value;
    return true;
}

void copyText(char* out, const char* text, unsigned long length)
{
    if (length > STATUS_TEXT_LENGTH - 1)
        length = STATUS_TEXT_LENGTH - 1;
    memcpy(out, text, length);
    out[length] = 0;
}

// ---------------------------------------------------------------------------------------------
// Table-driven reports: one row per key

enum FIELD_KIND {
    FIELD_KIND_HEX32,
    FIELD_KIND_HEX64,
    FIELD_KIND_VALUE8,
    FIELD_KIND_VALUE16,
    FIELD_KIND_VALUE32,
    FIELD_KIND_COUNT32, // adds to what the state holds
    FIELD_KIND_COUNT64,
    FIELD_KIND_FIXED2,
    FIELD_KIND_TEXT,
};

struct ReportKey
{
    const char* m_key;
    FIELD_KIND m_kind;
    size_t m_offset; // into ObjectState
};

#define DEC(key, kind, member)                                                                     \
    {                                                                                              \
        key, FIELD_KIND_##kind, offsetof(ObjectState, m_decoder.member)                            \
    }
const ReportKey k_decoderKeys[] = {
    DEC("Ssrc", HEX32, m_ssrc),
    DEC("SrtpROC", VALUE32, m_srtpRoc),
    DEC("HighestSeq", VALUE32, m_highestSeq),
    DEC("PayloadType", VALUE8, m_payloadType),
    DEC("ReportPeriod", COUNT32, m_reportPeriod),
    DEC("PacketsReceived", COUNT32, m_packetsReceived),
    DEC("PacketsDropped", COUNT32, m_packetsDropped),
    DEC("PacketsDroppedPreRtx", COUNT32, m_packetsDroppedPreRtx),
    DEC("OctetsReceived", COUNT64, m_octetsReceived),
    DEC("FECPacketsReceived", COUNT32, m_fecPacketsReceived),
    DEC("PacketsFECRecovered", COUNT32, m_packetsFecRecovered),
    DEC("PacketsDroppedDecryptionFailed", VALUE32, m_packetsDroppedDecryptionFailed),
    DEC("LargestPacketReceived", VALUE32, m_largestPacketReceived),
    DEC("FramesDecoded", COUNT32, m_framesDecoded),
    DEC("UniqueFrames", COUNT32, m_uniqueFrames),
    DEC("RequestFir", COUNT32, m_requestFir),
    DEC("GainedSync", COUNT32, m_gainedSync),
    DEC("LostSync", COUNT32, m_lostSync),
    DEC("IntraFrames", COUNT32, m_intraFrames),
    DEC("RepairFrames", COUNT32, m_repairFrames),
    DEC("DiscardableFrames", COUNT32, m_discardableFrames),
    DEC("LTRFrames", COUNT32, m_ltrFrames),
    DEC("DecodedWidth", VALUE32, m_decodedWidth),
    DEC("DecodedHeight", VALUE32, m_decodedHeight),
    DEC("DecodedOptimisedWidth", VALUE32, m_decodedOptimisedWidth),
    DEC("DecodedOptimisedHeight", VALUE32, m_decodedOptimisedHeight),
    DEC("NetworkJitter", VALUE32, m_networkJitter),
    DEC("RtpTimestampFrequency", VALUE32, m_rtpTimestampFrequency),
    DEC("GapDuration", VALUE32, m_gapDuration),
    DEC("BurstDuration", VALUE32, m_burstDuration),
    DEC("GapDensity", FIXED2, m_gapDensity),
    DEC("BurstDensity", FIXED2, m_burstDensity),
    DEC("DecoderPassthroughConsumers", VALUE16, m_passthroughConsumers),
    DEC("DecoderPassthroughExactConsumers", VALUE16, m_passthroughExactConsumers),
    DEC("DecodedOriginalBitrate", VALUE32, m_decodedOriginalBitrate),
    DEC("ZvMediaControlFeatures", TEXT, m_mediaControlFeatures),
};
#undef DEC

#define ENC(key, kind, member)                                                                     \
    {                                                                                              \
        key, FIELD_KIND_##kind, offsetof(ObjectState, m_encoder.member)                            \
    }
const ReportKey k_encoderKeys[] = {
    ENC("Ssrc", HEX32, m_ssrc),
    ENC("LipSyncRTP", HEX32, m_lipSyncRtp),
    ENC("LipSyncNTP", HEX64, m_lipSyncNtp),
    ENC("OctetsSent", COUNT64, m_octetsSent),
    ENC("FramesSent", COUNT32, m_framesSent),
    ENC("PacketsSent", COUNT32, m_packetsSent),
    ENC("ReportPeriod", COUNT32, m_reportPeriod),
    ENC("RtxPackets", VALUE32, m_rtxPackets),
    ENC("RtxBuffered", VALUE32, m_rtxBuffered),
    ENC("RtxFailed", VALUE32, m_rtxFailed),
    ENC("RtxAcksRx", VALUE32, m_rtxAcksRx),
    ENC("RtxRtt", VALUE32, m_rtxRtt),
    ENC("EncoderConsumers", VALUE16, m_encoderConsumers),
    ENC("EncoderConsumerWidth", VALUE16, m_encoderConsumerWidth),
    ENC("EncoderConsumerHeight", VALUE16, m_encoderConsumerHeight),
    ENC("EncoderConsumerPeriod", VALUE16, m_encoderConsumerPeriod),
    ENC("TxPacingDelay", VALUE32, m_txPacingDelay),
    ENC("TxPacingTunedRate", VALUE32, m_txPacingTunedRate),
    ENC("ZvMediaControlFeatures", TEXT, m_mediaControlFeatures),
};
#undef ENC

#define PANE(key, member)                                                                          \
    {                                                                                              \
        key, FIELD_KIND_VALUE32, offsetof(ObjectState, m_composePane.member)                       \
    }
const ReportKey k_composePaneKeys[] = {
    PANE("ComposeSurfaceWidth", m_composeSurfaceWidth),
    PANE("ComposeSurfaceHeight", m_composeSurfaceHeight),
    PANE("PaneSurfaceX", m_paneSurfaceX),
    PANE("PaneSurfaceY", m_paneSurfaceY),
    PANE("PaneSurfaceWidth", m_paneSurfaceWidth),
    PANE("PaneSurfaceHeight", m_paneSurfaceHeight),
    PANE("PaneSourceWidth", m_paneSourceWidth),
    PANE("PaneSourceHeight", m_paneSourceHeight),
};
#undef PANE

template <typename T> void addTo(void* field, uint64_t value)
{
    T current;
    memcpy(&current, field, sizeof current);
    current = T(current + value);
    memcpy(field, &current, sizeof current);
}

template <typename T> void store(void* field, uint64_t value)
{
    T v = T(value);
    memcpy(field, &v, sizeof v);
}

bool applyKey(ObjectState* state, const ReportKey& row, const char* value,
              unsigned long valueLength)
{
    void* field = reinterpret_cast<char*>(state) + row.m_offset;
    uint64_t number = 0;
    switch (row.m_kind) {
    case FIELD_KIND_HEX32:
        if (!readNumber(value, valueLength, 16, UINT32_MAX, &number))
            return false;
        store<uint32_t>(field, number);
        return true;
    case FIELD_KIND_HEX64:
        if (!readNumber(value, valueLength, 16, UINT64_MAX, &number))
            return false;
        store<uint64_t>(field, number);
        return true;
    case FIELD_KIND_VALUE8:
        if (!readNumber(value, valueLength, 10, UINT8_MAX, &number))
            return false;
        store<uint8_t>(field, number);
        return true;
    case FIELD_KIND_VALUE16:
        if (!readNumber(value, valueLength, 10, UINT16_MAX, &number))
            return false;
        store<uint16_t>(field, number);
        return true;
    case FIELD_KIND_VALUE32:
        if (!readNumber(value, valueLength, 10, UINT32_MAX, &number))
            return false;
        store<uint32_t>(field, number);
        return true;
    case FIELD_KIND_COUNT32:
        if (!readNumber(value, valueLength, 10, UINT32_MAX, &number))
            return false;
        addTo<uint32_t>(field, number);
        return true;
    case FIELD_KIND_COUNT64:
        if (!readNumber(value, valueLength, 10, UINT64_MAX, &number))
            return false;
        addTo<uint64_t>(field, number);
        return true;
    case FIELD_KIND_FIXED2: {
        uint32_t fixed = 0;
        if (!readFixed2(value, valueLength, &fixed))
            return false;
        store<uint32_t>(field, fixed);
        return true;
    }
    case FIELD_KIND_TEXT:
        copyText(static_cast<char*>(field), value, valueLength);
        return true;
    }
    return true;
}

class TableParser : public StatusReportParser
{
public:
    template <size_t N> explicit TableParser(const ReportKey (&keys)[N]) : m_keys(keys), m_count(N)
    {
    }
    bool handleLine(ObjectState* state, const char* key, unsigned long keyLength, const char* value,
                    unsigned long valueLength) const override
    {
        for (size_t i = 0; i < m_count; ++i)
            if (keyIs(key, keyLength, m_keys[i].m_key))
                return applyKey(state, m_keys[i], value, valueLength);
        return true; // unknown keys are accepted
    }

private:
    const ReportKey* m_keys;
    size_t m_count;
};

class DecoderReportParser : public TableParser
{
public:
    DecoderReportParser() : TableParser(k_decoderKeys) {}
};

class EncoderReportParser : public TableParser
{
public:
    EncoderReportParser() : TableParser(k_encoderKeys) {}
};

class ComposePaneReportParser : public TableParser
{
public:
    ComposePaneReportParser() : TableParser(k_composePaneKeys) {}
};

class FirParser : public StatusReportParser
{
public:
    bool handleLine(ObjectState* state, const char* key, unsigned long keyLength, const char* value,
                    unsigned long valueLength) const override
    {
        state->m_fir.m_plea = true;
        uint64_t number = 0;
        if (keyIs(key, keyLength, "PayloadType")) {
            if (!readNumber(value, valueLength, 10, UINT8_MAX, &number))
                return false;
            state->m_fir.m_payloadType = uint8_t(number);
        } else if (keyIs(key, keyLength, "Ssrc")) {
            if (!readNumber(value, valueLength, 16, UINT32_MAX, &number))
                return false;
            state->m_fir.m_ssrc = uint32_t(number);
        }
        return true;
    }
};

// "i/n": device i of n. i = 0 is the first of an enumeration; n = 0 or i = n - 1 the last.
bool readDeviceLine(const char* value, unsigned long valueLength, bool* first, bool* last)
{
    uint64_t index = 0, count = 0;
    unsigned long used = 0;
    if (!readNumber(value, valueLength, 10, UINT32_MAX, &index, &used))
        return false;
    if (used >= valueLength || value[used] != '/')
        return false;
    if (!readNumber(value + used + 1, valueLength - used - 1, 10, UINT32_MAX, &count))
        return false;
    if (index == 0)
        *first = true;
    if (count == 0 || index == count - 1)
        *last = true;
    return true;
}

class CameraDeviceEnumerationParser : public StatusReportParser
{
public:
    bool handleLine(ObjectState* state, const char* key, unsigned long keyLength, const char* value,
                    unsigned long valueLength) const override
    {
        CameraEnumeration& e = state->m_cameras;
        if (keyIs(key, keyLength, "Device"))
            return readDeviceLine(value, valueLength, &e.m_firstSeen, &e.m_lastSeen);
        if (keyIs(key, keyLength, "Name")) {
            if (e.m_count >= MAX_STATUS_CAMERAS) {
                e.m_overflow = true;
                return true;
            }
            StatusCamera& camera = e.m_cameras[e.m_count++];
            memset(&camera, 0, sizeof camera);
            copyText(camera.m_name, value, valueLength);
            return true;
        }
        if (e.m_overflow || e.m_count == 0)
            return true;
        StatusCamera& camera = e.m_cameras[e.m_count - 1];
        if (keyIs(key, keyLength, "FriendlyName")) {
            copyText(camera.m_friendlyName, value, valueLength);
            return true;
        }
        if (keyIs(key, keyLength, "Resolution"))
            return readResolution(&camera, value, valueLength);
        return true;
    }

private:
    // "width,height,rate," with the rate in decimal, one fractional digit kept.
    static bool readResolution(StatusCamera* camera, const char* value, unsigned long length)
    {
        uint64_t width = 0, height = 0, rate = 0;
        unsigned long used = 0, at = 0;
        if (!readNumber(value, length, 10, UINT32_MAX, &width, &used))
            return false;
        at = used;
        if (at >= length || value[at++] != ',')
            return false;
        if (!readNumber(value + at, length - at, 10, UINT32_MAX, &height, &used))
            return false;
        at += used;
        if (at >= length || value[at++] != ',')
            return false;
        if (!readNumber(value + at, length - at, 10, UINT32_MAX / 10, &rate, &used))
            return false;
        at += used;
        uint64_t rate10 = rate * 10;
        if (at < length && value[at] == '.' && at + 1 < length) {
            int d = digitValue(value[at + 1], 10);
            if (d >= 0)
                rate10 += unsigned(d);
        }
        if (rate10 > UINT32_MAX)
            return false;
        if (camera->m_resolutionCount >= MAX_CAMERA_RESOLUTIONS) {
            zv_printf("Too many resolutions from camera\n");
            return true;
        }
        CameraResolution& r = camera->m_resolutions[camera->m_resolutionCount++];
        r.m_width = uint32_t(width);
        r.m_height = uint32_t(height);
        r.m_frameRate10 = uint32_t(rate10);
        return true;
    }
};

class AudioIoReportParser : public StatusReportParser
{
public:
    bool handleLine(ObjectState* state, const char* key, unsigned long keyLength, const char* value,
                    unsigned long valueLength) const override
    {
        if (keyIs(key, keyLength, "MicVolume")) {
            uint64_t number = 0;
            if (!readNumber(value, valueLength, 10, UINT8_MAX, &number))
                return false;
            state->m_audioIo.m_micVolume = uint8_t(number);
        } else if (keyIs(key, keyLength, "MicMuted")) {
            state->m_audioIo.m_micMuted = valueLength > 0 && value[0] == '1';
        }
        return true;
    }
};

class AudioDeviceEnumerationParser : public StatusReportParser
{
public:
    bool handleLine(ObjectState* state, const char* key, unsigned long keyLength, const char* value,
                    unsigned long valueLength) const override
    {
        AudioDeviceEnumeration& e = state->m_audioDevices;
        if (keyIs(key, keyLength, "Device"))
            return readDeviceLine(value, valueLength, &e.m_firstSeen, &e.m_lastSeen);
        if (keyIs(key, keyLength, "Name")) {
            if (e.m_count >= MAX_STATUS_AUDIO_DEVICES) {
                e.m_overflow = true;
                return true;
            }
            StatusAudioDevice& device = e.m_devices[e.m_count++];
            memset(&device, 0, sizeof device);
            copyText(device.m_name, value, valueLength);
            return true;
        }
        if (e.m_overflow || e.m_count == 0)
            return true;
        StatusAudioDevice& device = e.m_devices[e.m_count - 1];
        if (keyIs(key, keyLength, "Guid")) {
            copyText(device.m_guid, value, valueLength);
            return true;
        }
        if (keyIs(key, keyLength, "Playback"))
            return readDirection(value, valueLength, &device.m_playback, &device.m_playbackDefault);
        if (keyIs(key, keyLength, "Capture"))
            return readDirection(value, valueLength, &device.m_capture, &device.m_captureDefault);
        return true;
    }

private:
    // A value, "*" after it marking the default device; 0 clears the mark.
    static bool readDirection(const char* value, unsigned long length, uint32_t* out,
                              bool* isDefault)
    {
        uint64_t number = 0;
        unsigned long used = 0;
        if (!readNumber(value, length, 10, UINT32_MAX, &number, &used))
            return false;
        *out = uint32_t(number);
        if (used < length && value[used] == '*')
            *isDefault = true;
        if (number == 0)
            *isDefault = false;
        return true;
    }
};

class MicrophoneLevelParser : public StatusReportParser
{
public:
    bool handleLine(ObjectState* state, const char* key, unsigned long keyLength, const char* value,
                    unsigned long valueLength) const override
    {
        MicrophoneLevel& m = state->m_microphoneLevel;
        if (keyIs(key, keyLength, "CurrLevel"))
            return readDouble(value, valueLength, &m.m_current);
        if (keyIs(key, keyLength, "PeakLevel"))
            return readDouble(value, valueLength, &m.m_peak);
        if (keyIs(key, keyLength, "FloorLevel"))
            return readDouble(value, valueLength, &m.m_floor);
        return true;
    }
};

// Which level of MediaDiagnostics a diagnostic code raises; -1 for codes that raise none.
int diagnosticsLevelIndex(uint64_t code)
{
    struct Row
    {
        uint8_t m_code;
        uint8_t m_index;
    };
    static const Row k_rows[] = {
        {30, 0}, {31, 1},  {32, 2},  {34, 3},  {35, 3},  {36, 3},  {33, 4},
        {70, 6}, {4, 7},   {11, 10}, {12, 11}, {13, 12}, {16, 13}, {17, 13},
        {2, 14}, {10, 14}, {20, 15}, {21, 16}, {22, 17}, {23, 18}, {24, 18},
        {3, 19}, {40, 20}, {50, 21}, {51, 23}, {52, 24}, {53, 25}, {54, 25},
    };
    for (const Row& row : k_rows)
        if (row.m_code == code)
            return row.m_index;
    return -1;
}

class MediaDiagnosticsReportParser : public StatusReportParser
{
public:
    bool handleLine(ObjectState* state, const char* key, unsigned long keyLength, const char* value,
                    unsigned long valueLength) const override
    {
        if (keyIs(key, keyLength, "no") && valueLength == 8 && memcmp(value, "messages", 8) == 0)
            return true;
        uint64_t object = 0;
        if (!readNumber(key, keyLength, 16, UINT64_MAX, &object))
            return false;
        // "unused code level " and an optional fourth number ended by a space.
        uint64_t numbers[4] = {0, 0, 0, 0};
        unsigned long at = 0;
        for (int i = 0; i < 3; ++i) {
            unsigned long used = 0;
            if (!readNumber(value + at, valueLength - at, 10, UINT32_MAX, &numbers[i], &used))
                return false;
            at += used;
            if (at >= valueLength || value[at] != ' ')
                return false;
            ++at;
        }
        bool haveFourth = false;
        {
            unsigned long used = 0;
            uint64_t fourth = 0;
            if (readNumber(value + at, valueLength - at, 10, UINT32_MAX, &fourth, &used) &&
                at + used < valueLength && value[at + used] == ' ') {
                numbers[3] = fourth;
                haveFourth = true;
            }
        }
        uint64_t code = numbers[1];
        if (code == 50 && haveFourth && numbers[3] == 100)
            return true;
        int index = diagnosticsLevelIndex(code);
        if (index >= 0) {
            uint32_t& level = state->m_diagnostics.m_diagnostics.m_levels[index];
            if (numbers[2] > level)
                level = uint32_t(numbers[2]);
        }
        return true;
    }
};

// Never destroyed: the framework's threads may still report while the process exits.
const FirParser& s_firParser = *new FirParser;
const DecoderReportParser& s_decoderParser = *new DecoderReportParser;
const EncoderReportParser& s_encoderParser = *new EncoderReportParser;
const ComposePaneReportParser& s_composePaneParser = *new ComposePaneReportParser;
const CameraDeviceEnumerationParser& s_cameraParser = *new CameraDeviceEnumerationParser;
const AudioIoReportParser& s_audioIoParser = *new AudioIoReportParser;
const AudioDeviceEnumerationParser& s_audioDeviceParser = *new AudioDeviceEnumerationParser;
const MicrophoneLevelParser& s_microphoneLevelParser = *new MicrophoneLevelParser;
const MediaDiagnosticsReportParser& s_diagnosticsParser = *new MediaDiagnosticsReportParser;

// Runs the parser over the lines of `text` (each ended by a line feed; a last line without
// one is not read).
void parseLines(const StatusReportParser* parser, ObjectState* state, const char* text)
{
    const char* line = text;
    for (;;) {
        const char* end = strchr(line, '\n');
        if (end == nullptr)
            return;
        const char* space = static_cast<const char*>(memchr(line, ' ', size_t(end - line)));
        const char* key = line;
        unsigned long keyLength = space ? space - line : end - line;
        const char* value = space ? space + 1 : end;
        unsigned long valueLength = end - value;
        if (!parser->handleLine(state, key, keyLength, value, valueLength))
            zv_printf("Status report parse error reading '%s'\n", line);
        line = end + 1;
    }
}

bool startsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The text after the report's name and one further character ("" when there is none).
const char* afterName(const char* text, const char* name)
{
    size_t n = strlen(name);
    return text[n] == 0 ? text + n : text + n + 1;
}

enum REPORT_ACTION {
    REPORT_ACTION_NONE,
    REPORT_ACTION_PARSED, // a plea or report was read: wake the status thread
    REPORT_ACTION_DEBUG,
};

struct ReportKind
{
    const char* m_name;
    const StatusReportParser* m_parser;
};

// Longer names first where one begins another ("AudioIODeviceEnumeration", "AudioIOReport").
const ReportKind k_reportKinds[] = {
    {"DecoderReport", &s_decoderParser},
    {"EncoderReport", &s_encoderParser},
    {"ComposePaneLocationReport", &s_composePaneParser},
    {"CameraDeviceEnumeration", &s_cameraParser},
    {"AudioIOReport", &s_audioIoParser},
    {"AudioIODeviceEnumeration", &s_audioDeviceParser},
    {"MicrophoneLevel", &s_microphoneLevelParser},
    {"MediaDiagnostics", &s_diagnosticsParser},
};

// Parses a plea or report into `state`; the media debug and diagnostics texts are handed on
// when `keepTexts`.
REPORT_ACTION parseInto(ObjectState* state, mf_status_t kind, const char* text, bool keepTexts)
{
    if (kind == MF_STATUS_PLEA) {
        if (!startsWith(text, "Fir"))
            return REPORT_ACTION_NONE;
        parseLines(&s_firParser, state, afterName(text, "Fir"));
        return REPORT_ACTION_PARSED;
    }
    if (kind != MF_STATUS_REPORT)
        return REPORT_ACTION_NONE;
    if (startsWith(text, "MediaDebug")) {
        if (keepTexts)
            handleMediaDebug(afterName(text, "MediaDebug"));
        return REPORT_ACTION_DEBUG;
    }
    for (const ReportKind& report : k_reportKinds) {
        if (!startsWith(text, report.m_name))
            continue;
        const char* rest = afterName(text, report.m_name);
        parseLines(report.m_parser, state, rest);
        if (report.m_parser == &s_decoderParser)
            state->m_decoder.m_seen = true;
        else if (report.m_parser == &s_encoderParser)
            // 0 means "no report": a report in the clock's first millisecond counts as 1.
            state->m_encoder.m_reportTime = std::max<uint64_t>(zv_timer_now(), 1);
        else if (report.m_parser == &s_composePaneParser)
            state->m_composePane.m_seen = true;
        else if (report.m_parser == &s_audioIoParser)
            state->m_audioIo.m_seen = true;
        else if (report.m_parser == &s_microphoneLevelParser)
            state->m_microphoneLevel.m_seen = true;
        else if (report.m_parser == &s_diagnosticsParser) {
            state->m_diagnostics.m_seen = true;
            if (keepTexts)
                handleMediaDiagnostics(rest);
        }
        return REPORT_ACTION_PARSED;
    }
    return REPORT_ACTION_NONE;
}

// ---------------------------------------------------------------------------------------------
// Pending states, registries and the status thread

typedef std::map<uint64_t, MediaStatusReceiver*> Registry;

enum REGISTRY {
    REGISTRY_TX_AUDIO,
    REGISTRY_RX_AUDIO,
    REGISTRY_TX_VIDEO,
    REGISTRY_RX_VIDEO,
    REGISTRY_TX_WHITEBOARD,
    REGISTRY_RX_WHITEBOARD,
    REGISTRY_COUNT,
};

struct StatusState
{
    std::mutex m_lock;
    std::map<uint64_t, ObjectState> m_pending;
    bool m_deliveryPending = false;
    bool m_shuttingDown = false;
    Registry m_registries[REGISTRY_COUNT];
    ZvNativeSemaphoreImplementation* m_semaphore = nullptr;
    MediaEventHandler* m_eventHandler = nullptr; // under mediaMutex
};

StatusState& status()
{
    static StatusState* s = new StatusState; // outlives every thread
    return *s;
}

void addObject(REGISTRY which, uint64_t object, MediaStatusReceiver* session)
{
    std::lock_guard<std::mutex> hold(status().m_lock);
    status().m_registries[which][object] = session;
}

void removeObject(REGISTRY which, uint64_t object)
{
    std::lock_guard<std::mutex> hold(status().m_lock);
    status().m_registries[which].erase(object);
}

MediaStatusReceiver* findOwner(uint64_t object)
{
    std::lock_guard<std::mutex> hold(status().m_lock);
    for (const Registry& registry : status().m_registries) {
        auto it = registry.find(object);
        if (it != registry.end())
            return it->second;
    }
    return nullptr;
}

struct SourceRoutes
{
    std::atomic<SourceTest> m_audioTest{nullptr};
    std::atomic<SourceStatusHandler> m_audioHandler{nullptr};
    std::atomic<void (*)(bool)> m_echo{nullptr};
    std::atomic<SourceTest> m_videoTest{nullptr};
    std::atomic<SourceStatusHandler> m_videoHandler{nullptr};
};

SourceRoutes& routes()
{
    static SourceRoutes* r = new SourceRoutes; // outlives every thread
    return *r;
}

void handleGlobalStatus(const ObjectState* state)
{
    if (!state->m_diagnostics.m_seen)
        return;
    if (status().m_eventHandler)
        status().m_eventHandler->diagnostics(&state->m_diagnostics.m_diagnostics);
    if (void (*echo)(bool) = routes().m_echo)
        echo(state->m_diagnostics.m_diagnostics.m_levels[8] != 0);
}

// The device sources' reports go to them without mediaMutex; true when it was one.
bool deliverToSource(uint64_t object, const ObjectState* state)
{
    SourceRoutes& r = routes();
    SourceTest audio = r.m_audioTest;
    if (audio && audio(object)) {
        r.m_audioHandler.load()(object, state);
        return true;
    }
    SourceTest video = r.m_videoTest;
    if (video && video(object)) {
        r.m_videoHandler.load()(object, state);
        return true;
    }
    return false;
}

void deliver(uint64_t object, const ObjectState* state)
{
    if (object != 0 && deliverToSource(object, state))
        return;
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    if (object == 0) {
        handleGlobalStatus(state);
    } else if (MediaStatusReceiver* owner = findOwner(object)) {
        owner->handleStatus(object, state);
    }
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
}

} // namespace

void statusInit()
{
    if (status().m_semaphore == nullptr)
        status().m_semaphore = zv_native_semaphore_create(0);
}

void statusShutdown()
{
    {
        std::lock_guard<std::mutex> hold(status().m_lock);
        status().m_shuttingDown = true;
    }
    if (status().m_semaphore)
        zv_native_semaphore_post(status().m_semaphore);
}

void statusThreadFn(void*)
{
    StatusState& s = status();
    for (;;) {
        zv_native_semaphore_wait(s.m_semaphore);
        std::unique_lock<std::mutex> hold(s.m_lock);
        if (s.m_shuttingDown)
            return;
        while (!s.m_pending.empty()) {
            auto first = s.m_pending.begin();
            uint64_t object = first->first;
            // Large: kept off the thread's stack.
            std::unique_ptr<ObjectState> state(new ObjectState(first->second));
            s.m_pending.erase(first);
            hold.unlock();
            deliver(object, state.get());
            hold.lock();
        }
        s.m_deliveryPending = false;
    }
}

void mfStatusCallback(uint64_t instance, uint64_t object, mf_status_t kind, const char* text)
{
    if (text == nullptr)
        return;
    StatusState& s = status();
    std::lock_guard<std::mutex> hold(s.m_lock);
    if (s.m_shuttingDown)
        return;
    if (kind == MF_STATUS_REGISTER) {
        if (object == 0 && startsWith(text, "Register"))
            instanceRegistered(instance);
        return;
    }
    if (kind == MF_STATUS_ERROR || kind == MF_STATUS_TRACE) {
        handleMediaTrace(object, text);
        return;
    }
    if (kind != MF_STATUS_PLEA && kind != MF_STATUS_REPORT)
        return;
    auto it = s.m_pending.find(object);
    std::unique_ptr<ObjectState> state(it != s.m_pending.end() ? new ObjectState(it->second)
                                                               : new ObjectState());
    REPORT_ACTION action = parseInto(state.get(), kind, text, true);
    if (action != REPORT_ACTION_PARSED)
        return;
    s.m_pending[object] = *state;
    if (!s.m_deliveryPending && s.m_semaphore) {
        zv_native_semaphore_post(s.m_semaphore);
        s.m_deliveryPending = true;
    }
}

bool parseStatusReport(ObjectState* state, mf_status_t kind, const char* text)
{
    return parseInto(state, kind, text, false) == REPORT_ACTION_PARSED;
}

void addTxAudioObject(uint64_t object, MediaStatusReceiver* session)
{
    addObject(REGISTRY_TX_AUDIO, object, session);
}
void addRxAudioObject(uint64_t object, MediaStatusReceiver* session)
{
    addObject(REGISTRY_RX_AUDIO, object, session);
}
void addTxVideoObject(uint64_t object, MediaStatusReceiver* session)
{
    addObject(REGISTRY_TX_VIDEO, object, session);
}
void addRxVideoObject(uint64_t object, MediaStatusReceiver* session)
{
    addObject(REGISTRY_RX_VIDEO, object, session);
}
void addTxWhiteboardObject(uint64_t object, MediaStatusReceiver* session)
{
    addObject(REGISTRY_TX_WHITEBOARD, object, session);
}
void addRxWhiteboardObject(uint64_t object, MediaStatusReceiver* session)
{
    addObject(REGISTRY_RX_WHITEBOARD, object, session);
}
void removeTxAudioObject(uint64_t object)
{
    removeObject(REGISTRY_TX_AUDIO, object);
}
void removeRxAudioObject(uint64_t object)
{
    removeObject(REGISTRY_RX_AUDIO, object);
}
void removeTxVideoObject(uint64_t object)
{
    removeObject(REGISTRY_TX_VIDEO, object);
}
void removeRxVideoObject(uint64_t object)
{
    removeObject(REGISTRY_RX_VIDEO, object);
}
void removeTxWhiteboardObject(uint64_t object)
{
    removeObject(REGISTRY_TX_WHITEBOARD, object);
}
void removeRxWhiteboardObject(uint64_t object)
{
    removeObject(REGISTRY_RX_WHITEBOARD, object);
}

void setAudioSourceRoute(SourceTest test, SourceStatusHandler handler, void (*echo)(bool))
{
    routes().m_audioHandler = handler;
    routes().m_echo = echo;
    routes().m_audioTest = test;
}

void setVideoSourceRoute(SourceTest test, SourceStatusHandler handler)
{
    routes().m_videoHandler = handler;
    routes().m_videoTest = test;
}

void setEventHandler(MediaEventHandler* handler)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    status().m_eventHandler = handler;
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
}

} // namespace Media
} // namespace ClientCore
