// The video display's accessible object with its camera button (see
// video_display_accessible.h).
#include "clients/pc/ui/call/video_display_accessible.h"

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/video_display.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

namespace PcClient {
namespace Ui {

namespace {

// The self view's button 2: the camera's mute.
const int kCameraButton = 2;

class CameraButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    explicit CameraButtonAccessible(VideoDisplayWindow* display) : m_display(display) {}

    bool isValid() const override { return !m_display.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_display ? m_display->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return m_display ? QAccessible::queryAccessibleInterface(m_display.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return QString();
        return Models::videoMuted() == ClientCore::Models::MUTE_STATE_UNMUTED
                   ? VideoDisplayWindow::tr("lan_self_view_mute_camera")
                   : VideoDisplayWindow::tr("lan_self_view_unmute_camera");
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!m_display)
            return QRect();
        const QRect local = m_display->selfVideoButtonRect(kCameraButton);
        return local.isEmpty() ? QRect()
                               : QRect(m_display->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    // Disabled while a click there would be refused (the self view not live yet, or the
    // camera's mute not offered): what it says is what a click does.
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = rect().isEmpty();
        state.disabled = !m_display || !m_display->selfVideoButtonPressable(kCameraButton);
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && m_display && !rect().isEmpty() &&
            m_display->selfVideoButtonPressable(kCameraButton))
            m_display->feedbackSelfVideoTxButtonClicked();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<VideoDisplayWindow> m_display;
};

// The display's own accessible object with the camera button after the widget's children.
class VideoDisplayAccessible : public QAccessibleWidget
{
public:
    explicit VideoDisplayAccessible(VideoDisplayWindow* display)
        : QAccessibleWidget(display, QAccessible::Canvas), m_display(display)
    {
    }
    ~VideoDisplayAccessible() override
    {
        if (m_buttonId)
            QAccessible::deleteAccessibleInterface(m_buttonId);
    }

    int childCount() const override
    {
        return QAccessibleWidget::childCount() + (buttonShown() ? 1 : 0);
    }
    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        return index == widgets && buttonShown() ? button() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (m_buttonId && child == QAccessible::accessibleInterface(m_buttonId))
            return buttonShown() ? QAccessibleWidget::childCount() : -1;
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (buttonShown() && button()->rect().contains(x, y))
            return button();
        return QAccessibleWidget::childAt(x, y);
    }

private:
    bool buttonShown() const
    {
        return m_display && !m_display->selfVideoButtonRect(kCameraButton).isEmpty();
    }
    // Made once and kept by the accessibility registry (which owns it) until this object goes.
    QAccessibleInterface* button() const
    {
        if (!m_buttonId)
            m_buttonId = QAccessible::registerAccessibleInterface(
                new CameraButtonAccessible(m_display.data()));
        return QAccessible::accessibleInterface(m_buttonId);
    }

    QPointer<VideoDisplayWindow> m_display;
    mutable QAccessible::Id m_buttonId = 0;
};

QAccessibleInterface* displayFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // The desktop's display class only (its presentation window and the base class have no
    // camera button).
    if (object->metaObject() == &VideoDisplayWindow::staticMetaObject)
        return new VideoDisplayAccessible(static_cast<VideoDisplayWindow*>(object));
    return nullptr;
}

} // namespace

void installVideoDisplayAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(displayFactory);
}

} // namespace Ui
} // namespace PcClient
