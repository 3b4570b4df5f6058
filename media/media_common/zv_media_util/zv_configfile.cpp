#include "media/media_common/zv_media_util/zv_configfile.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_ntp/zv_ntp.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "platform/spin_lock/spin_lock.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

const unsigned DEBUG_PATH_SIZE = 512;
const unsigned COMPANY_NAME_SIZE = 128;
const unsigned CONFIG_PATH_SIZE = 512;
const unsigned TRACE_PREFIX_SIZE = 256;
const unsigned LINE_SIZE = 256;
const char* const DEFAULT_COMPANY_NAME = "Orvik";

struct DebugSettings
{
    PlatformSpinLock lock;
    char path[DEBUG_PATH_SIZE];
    char company[COMPANY_NAME_SIZE];
};

struct ConfigState
{
    char path[CONFIG_PATH_SIZE];
    char prefix[TRACE_PREFIX_SIZE];
};

zv_media_once g_settingsOnce;
DebugSettings g_settings;
zv_media_once g_configOnce;
ConfigState g_config;

DebugSettings* settings()
{
    zv_media_once_run(&g_settingsOnce, [] {
        platform_spin_lock_init(&g_settings.lock);
        g_settings.path[0] = 0;
        zv_text_append(g_settings.company, COMPANY_NAME_SIZE, "%s", DEFAULT_COMPANY_NAME);
    });
    return &g_settings;
}

void copySetting(char* field, unsigned size, const char* text)
{
    DebugSettings* s = settings();
    platform_spin_lock(&s->lock);
    zv_text_append(field, size, "%s", text ? text : "");
    platform_spin_unlock(&s->lock);
}

// Fixed at the first query, so later changes of the directory or company name do not move the
// file being read or the traces being written.
const ConfigState* configState()
{
    zv_media_once_run(&g_configOnce, [] {
        DebugSettings* s = settings();
        char directory[DEBUG_PATH_SIZE];
        char company[COMPANY_NAME_SIZE];
        platform_spin_lock(&s->lock);
        std::memcpy(directory, s->path, sizeof directory);
        std::memcpy(company, s->company, sizeof company);
        platform_spin_unlock(&s->lock);
        zv_sprintf(g_config.path, CONFIG_PATH_SIZE, "%s%sconfig.txt", directory, company);

        char time[64];
        if (zv_sprint_ntp_time(time, sizeof time, zv_ntp_time_now()) <= 0) {
            time[0] = 0;
        }
        // The time goes into file names: keep letters and digits only.
        for (char* c = time; *c; ++c) {
            if (!std::isalnum(static_cast<unsigned char>(*c))) {
                *c = '_';
            }
        }
        zv_sprintf(g_config.prefix, TRACE_PREFIX_SIZE, "%szv_trace_%s_", directory, time);
    });
    return &g_config;
}

// The value of the first line setting name, or false.
bool findParameter(const char* name, char* value, unsigned size)
{
    const ConfigState* state = configState();
    FILE* file = std::fopen(state->path, "rb");
    if (!file) {
        return false;
    }
    size_t nameLength = std::strlen(name);
    char line[LINE_SIZE];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') {
            continue;
        }
        const char* occurrence = std::strstr(line, name);
        const char* equals = occurrence ? std::strchr(occurrence + nameLength, '=') : nullptr;
        if (!equals) {
            continue;
        }
        const char* start = equals + 1;
        while (*start == ' ') {
            ++start;
        }
        size_t length = std::strcspn(start, "\r\n");
        if (length > size - 1) {
            length = size - 1;
        }
        std::memcpy(value, start, length);
        value[length] = 0;
        found = true;
    }
    std::fclose(file);
    return found;
}

struct BoolWord
{
    const char* word;
    bool value;
};

const BoolWord kBoolWords[] = {
    {"true", true},   {"on", true},   {"1", true},  {"yes", true},
    {"false", false}, {"off", false}, {"0", false}, {"no", false},
};

} // namespace

void media_set_debug_file_path(const char* path)
{
    copySetting(settings()->path, DEBUG_PATH_SIZE, path);
}

void media_set_company_name(const char* name)
{
    copySetting(settings()->company, COMPANY_NAME_SIZE, name);
}

void media_get_debug_file_path(char* out, int size, const char* file_name)
{
    if (!out || size <= 0) {
        return;
    }
    DebugSettings* s = settings();
    platform_spin_lock(&s->lock);
    zv_text_append(out, static_cast<unsigned>(size), "%s%s", s->path, file_name ? file_name : "");
    platform_spin_unlock(&s->lock);
}

void media_get_company_name(char* out, int size)
{
    if (!out || size <= 0) {
        return;
    }
    DebugSettings* s = settings();
    platform_spin_lock(&s->lock);
    zv_text_append(out, static_cast<unsigned>(size), "%s", s->company);
    platform_spin_unlock(&s->lock);
}

bool zv_configfile_get_string_parameter(const char* name, char* value, int size)
{
    configState();
    if (!value || !name || size <= 0) {
        return false;
    }
    if (findParameter(name, value, static_cast<unsigned>(size))) {
        return true;
    }
    value[0] = 0;
    return false;
}

bool zv_configfile_get_int_parameter(const char* name, int* value)
{
    char text[16];
    if (!value || !zv_configfile_get_string_parameter(name, text, sizeof text)) {
        return false;
    }
    *value = std::atoi(text);
    return true;
}

bool zv_configfile_get_bool_parameter(const char* name, bool* value)
{
    char text[LINE_SIZE];
    if (!value || !zv_configfile_get_string_parameter(name, text, sizeof text)) {
        return false;
    }
    for (const BoolWord& entry : kBoolWords) {
        if (std::strcmp(text, entry.word) == 0) {
            *value = entry.value;
            return true;
        }
    }
    return false;
}

unsigned zv_configfile_get_file_prefix(const char* name, char* path, unsigned size)
{
    bool enabled = false;
    if (!path || !zv_configfile_get_bool_parameter(name, &enabled) || !enabled) {
        return 0;
    }
    return zv_text_append(path, size, "%s%s", configState()->prefix, name);
}

FILE* zv_configfile_debug_open(const char* name)
{
    bool enabled = false;
    if (!zv_configfile_get_bool_parameter(name, &enabled) || !enabled) {
        return nullptr;
    }
    char path[CONFIG_PATH_SIZE];
    zv_sprintf(path, sizeof path, "%s%s", configState()->prefix, name);
    zv_printf("configfile debug: name is %s\n", path);
    return std::fopen(path, "wb");
}
