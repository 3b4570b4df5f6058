#include "clients/pc/ui/startup/call_view_holder.h"

#include "clients/pc/models/call_bridges.h"

#include <QWidget>

namespace PcClient {
namespace Ui {

namespace {

CallViewHolder* g_holder = nullptr;

} // namespace

CallView* callViewOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* holder = dynamic_cast<CallViewHolder*>(w))
            return holder->getCallView();
    return nullptr;
}

void setCallViewHolder(CallViewHolder* holder)
{
    g_holder = holder;
}

CallView* getCallView()
{
    return g_holder ? g_holder->getCallView() : nullptr;
}

Models::PARTICIPATION_MODE shownCallParticipation()
{
    return g_holder ? g_holder->shownCallParticipation() : Models::PARTICIPATION_MODE_NONE;
}

QObject* shownCallView()
{
    return g_holder ? g_holder->shownCallView() : nullptr;
}

Models::Call* shownCall()
{
    return g_holder ? g_holder->shownCall() : nullptr;
}

} // namespace Ui
} // namespace PcClient
