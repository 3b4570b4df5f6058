#include "clients/pc/ui/startup/call_view_holder.h"

#include <QWidget>

namespace PcClient {
namespace Ui {

CallView* callViewOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* holder = dynamic_cast<CallViewHolder*>(w))
            return holder->getCallView();
    return nullptr;
}

} // namespace Ui
} // namespace PcClient
