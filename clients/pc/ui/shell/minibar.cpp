#include "clients/pc/ui/shell/minibar.h"

#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/video_display.h"
#include "clients/pc/ui/settings/diagnostics.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/ui/startup/main_window_access.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cassert>

namespace PcClient {
namespace Ui {

// Past the window manager: one that places windows itself (sway centres them, also each time
// they resize) would put the bar in the middle of the screen, under the tiny video window.
MiniBar::MiniBar(int screen, QWidget* parent)
    : SolidBackgroundWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                        Qt::X11BypassWindowManagerHint),
      m_screen(screen)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setMinimumWidth(236);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_caption = new QLabel(this);
    // The source's title is shown as it is.
    m_caption->setTextFormat(Qt::PlainText);
    layout->addWidget(m_caption, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    m_menuBar = new MinimisedMenuBar(this);
    layout->addWidget(m_menuBar);
    setMaximumWidth(m_menuBar->sizeHint().width() + 12);

    connect(m_menuBar, &MinimisedMenuBar::sharePressed, this, &MiniBar::sharePressed);
    connect(m_menuBar, &MinimisedMenuBar::menuHidden, this, &MiniBar::menuHidden);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalLocalSourcePresented, this,
            &MiniBar::updateTitle);
    if (Models::LocalVideoSource* source = Models::currentPresentingStream())
        connect(source, &Models::LocalVideoSource::signalTitleChanged, this, &MiniBar::updateTitle);

    updateTitle();
    centre();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &MiniBar::updateCaption);
    m_timer->start(COLLAPSE_DELAY_MS);
}

void MiniBar::updateTitle()
{
    Models::LocalVideoSource* source = Models::currentPresentingStream();
    if (!source) {
        m_caption->setText("SHARING");
        return;
    }
    char title[256] = "";
    source->getTitle(title, sizeof(title));
    m_caption->setText("SHARING: " + textFromCore(title));
}

void MiniBar::centre()
{
    // The bar's screen by number, the primary one when that screen is gone (or for -1).
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = m_screen >= 0 && m_screen < screens.size() ? screens[m_screen]
                                                                 : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + TOP_GAP);
}

void MiniBar::resizeEvent(QResizeEvent* event)
{
    SolidBackgroundWidget::resizeEvent(event);
    centre();
}

void MiniBar::expand()
{
    m_menuBar->showButtons();
    setFixedHeight(EXPANDED_HEIGHT);
}

void MiniBar::enterEvent(QEvent* event)
{
    m_timer->stop();
    expand();
    SolidBackgroundWidget::enterEvent(event);
}

void MiniBar::mousePressEvent(QMouseEvent*)
{
    // No window manager gives the bar the keyboard when it is clicked, as it passes them by: it
    // takes it itself, or its Alt+D would never reach it.
    activateWindow();
    if (m_menuBar->isVisible())
        return;
    m_timer->stop();
    expand();
    m_timer->start(COLLAPSE_DELAY_MS);
}

void MiniBar::leaveEvent(QEvent* event)
{
    if (!m_menuBar->isMenuOpen())
        m_timer->start(COLLAPSE_DELAY_MS);
    SolidBackgroundWidget::leaveEvent(event);
}

void MiniBar::updateCaption()
{
    if (m_menuBar->isMenuOpen())
        return;
    m_timer->stop();
    m_menuBar->hideButtons();
    setFixedHeight(COLLAPSED_HEIGHT);
}

void MiniBar::menuHidden()
{
    if (!underMouse() && !m_caption->underMouse())
        m_timer->start(COLLAPSE_DELAY_MS);
}

void MiniBar::sharePressed()
{
    if (Models::currentPresentingStream())
        Models::presentStream(nullptr);
}

void MiniBar::keyPressEvent(QKeyEvent* event)
{
    if ((event->modifiers() & Qt::AltModifier) && event->key() == Qt::Key_D) {
        DiagnosticsWindow window(false, getMainWindowWidget());
        window.exec();
    }
}

TinyVideoWindow::TinyVideoWindow(VideoDisplayWindow* display)
    : QWidget(nullptr, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_display(display)
{
    setWindowTitle(tr("lan_main_window_title"));
    m_display->setSelfVideoEnabled(false);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_display);
    resize(416, 234);
    move(100, 100);
}

TinyVideoWindow::~TinyVideoWindow()
{
    m_display->setSelfVideoEnabled(true);
    assert(m_display->parent() != this && "m_display->parent() != this");
}

} // namespace Ui
} // namespace PcClient
