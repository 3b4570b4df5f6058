// The UI shell is not built yet: a shared window has no icon.
#include "clients/pc/ui/icon_from_window.h"

namespace PcClient {
namespace Ui {

QIcon iconFromWindow(unsigned long long)
{
    return QIcon();
}

} // namespace Ui
} // namespace PcClient
