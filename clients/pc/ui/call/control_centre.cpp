#include "clients/pc/ui/call/control_centre.h"

#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/call_layout.h"
#include "clients/pc/ui/call/keypad.h"
#include "clients/pc/ui/startup/call_view_holder.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStackedLayout>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <cassert>

namespace PcClient {
namespace Ui {

// Buttons.

TabButton::TabButton(QString text, QString toolTip, QWidget* parent) : QToolButton(parent)
{
    setCheckable(true);
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setToolTip(toolTip);
    setFixedSize(90, 44);
}

void TabButton::showBadge(int count)
{
    m_badgeCount = count;
    m_badgeShown = true;
    update();
}

void TabButton::hideBadge()
{
    m_badgeShown = false;
    update();
}

void TabButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    if (!m_badgeShown)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect badge(QPoint(50, 10), QPoint(65, 25));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(64, 64, 64, 128));
    painter.drawRoundedRect(QRectF(51, 11, 16, 16), 3, 3);
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(218, 44, 14));
    gradient.setColorAt(1, QColor(180, 30, 0));
    painter.setBrush(gradient);
    painter.setPen(QColor(0, 0, 0, 64));
    painter.drawRoundedRect(QRectF(50, 10, 16, 16), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setWeight(75);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QString::number(m_badgeCount));
}

DropDownButton::DropDownButton(QString iconBase, QString toolTip, QWidget* parent)
    : QToolButton(parent), m_offIcon(iconBase + "_off.png"), m_onIcon(iconBase + "_on.png"),
      m_disabledIcon(iconBase + "_disabled.png")
{
    // Drawn as it is, not greyed, by a disabled button.
    m_disabledIcon.addFile(iconBase + "_disabled.png", QSize(), QIcon::Disabled);
    setObjectName("ControlCentreButton");
    setToolTip(toolTip);
    setMinimumHeight(34);
    setFixedWidth(50);
    setIconSize(QSize(24, 24));
    setPopupMode(QToolButton::InstantPopup);
    setIcon(m_offIcon);
}

void DropDownButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    if (!isEnabled())
        option.icon = m_disabledIcon;
    else if (isChecked())
        option.icon = m_onIcon;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

// The control centre.

ControlCentre::ControlCentre(QWidget* parent) : SolidBackgroundWidget(parent)
{
    setObjectName("menus");
    setMinimumHeight(420);
    CallView* callView = callViewOf(parent);
    assert(callView != NULL && "callView != NULL");
    Models::Call* call = callView ? callView->call() : nullptr;

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QHBoxLayout* tabs = new QHBoxLayout();
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    layout->addLayout(tabs);
    m_pages = new QStackedLayout();
    m_pages->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_pages, 1);

    m_tabs[0] = new TabButton(tr("lan_in_call_layouts"), tr("lan_in_call_layouts_tooltip"), this);
    m_tabs[0]->setIconSize(QSize(34, 24));
    m_tabs[1] = new TabButton(tr("lan_in_call_dtmf"), tr("lan_in_call_dtmf_tooltip"), this);
    m_tabs[1]->setIconSize(QSize(24, 24));
    m_tabs[1]->setObjectName("withBorder");
    m_tabs[2] = new TabButton(tr("lan_in_call_tab_info"), tr("lan_in_call_tab_info_tooltip"), this);
    m_tabs[2]->setIconSize(QSize(24, 24));
    for (TabButton* tab : m_tabs)
        tabs->addWidget(tab);

    m_pages->addWidget(callView ? callView->createLayoutPicker(false, this) : new QWidget(this));
    Keypad* keypad = new Keypad(this);
    if (callView)
        connect(keypad, &Keypad::keyPressed, callView, &CallView::dtmfPressed);
    m_pages->addWidget(keypad);
    m_pages->addWidget(new CallInfo(call, this));
    connect(m_tabs[0], &TabButton::clicked, this, &ControlCentre::layoutsShown);
    connect(m_tabs[1], &TabButton::clicked, this, &ControlCentre::keypadShown);
    connect(m_tabs[2], &TabButton::clicked, this, &ControlCentre::infoButtonPressed);

    layoutsShown();
    setFixedWidth(270);
}

int ControlCentre::getMinimumDisplayHeight() const
{
    return sizeHint().height();
}

int ControlCentre::currentPage() const
{
    return m_pages->currentIndex();
}

void ControlCentre::select(int page)
{
    for (int i = 0; i < 3; ++i)
        m_tabs[i]->setChecked(i == page);
    m_pages->setCurrentIndex(page);
}

void ControlCentre::layoutsShown()
{
    select(0);
}

void ControlCentre::keypadShown()
{
    select(1);
}

void ControlCentre::infoButtonPressed()
{
    select(2);
}

MeetRoomInfo::MeetRoomInfo(QWidget* parent) : QWidget(parent) {}

} // namespace Ui
} // namespace PcClient
