// What the home-screen panes share: the separator line of their headers, with the call button
// and the contact pop-up (contact_call.h) and the lists' busy spinner (widgets.h) that they use.
#pragma once

#include "clients/pc/ui/call_setup/contact_call.h"
#include "clients/pc/ui/widgets/widgets.h"

class QFrame;
class QWidget;

namespace PcClient {
namespace Ui {

// The separator line of a pane's header ("line").
QFrame* makeHomePaneLine(QWidget* parent);

} // namespace Ui
} // namespace PcClient
