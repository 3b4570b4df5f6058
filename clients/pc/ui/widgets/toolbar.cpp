#include "clients/pc/ui/widgets/toolbar.h"

#include "client_core/branding/branding_data.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QWidgetAction>

namespace PcClient {
namespace Ui {

namespace {

const QColor kBadgeRed(0xD7, 0x00, 0x15);
const QColor kParticipantsChecked(0x34, 0xD6, 0xFF);

// What a badge looks like on one button: its shape (none, disc or pill), the rectangle of the
// shape, the rectangle of its text, the text size and colours.
struct BadgeLook
{
    enum SHAPE { SHAPE_NONE, SHAPE_DISC, SHAPE_PILL } shape;
    QRect shapeRect;
    QRect textRect;
    int pixelSize;
    QColor fill;
    QColor text;
};

QColor opaqueFirstStop(const ClientCore::Branding::Colour& colour, QColor fallback)
{
    if (colour.empty())
        return fallback;
    return QColor::fromRgb(QRgb(0xff000000u | (colour.front().colour & 0xffffff)));
}

// Rectangles are given by their first and last pixel, as the bars' artwork is laid out.
QRect pixels(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

bool badgeLook(TOOLBAR_BUTTON kind, int value, int w, int h, bool checked, bool enabled,
               BadgeLook* look)
{
    const QColor white(Qt::white);
    switch (kind) {
    case TOOLBAR_BUTTON_PLAIN:
    case TOOLBAR_BUTTON_MESSAGE_BOARD: {
        const QRect disc = pixels(w - 16, 0, w - 1, 15);
        *look = {BadgeLook::SHAPE_DISC, disc, disc, 10, kBadgeRed, white};
        return true;
    }
    case TOOLBAR_BUTTON_TAB: {
        ClientCore::Branding::BrandingData options;
        PcClient::Models::ModelBase::getBrandingOptions(&options);
        const QColor fill = opaqueFirstStop(options.toolbarBadge.background, kBadgeRed);
        const QColor text = opaqueFirstStop(options.toolbarBadge.foreground, white);
        if (value < 10) {
            const QRect disc = pixels(w - 22, 0, w - 5, 17);
            *look = {BadgeLook::SHAPE_DISC, disc, disc, 12, fill, text};
        } else {
            const int left = value < 100 ? w - 28 : w - 32;
            const int width = value < 100 ? 24 : 28;
            *look = {BadgeLook::SHAPE_PILL,
                     QRect(left, 0, width, 18),
                     pixels(left, 0, w - 5, 17),
                     12,
                     fill,
                     text};
        }
        return true;
    }
    case TOOLBAR_BUTTON_BACK: {
        if (value < 10) {
            const QRect disc = pixels(w - 18, h - 27, w - 1, h - 10);
            *look = {BadgeLook::SHAPE_DISC, disc, disc, 12, kBadgeRed, white};
        } else {
            const int left = value < 100 ? w - 24 : w - 28;
            const QRect pill(left, h - 27, value < 100 ? 24 : 28, 18);
            *look = {BadgeLook::SHAPE_PILL, pill, pill, 12, kBadgeRed, white};
        }
        return true;
    }
    case TOOLBAR_BUTTON_PARTICIPANTS: {
        QColor text = white;
        if (checked)
            text = kParticipantsChecked;
        else if (!enabled)
            text = QColor(255, 255, 255, 25);
        const QRect box = pixels(w - 16, 0, w - 1, 15);
        *look = {BadgeLook::SHAPE_NONE, box, box, 10, QColor(), text};
        return true;
    }
    default:
        return false;
    }
}

} // namespace

QString toolbarBadgeText(TOOLBAR_BUTTON kind, int value)
{
    if (value < 0)
        return QStringLiteral("!");
    if (kind == TOOLBAR_BUTTON_MESSAGE_BOARD && value >= 10)
        return QStringLiteral("9+");
    if (value >= 100)
        return QStringLiteral("99+");
    return QString::number(value);
}

ToolbarButton::ToolbarButton(QString iconOrText, QString toolTip, TOOLBAR_BUTTON kind,
                             bool checkable, bool textOnly, QWidget* parent)
    : QToolButton(parent), m_kind(kind), m_managementView(false), m_bordered(true), m_active(false),
      m_badgeShown(false), m_badgeValue(0)
{
    // buttonClicked's kind travels through queued connections and signal spies by name.
    static const bool registered = [] {
        qRegisterMetaType<TOOLBAR_BUTTON>("TOOLBAR_BUTTON");
        qRegisterMetaType<TOOLBAR_BUTTON>("PcClient::Ui::TOOLBAR_BUTTON");
        return true;
    }();
    (void)registered;
    setPopupMode(QToolButton::InstantPopup);
    setToolTip(toolTip);
    setCheckable(checkable);
    if (textOnly) {
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setText(iconOrText);
    } else {
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIconSize(QSize(32, 32));
        setIconName(iconOrText);
    }
}

void ToolbarButton::configure(bool managementView, bool bordered, bool leftEnd, bool rightEnd)
{
    m_managementView = managementView;
    m_bordered = bordered;
    configureStyleSheet(leftEnd, rightEnd);
}

void ToolbarButton::configureStyleSheet(bool leftEnd, bool rightEnd)
{
    const char* name;
    if (!m_bordered)
        name = "noBorder";
    else if (!m_managementView)
        name = m_active ? "greyToolbarButtonActive" : "greyToolbarButton";
    else if (m_active)
        name = "greyToolbarButton";
    else if (leftEnd && rightEnd)
        name = "managementViewBOTH";
    else if (leftEnd)
        name = "managementViewLEFT";
    else if (rightEnd)
        name = "managementViewRIGHT";
    else
        name = "managementView";
    setObjectName(name);
    // A style sheet of its own makes Qt select the application's rules again by the new name.
    setStyleSheet("a");
}

void ToolbarButton::setActive(bool active)
{
    m_active = active;
    configureStyleSheet(true, true);
}

void ToolbarButton::setIconName(QString base)
{
    setIcon(QIcon(base + "-normal.png"));
    // The disabled picture is drawn in the style's disabled mode: given for that mode too, it is
    // drawn as it is instead of greyed once more.
    m_disabledIcon = QIcon(base + "-disabled.png");
    m_disabledIcon.addFile(base + "-disabled.png", QSize(), QIcon::Disabled);
    if (isCheckable())
        m_checkedIcon = QIcon(base + "-active.png");
    update();
}

void ToolbarButton::setFixedIcon(const QIcon& icon)
{
    setIcon(icon);
    m_checkedIcon = icon;
    m_disabledIcon = icon;
    update();
}

void ToolbarButton::showBadge(int value)
{
    m_badgeValue = value;
    m_badgeShown = true;
    update();
}

void ToolbarButton::hideBadge()
{
    m_badgeShown = false;
    update();
}

QSize ToolbarButton::sizeHint() const
{
    QSize hint = QToolButton::sizeHint();
    hint.setWidth(qBound(32, hint.width(), 300));
    hint.setHeight(32);
    return hint;
}

void ToolbarButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_kind >= TOOLBAR_BUTTON_PARTICIPANTS && m_kind <= TOOLBAR_BUTTON_CONTROL_CENTRE) {
        // The owner decides which of these stay checked; Qt's release (and clicked) is skipped,
        // so the pressed look the press left is lifted here.
        setDown(false);
        setChecked(!isChecked());
        Q_EMIT buttonClicked(m_kind, isChecked());
        return;
    }
    if (m_kind == TOOLBAR_BUTTON_RECORDING) {
        setDown(false);
        return;
    }
    QToolButton::mouseReleaseEvent(e);
}

void ToolbarButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Tabs and plain buttons sit 4 px lower, leaving room above for the badge.
    if (m_kind == TOOLBAR_BUTTON_PLAIN || m_kind == TOOLBAR_BUTTON_TAB) {
        option.rect.translate(0, 4);
    } else {
        if (!isEnabled() && !m_disabledIcon.isNull())
            option.icon = m_disabledIcon;
        else if (isChecked() && !m_checkedIcon.isNull())
            option.icon = m_checkedIcon;
        if (m_kind == TOOLBAR_BUTTON_RECORD)
            option.rect.translate(0, 4);
    }
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    if (m_badgeShown)
        paintBadge(&painter);
}

void ToolbarButton::paintBadge(QPainter* painter)
{
    BadgeLook look;
    if (!badgeLook(m_kind, m_badgeValue, width(), height(), isChecked(), isEnabled(), &look))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(look.fill);
    if (look.shape == BadgeLook::SHAPE_DISC)
        painter->drawEllipse(QRectF(look.shapeRect));
    else if (look.shape == BadgeLook::SHAPE_PILL)
        painter->drawRoundedRect(QRectF(look.shapeRect), 8, 8);
    QFont font = painter->font();
    font.setPixelSize(look.pixelSize);
    font.setWeight(QFont::Normal);
    painter->setFont(font);
    painter->setPen(look.text);
    painter->drawText(look.textRect, Qt::AlignCenter, toolbarBadgeText(m_kind, m_badgeValue));
    painter->restore();
}

BackButton::BackButton(QString text, QWidget* parent)
    : ToolbarButton(text, QString(), TOOLBAR_BUTTON_BACK, false, true, parent)
{
    setIcon(QIcon(":/arrow-left.png"));
    setIconSize(QSize(12, 20));
    setMinimumSize(90, 34);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void BackButton::mousePressEvent(QMouseEvent* e)
{
    setIcon(QIcon(":/arrow-left-down.png"));
    QToolButton::mousePressEvent(e);
}

void BackButton::mouseReleaseEvent(QMouseEvent* e)
{
    setIcon(QIcon(":/arrow-left.png"));
    ToolbarButton::mouseReleaseEvent(e);
}

ActiveCallIndicator::ActiveCallIndicator(QWidget* parent)
    : QPushButton(parent), m_call(nullptr), m_arrowLabel(nullptr)
{
    QHBoxLayout* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    QLabel* text = new QLabel(tr("lan_toolbar_return_to_call"), this);
    text->setWordWrap(true);
    row->addWidget(text);
    m_arrowLabel = new QLabel(this);
    m_arrowLabel->setPixmap(QIcon(":/arrow-right.png").pixmap(QSize(12, 20)));
    row->addWidget(m_arrowLabel);

    connect(eventCannon, &UiEventCannon::xmppConnected, this, &ActiveCallIndicator::xmppConnected);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this,
            &ActiveCallIndicator::xmppDisconnected);
}

ActiveCallIndicator::~ActiveCallIndicator()
{
    if (m_call)
        m_call->release(this, __FILE__, __LINE__);
}

void ActiveCallIndicator::setCall(PcClient::Models::Call* call)
{
    if (call == m_call)
        return;
    if (m_call) {
        disconnect(m_call, nullptr, this, nullptr);
        m_call->release(this, __FILE__, __LINE__);
    }
    m_call = call;
    if (m_call)
        m_call->reference(this, __FILE__, __LINE__);
    setEnabled(m_call != nullptr);
}

QSize ActiveCallIndicator::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    hint.setWidth(qBound(125, hint.width(), 200));
    hint.setHeight(32);
    return hint;
}

void ActiveCallIndicator::xmppConnected()
{
    setEnabled(true);
}

void ActiveCallIndicator::xmppDisconnected(::Xmpp::DISCONNECT_REASON)
{
    setEnabled(false);
}

void ActiveCallIndicator::mousePressEvent(QMouseEvent* e)
{
    m_arrowLabel->setPixmap(QIcon(":/arrow-right-down.png").pixmap(QSize(12, 20)));
    setObjectName("pressed");
    setStyleSheet(QString());
    QAbstractButton::mousePressEvent(e);
}

void ActiveCallIndicator::mouseReleaseEvent(QMouseEvent* e)
{
    m_arrowLabel->setPixmap(QIcon(":/arrow-right.png").pixmap(QSize(12, 20)));
    if (m_call) {
        PcClient::Models::CallParameters parameters;
        bool flag = false;
        parameters.m_endpoint = PcClient::Models::getActiveEndpoint(&flag);
        parameters.m_presentationOnly = shownCallParticipation() == 1;
        parameters.m_localVideoSource = nullptr;
        joinCall(m_call, parameters);
    }
    setObjectName(QString());
    setStyleSheet(QString());
    QAbstractButton::mouseReleaseEvent(e);
}

MagicMenuWidget::MagicMenuWidget(QWidget* parent) : QWidget(parent) {}

void MagicMenuWidget::menuShown() {}

void MagicMenuWidget::mousePressEvent(QMouseEvent*) {}

void MagicMenuWidget::mouseReleaseEvent(QMouseEvent*) {}

void MagicMenuWidget::keyPressEvent(QKeyEvent* e)
{
    // Return and Alt end here so that they neither close the menu nor pick an action.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Alt)
        return;
    QWidget::keyPressEvent(e);
}

MagicMenu::MagicMenu(MagicMenuWidget* widget, QAbstractButton* button, QWidget* parent)
    : SlightlyDroopyMenu(parent), m_button(button), m_widget(nullptr), m_inShow(false),
      m_cancelShow(false)
{
    setWidget(widget);
}

void MagicMenu::setWidget(MagicMenuWidget* widget)
{
    if (widget == m_widget)
        return;
    if (m_widget) {
        disconnect(m_widget, nullptr, this, nullptr);
        disconnect(this, nullptr, m_widget, nullptr);
    }
    // The old panel goes with its action, later: this may run inside one of the panel's signals.
    const QList<QAction*> old = actions();
    for (QAction* action : old) {
        removeAction(action);
        if (action->parent() == this)
            action->deleteLater();
    }
    m_widget = widget;
    if (!widget)
        return;
    QWidgetAction* action = new QWidgetAction(this);
    action->setDefaultWidget(widget);
    connect(widget, &MagicMenuWidget::trigger, this, &MagicMenu::childTriggered);
    connect(widget, &MagicMenuWidget::childSizeChanged, this, &MagicMenu::childSizeChanged);
    connect(this, &QMenu::aboutToShow, widget, &MagicMenuWidget::menuShown);
    addAction(action);
    if (isVisible() && !m_inShow) {
        // The show handler droops the menu again: undo that so the panel appears in place.
        const QPoint at = pos() - QPoint(0, 8);
        hide();
        popup(at);
    }
}

QSize MagicMenu::sizeHint() const
{
    return m_widget ? m_widget->sizeHint() : QMenu::sizeHint();
}

void MagicMenu::cancelShow()
{
    m_cancelShow = true;
}

void MagicMenu::showEvent(QShowEvent* event)
{
    SlightlyDroopyMenu::showEvent(event);
    m_inShow = true;
    if (m_cancelShow) {
        QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
        m_cancelShow = false;
    } else {
        Q_EMIT magicMenuShown();
    }
    m_inShow = false;
}

void MagicMenu::childSizeChanged()
{
    if (!m_widget)
        return;
    m_widget->adjustSize();
    if (isVisible())
        adjustSize();
}

void MagicMenu::childTriggered()
{
    close();
}

} // namespace Ui
} // namespace PcClient
