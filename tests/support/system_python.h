// The Python 3 interpreter the tests start: the system's, which has the modules the tests import,
// rather than whatever "python3" on PATH is (a version manager's wrapper there takes seconds to
// start on a loaded machine). "python3" from PATH only where the system has none.
#pragma once

#include <unistd.h>

#include <string>

namespace zvtest {

inline std::string python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

} // namespace zvtest
