#include "clients/pc/ui/startup/executable_folder.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace PcClient {
namespace Ui {

QString executableFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return QString();
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (!slash)
        return QString();
    slash[1] = '\0';
    return QString::fromLocal8Bit(path);
}

} // namespace Ui
} // namespace PcClient
