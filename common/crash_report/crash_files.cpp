#include "common/crash_report/crash_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kFolderName[] = "orvik-crash";

const struct
{
    const char* suffix;
    CrashFileKind kind;
} kSuffixes[] = {
    {CRASH_FILE_SUFFIX_LOG, CRASH_FILE_KIND_LOG},
    {CRASH_FILE_SUFFIX_XMPP, CRASH_FILE_KIND_XMPP},
    {CRASH_FILE_SUFFIX_XMPP2, CRASH_FILE_KIND_XMPP2},
    {CRASH_FILE_SUFFIX_XML, CRASH_FILE_KIND_XML},
    {CRASH_FILE_SUFFIX_DUMP, CRASH_FILE_KIND_DUMP},
};

std::string caches_folder()
{
    const char* xdg = getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        struct passwd* pw = getpwuid(geteuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
        return std::string();
    }
    return std::string(home) + "/.cache";
}

// Makes path a folder of the user's own with no access for others; false when something else
// (a link, a file, a folder of another user) is in the way.
bool make_private_folder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

bool all_of(const char* text, size_t length, const char* allowed)
{
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == 0 || strchr(allowed, text[i]) == nullptr) {
            return false;
        }
    }
    return true;
}

// The 8-4-4-4-12 form of the dump writer's ids.
bool is_dump_id(const char* name, size_t length)
{
    if (length != 36) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? name[i] != '-' : !all_of(name + i, 1, "0123456789ABCDEFabcdef")) {
            return false;
        }
    }
    return true;
}

} // namespace

bool get_dump_path(char* out, int size)
{
    if (size <= 0) {
        return false;
    }
    out[0] = 0;
    std::string cache = caches_folder();
    if (cache.empty()) {
        return false;
    }
    // The caches folder itself may be new on a fresh account.
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    std::string folder = cache + "/" + kFolderName;
    if (!make_private_folder(folder)) {
        return false;
    }
    folder += "/";
    if (folder.size() + 1 > static_cast<size_t>(size)) {
        return false;
    }
    memcpy(out, folder.c_str(), folder.size() + 1);
    return true;
}

bool get_file_name(char* out, int size, const char* suffix)
{
    char folder[1024];
    if (!get_dump_path(folder, sizeof(folder))) {
        if (size > 0) {
            out[0] = 0;
        }
        return false;
    }
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    int n = snprintf(out, size, "%s" CRASH_FILE_PREFIX "%04u%02u%02u_%02u%02u%02u%s", folder,
                     unsigned(utc.tm_year + 1900), unsigned(utc.tm_mon + 1), unsigned(utc.tm_mday),
                     unsigned(utc.tm_hour), unsigned(utc.tm_min), unsigned(utc.tm_sec), suffix);
    if (n < 0 || n >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

FILE* crash_file_open_new(const char* path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

CrashFileKind crash_file_kind(const char* name)
{
    size_t length = strlen(name);
    if (length > 4 && strcmp(name + length - 4, ".dmp") == 0 && is_dump_id(name, length - 4)) {
        return CRASH_FILE_KIND_DUMP;
    }
    // "orvik_" YYYYMMDD "_" HHMMSS, then exactly one of the suffixes.
    const size_t prefix = strlen(CRASH_FILE_PREFIX);
    const size_t stamp = prefix + 15;
    if (length <= stamp || strncmp(name, CRASH_FILE_PREFIX, prefix) != 0 ||
        !all_of(name + prefix, 8, "0123456789") || name[prefix + 8] != '_' ||
        !all_of(name + prefix + 9, 6, "0123456789")) {
        return CRASH_FILE_KIND_OTHER;
    }
    for (const auto& s : kSuffixes) {
        if (strcmp(name + stamp, s.suffix) == 0) {
            return s.kind;
        }
    }
    return CRASH_FILE_KIND_OTHER;
}
