// Per-user folders: the application's caches folder under the XDG base directory
// ($XDG_CACHE_HOME, else ~/.cache) and the documents folder ($XDG_DOCUMENTS_DIR, else
// ~/Documents).
#include "client_core/os/os.h"

#include <string>

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace Os {

char companyName[IDENTIFIER_SIZE];
char appName[IDENTIFIER_SIZE];

namespace {

// The folders hold logs and accepted certificates: readable by their owner only.
const mode_t kFolderMode = 0700;

std::string homeFolder()
{
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return home;
    char buffer[4096];
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

// An absolute path from the environment, else home + fallback.
std::string folderFromEnvironment(const char* variable, const char* fallback)
{
    const char* value = getenv(variable);
    if (value && value[0] == '/')
        return value;
    return homeFolder() + fallback;
}

// Creates the folder and its missing parents; failures are left to whoever opens a file there.
void makeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

// A name taken into a folder name must not leave it.
std::string folderSafe(const char* text)
{
    std::string out = text;
    for (char& c : out)
        if (c == '/')
            c = '_';
    return out;
}

} // namespace

void setAppIdentifier(const char* company, const char* application)
{
    zv_string_copy(companyName, IDENTIFIER_SIZE, company ? company : "");
    zv_string_copy(appName, IDENTIFIER_SIZE, application ? application : "");
}

bool writePath(char* out, unsigned int outSize, const char* name, FILESYSTEM_PATH_TYPE type)
{
    return writePath(out, outSize, name, name ? strlen(name) : 0, type);
}

bool writePath(char* out, unsigned int outSize, const char* name, unsigned long nameLength,
               FILESYSTEM_PATH_TYPE type)
{
    std::string component = name ? std::string(name, strnlen(name, nameLength)) : std::string();
    // One path component only: a name that could climb out of the folder is refused.
    if (component.find('/') != std::string::npos || component.find("..") != std::string::npos ||
        component == ".") {
        zv_string_copy(out, outSize, "");
        return false;
    }
    std::string folder;
    if (type == FILESYSTEM_PATH_TYPE_DOCUMENTS) {
        folder = folderFromEnvironment("XDG_DOCUMENTS_DIR", "/Documents");
        makeFolders(folder);
    } else {
        folder = folderFromEnvironment("XDG_CACHE_HOME", "/.cache");
        std::string app = folderSafe(companyName) + "." + folderSafe(appName);
        folder += "/com." + app;
        makeFolders(folder);
    }
    std::string path = component.empty() ? folder : folder + "/" + component;
    zv_string_copy(out, outSize, path.c_str(), (unsigned)path.size());
    return true;
}

} // namespace Os
} // namespace ClientCore
