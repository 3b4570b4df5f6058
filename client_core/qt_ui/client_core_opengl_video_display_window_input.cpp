// The display's input: mouse, wheel and keys become gestures on the composition (pan, zoom,
// self-view drag and buttons) and, for what the gestures leave over, calls of the virtual
// mouseEvent, keyEvent and synchronizeEvent that subclasses send to the far end. A single click
// on a zoomable pane is held back for the double-click interval, so that a double click zooms
// without also clicking.
#include "client_core/qt_ui/client_core_opengl_video_display_window.h"

#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>

namespace ClientCore {
namespace QtUi {

namespace {

const unsigned kKeyDown = 0x4000;
const unsigned kKeyUp = 0x8000;
const unsigned kWheelTowardUser = 256;
const unsigned kWheelAwayFromUser = 512;
const float kWheelStep = 1.2f;

unsigned buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 0x1000;
    case Qt::RightButton:
        return 0x2000;
    case Qt::MiddleButton:
        return 0x4000;
    case Qt::BackButton:
        return 0x0001;
    case Qt::ForwardButton:
        return 0x0002;
    default:
        return 0;
    }
}

} // namespace

unsigned int VideoDisplayWindow::keyCode(int key)
{
    if (key == Qt::Key_Space || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
        (key >= Qt::Key_A && key <= Qt::Key_Z))
        return unsigned(key);
    switch (key) {
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_Print:
        return 42;
    case Qt::Key_Clear:
        return 254;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    default:
        return 0;
    }
}

void VideoDisplayWindow::processMouseEvent(QMouseEvent* event, unsigned int code, unsigned short x,
                                           unsigned short y)
{
    if (x > width() || y > height())
        return;
    mouseEvent(event, code, x, y);
}

void VideoDisplayWindow::mousePressEvent(QMouseEvent* event)
{
    mouseEvent(event, true, true, false);
    QOpenGLWidget::mousePressEvent(event);
}

void VideoDisplayWindow::mouseReleaseEvent(QMouseEvent* event)
{
    mouseEvent(event, true, false, false);
    QOpenGLWidget::mouseReleaseEvent(event);
}

void VideoDisplayWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    mouseEvent(event, true, false, true);
    QOpenGLWidget::mouseDoubleClickEvent(event);
}

void VideoDisplayWindow::mouseMoveEvent(QMouseEvent* event)
{
    mouseEvent(event, false, false, false);
    QOpenGLWidget::mouseMoveEvent(event);
}

void VideoDisplayWindow::mouseEvent(QMouseEvent* event, bool pressOrRelease, bool press,
                                    bool doubleClick)
{
    checkMarker();
    const int x = int(std::lround(event->localPos().x()));
    const int y = int(std::lround(event->localPos().y()));
    const Qt::MouseButton button = event->button();
    const bool move = event->type() == QEvent::MouseMove;
    bool consumed = false;
    bool zoomable = false;

    lockLayout();
    if (pressOrRelease)
        m_clickCounter++;
    if (doubleClick && button == Qt::LeftButton) {
        client_side_compose_begin_gesture(m_csc, x, y);
        client_side_compose_update_gesture_zoom_in_or_out(m_csc, false);
        const bool moved =
            client_side_compose_end_gesture(m_csc, float(x), float(y), true, &zoomable);
        if (moved) {
            m_clickTimer.stop();
            m_clickCounter = 0;
        }
        consumed = moved;
    } else if (press && button == Qt::LeftButton) {
        client_side_compose_begin_gesture(m_csc, x, y);
        consumed = true;
    } else if (move || press) {
        client_side_compose_update_gesture_location(m_csc, float(x), float(y));
        consumed = true;
    } else {
        // A release of any button, or a double click of another one.
        consumed = client_side_compose_end_gesture(m_csc, float(x), float(y), false, &zoomable);
    }
    client_side_compose_self_video_poke(m_csc->self_video);
    unlockLayout();

    if (consumed)
        return;
    const unsigned code = buttonCode(button);
    if (!code)
        return;
    if (zoomable) {
        if (m_clickCounter >= 3) {
            m_pendingCode = code;
            m_pendingX = x;
            m_pendingY = y;
            QMouseEvent* copy = new QMouseEvent(event->type(), event->localPos(), event->button(),
                                                event->buttons(), event->modifiers());
            delete m_pendingEvent;
            m_pendingEvent = copy;
            m_clickTimer.start(QApplication::doubleClickInterval() + 10);
        }
    } else if (m_clickCounter >= 2) {
        m_clickTimer.stop();
        processMouseEvent(event, code, static_cast<unsigned short>(x),
                          static_cast<unsigned short>(y));
    }
}

void VideoDisplayWindow::clickTimerFired()
{
    if (m_pendingEvent)
        processMouseEvent(m_pendingEvent, m_pendingCode, static_cast<unsigned short>(m_pendingX),
                          static_cast<unsigned short>(m_pendingY));
}

void VideoDisplayWindow::wheelEvent(QWheelEvent* event)
{
    checkMarker();
    const QPoint delta = event->angleDelta();
    const bool vertical = delta.y() != 0;
    const int x = int(event->position().x());
    const int y = int(event->position().y());
    if (vertical) {
        const float factor = delta.y() > 0 ? kWheelStep : 1.0f / kWheelStep;
        lockLayout();
        if (m_csc->gesture_active) {
            client_side_compose_update_gesture_scale(m_csc, factor, true, true);
        } else {
            client_side_compose_begin_gesture(m_csc, x, y);
            client_side_compose_update_gesture_scale(m_csc, factor, false, true);
            client_side_compose_end_gesture(m_csc, float(x), float(y), false, nullptr);
        }
        unlockLayout();
    }
    if (m_control) {
        if (!vertical)
            return;
        printf("Mouse wheel rotated %d %s at %ux%u\n", delta.y(), "vertically", unsigned(x),
               unsigned(y));
        processMouseEvent(nullptr, delta.y() < 0 ? kWheelTowardUser : kWheelAwayFromUser,
                          static_cast<unsigned short>(x), static_cast<unsigned short>(y));
    }
    QOpenGLWidget::wheelEvent(event);
}

void VideoDisplayWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_control)
        keyEvent(kKeyDown, keyCode(event->key()), 0);
}

void VideoDisplayWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (m_control) {
        keyEvent(kKeyUp, keyCode(event->key()), 0);
        synchronizeEvent(0);
    }
}

void VideoDisplayWindow::focusInEvent(QFocusEvent* event)
{
    if (m_control) {
        keyEvent(kKeyUp, 9, 0);
        synchronizeEvent(0);
    }
    QOpenGLWidget::focusInEvent(event);
}

void VideoDisplayWindow::focusOutEvent(QFocusEvent* event)
{
    QOpenGLWidget::focusOutEvent(event);
}

void VideoDisplayWindow::toggleZoom(QPoint point)
{
    checkMarker();
    lockLayout();
    client_side_compose_begin_gesture(m_csc, point.x(), point.y());
    client_side_compose_update_gesture_zoom_in_or_out(m_csc, false);
    client_side_compose_end_gesture(m_csc, float(point.x()), float(point.y()), true, nullptr);
    client_side_compose_self_video_poke(m_csc->self_video);
    unlockLayout();
}

} // namespace QtUi
} // namespace ClientCore
