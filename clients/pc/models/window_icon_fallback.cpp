// Until the UI shell links its own iconFromWindow, a shared window has no icon. The definition
// is weak: the shell's (or a test's) definition replaces it at link time.
#include "clients/pc/ui/icon_from_window.h"

namespace PcClient {
namespace Ui {

__attribute__((weak)) QIcon iconFromWindow(unsigned long long)
{
    return QIcon();
}

} // namespace Ui
} // namespace PcClient
