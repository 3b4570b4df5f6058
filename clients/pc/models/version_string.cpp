#include "clients/pc/models/version_string.h"

namespace PcClient {
namespace Ui {

char versionStringBuffer[256] = "unknown";
char* versionString = versionStringBuffer;

} // namespace Ui
} // namespace PcClient
