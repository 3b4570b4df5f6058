#include "clients/pc/ui/startup/focus_ring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QPointer>
#include <QWidget>

namespace PcClient {
namespace Ui {

namespace {

class FocusRing : public QObject
{
public:
    explicit FocusRing(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        if (!watched->isWidgetType())
            return false;
        QWidget* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (event->type() == QEvent::FocusOut) {
            // A pop-up or another window taking the focus for a moment keeps the ring.
            if (m_frame && m_frame->widget() == widget && reason != Qt::PopupFocusReason &&
                reason != Qt::ActiveWindowFocusReason)
                m_frame->setWidget(nullptr);
            return false;
        }
        const bool fromKeyboard = reason == Qt::TabFocusReason ||
                                  reason == Qt::BacktabFocusReason ||
                                  reason == Qt::ShortcutFocusReason;
        if (!fromKeyboard || widget->isWindow()) {
            if (m_frame && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                m_frame->setWidget(nullptr);
            return false;
        }
        if (!m_frame)
            m_frame = new QFocusFrame(widget);
        m_frame->setWidget(widget);
        m_frame->show();
        return false;
    }

private:
    // Parented to the widgets it frames: it goes when they go.
    QPointer<QFocusFrame> m_frame;
};

FocusRing* g_ring = nullptr;

} // namespace

void installFocusRing(QApplication* application)
{
    if (g_ring || !application)
        return;
    g_ring = new FocusRing(application);
    application->installEventFilter(g_ring);
}

} // namespace Ui
} // namespace PcClient
