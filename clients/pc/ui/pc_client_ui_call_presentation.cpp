// The call view's separate presentation window and the zoom of the display showing the
// presentation.
#include "clients/pc/ui/pc_client_ui_call.h"

#include "clients/pc/ui/main_window.h"
#include "clients/pc/ui/pc_client_ui_call_menus.h"
#include "clients/pc/ui/pc_client_ui_video_display.h"
#include "clients/pc/ui/startup/ui_startup.h"

namespace PcClient {
namespace Ui {

void CallView::openPresentationWindow(Models::MediaStream* stream)
{
    (void)stream;
}

void CallView::closePresentationWindow()
{
    if (!m_presentationWindow)
        return;
    m_presentationWindow = nullptr;
    Q_EMIT presentationWindowActive(false);
}

void CallView::deletePresentationWindow()
{
    m_presentationWindow = nullptr;
}

void CallView::connectZoom(PopupMenu* menu)
{
    (void)menu;
}

} // namespace Ui
} // namespace PcClient
