// The call view's separate presentation window and the zoom of the display showing the
// presentation.
#include "clients/pc/ui/call/call.h"

#include "clients/pc/ui/call/call_menus.h"
#include "clients/pc/ui/call/presentation_window.h"
#include "clients/pc/ui/startup/main_window_access.h"

namespace PcClient {
namespace Ui {

void CallView::openPresentationWindow(Models::MediaStream* stream)
{
    if (!m_presentationWindow) {
        m_presentationWindow = new SeparatePresentationWindow(stream, nullptr);
        connect(m_presentationWindow, &SeparatePresentationWindow::presentationWindowClosing, this,
                &CallView::stopSeparateStreams);
        m_presentationWindow->show();
        Q_EMIT presentationWindowActive(true);
    }
    stream->resize(unsigned(m_presentationWindow->width()),
                   unsigned(m_presentationWindow->height()));
}

void CallView::closePresentationWindow()
{
    if (!m_presentationWindow)
        return;
    deletePresentationWindow();
    Q_EMIT presentationWindowActive(false);
}

void CallView::deletePresentationWindow()
{
    if (!m_presentationWindow)
        return;
    SeparatePresentationWindow* window = m_presentationWindow;
    m_presentationWindow = nullptr;
    // Out of full screen first, as the window manager expects of a window that goes.
    window->showNormal();
    window->hide();
    // Later: closing the window by hand gets here from inside the window's own close event.
    window->deleteLater();
}

void CallView::connectZoom(PopupMenu* menu)
{
    ClientCore::QtUi::VideoDisplayWindow* display = m_presentationWindow;
    if (!display) {
        display = getPrimaryVideoDisplay();
    }
    if (display)
        connect(menu, &PopupMenu::zoomPresentation, display,
                &ClientCore::QtUi::VideoDisplayWindow::toggleZoom);
}

} // namespace Ui
} // namespace PcClient
