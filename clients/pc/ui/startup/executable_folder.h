// The folder of the running program, where its brand, translations and helpers stand.
#pragma once

#include <QString>

namespace PcClient {
namespace Ui {

// The folder holding the running executable, with a trailing "/" (from /proc/self/exe; the
// working directory's "" when that cannot be read).
QString executableFolder();

} // namespace Ui
} // namespace PcClient
