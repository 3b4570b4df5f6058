// What the glue's tests share: a caches folder of the test's own (XDG_CACHE_HOME) for the
// certificate store and the entity cache, and shell commands with their output.
#pragma once

#include "client_core/os/os.h"
#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace gluetest {

// Points the per-user caches folder at a fresh temporary folder while it lives.
class CacheFolder
{
public:
    CacheFolder()
    {
        setenv("XDG_CACHE_HOME", m_dir.path().c_str(), 1);
        ClientCore::Os::setAppIdentifier("zvtest", "glue");
    }
    ~CacheFolder() { unsetenv("XDG_CACHE_HOME"); }

    // The path of a file in the application's caches folder.
    std::string file(const std::string& name) const
    {
        char path[1024];
        ClientCore::Os::writePath(path, sizeof(path), "",
                                  ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE);
        return std::string(path) + "/" + name;
    }
    const std::string& root() const { return m_dir.path(); }

private:
    zvtest::TempDir m_dir;
};

inline bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

inline unsigned modeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0;
}

// The standard output of a shell command.
inline std::string run(const std::string& command)
{
    return zvtest::commandOutput(command);
}

} // namespace gluetest
