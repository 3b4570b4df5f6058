// The connect-device panel: the options page, one page per device kind that follows the active
// endpoint (its list, then its screen selection, share menu or an empty page), and the drop-down
// that hosts the panel.
#include "clients/pc/ui/call_setup/teleconferencing_equipment.h"

#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/call_view_holder.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cassert>

namespace PcClient {
namespace Ui {

namespace {

bool activeCall()
{
    return Models::getActiveCall(nullptr) != nullptr;
}

bool isVideoSystem(uint32_t type)
{
    return type == ClientCore::Models::SIP_ENDPOINT_TYPE_SINGLE_SCREEN ||
           type == ClientCore::Models::SIP_ENDPOINT_TYPE_DUAL_SCREEN;
}

// Follows endpoint with a reference held by owner, dropping the one it followed before.
void follow(QObject* owner, Models::SipEndpoint** followed, Models::SipEndpoint* endpoint)
{
    if (*followed) {
        QObject::disconnect(*followed, nullptr, owner, nullptr);
        (*followed)->release(owner, __FILE__, __LINE__);
    }
    *followed = endpoint;
    if (endpoint)
        endpoint->reference(owner, __FILE__, __LINE__);
}

} // namespace

// StackedLayoutHintVisibleSize

StackedLayoutHintVisibleSize::StackedLayoutHintVisibleSize(QWidget* parent) : QStackedLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

QSize StackedLayoutHintVisibleSize::sizeHint() const
{
    if (QWidget* page = currentWidget())
        return page->sizeHint();
    return QSize(-1, -1);
}

QSize StackedLayoutHintVisibleSize::minimumSize() const
{
    if (QWidget* page = currentWidget())
        return page->minimumSizeHint().expandedTo(page->minimumSize());
    return QSize(0, 0);
}

// ConnectDeviceOptionEntry

ConnectDeviceOptionEntry::ConnectDeviceOptionEntry(bool inSidebar, const QString& text,
                                                   const QString& iconPath, OPTIONS option,
                                                   QWidget* parent)
    : CheckableListDialogItem(QString(), QString(), QString(), parent), m_option(option)
{
    if (inSidebar)
        setObjectName("sidebarItem");
    setMinimumHeight(inSidebar ? 56 : 44);
    setIcon(iconPath);
    setText(labelText(text));
}

void ConnectDeviceOptionEntry::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT optionChosen(m_option);
}

// VerticalRadioButton

VerticalRadioButton::VerticalRadioButton(ClientCore::Models::SIP_ENDPOINT_TYPE type,
                                         QWidget* parent)
    : QToolButton(parent), m_type(type)
{
    const bool single = type == ClientCore::Models::SIP_ENDPOINT_TYPE_SINGLE_SCREEN;
    m_label = single ? tr("lan_tcequip_single_screen") : tr("lan_tcequip_dual_screen");
    const QString base = single ? ":/single-dual-single" : ":/single-dual-dual";
    m_normalIcon = QIcon(base + "-normal.png");
    m_activeIcon = QIcon(base + "-active.png");
    setCheckable(true);
}

QSize VerticalRadioButton::sizeHint() const
{
    return QSize(80, 60);
}

void VerticalRadioButton::mousePressEvent(QMouseEvent*)
{
    Q_EMIT buttonPressed(m_type);
}

bool VerticalRadioButton::hitButton(const QPoint&) const
{
    return true;
}

void VerticalRadioButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const bool checked = isChecked();
    painter.drawPixmap(QRect(0, 0, 79, 32),
                       (checked ? m_activeIcon : m_normalIcon).pixmap(QSize(79, 32)));
    QFont font = painter.font();
    font.setWeight(QFont::Normal);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(checked ? "#34D6FF" : "#B4B7BB"));
    painter.drawText(QRect(0, 40, 80, 20), Qt::AlignHCenter | Qt::AlignVCenter, m_label);
}

// ScreenSelectionWidget

ScreenSelectionWidget::ScreenSelectionWidget(QWidget* parent) : SolidBackgroundWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 24, 0, 0);
    row->setSpacing(0);
    m_single = new VerticalRadioButton(ClientCore::Models::SIP_ENDPOINT_TYPE_SINGLE_SCREEN, this);
    m_dual = new VerticalRadioButton(ClientCore::Models::SIP_ENDPOINT_TYPE_DUAL_SCREEN, this);
    row->addStretch();
    row->addWidget(m_single, 1, Qt::AlignTop);
    row->addStretch();
    row->addWidget(m_dual, 1, Qt::AlignTop);
    row->addStretch();
    connect(m_single, &VerticalRadioButton::buttonPressed, this,
            &ScreenSelectionWidget::buttonPressed);
    connect(m_dual, &VerticalRadioButton::buttonPressed, this,
            &ScreenSelectionWidget::buttonPressed);
    endpointChanged(Models::getActiveEndpoint(nullptr));
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &ScreenSelectionWidget::endpointChanged);
}

ScreenSelectionWidget::~ScreenSelectionWidget()
{
    follow(this, &m_endpoint, nullptr);
}

void ScreenSelectionWidget::check(uint32_t type)
{
    m_single->setChecked(type == ClientCore::Models::SIP_ENDPOINT_TYPE_SINGLE_SCREEN);
    m_dual->setChecked(type == ClientCore::Models::SIP_ENDPOINT_TYPE_DUAL_SCREEN);
}

void ScreenSelectionWidget::endpointChanged(Models::SipEndpoint* endpoint)
{
    follow(this, &m_endpoint, endpoint);
    if (m_endpoint) {
        infoChanged();
        connect(m_endpoint, &Models::SipEndpoint::signalInfoChanged, this,
                &ScreenSelectionWidget::infoChanged);
    }
    update();
}

void ScreenSelectionWidget::infoChanged()
{
    if (Models::SipEndpoint* active = Models::getActiveEndpoint(nullptr))
        check(active->numScreens());
}

void ScreenSelectionWidget::buttonPressed(ClientCore::Models::SIP_ENDPOINT_TYPE type)
{
    if (!m_endpoint)
        return;
    char address[256] = {};
    ClientCore::Models::SIP_ENDPOINT_TYPE current = 0;
    m_endpoint->getEndpointSettings(address, sizeof(address), &current);
    if (type == current)
        return;
    m_endpoint->setEndpointSettings(address, type);
    check(type);
}

// DisconnectDeviceWidget

DisconnectDeviceWidget::DisconnectDeviceWidget(bool inSidebar, QWidget* parent) : QWidget(parent)
{
    auto* box = new QVBoxLayout(this);
    const int margin = inSidebar ? 12 : 8;
    box->setContentsMargins(margin, margin, margin, margin);
    box->setSpacing(8);
    m_label = richTextLabel(this);
    box->addWidget(m_label, 1, Qt::AlignHCenter | Qt::AlignVCenter);
    m_button = new QPushButton(tr("lan_tcequip_disconnect"), this);
    m_button->setFixedHeight(32);
    m_button->setObjectName(inSidebar ? "settingsButton" : "greyButton");
    connect(m_button, &QPushButton::clicked, this, &DisconnectDeviceWidget::buttonPressed);
    box->addWidget(m_button);
    endpointChanged(Models::getActiveEndpoint(nullptr));
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &DisconnectDeviceWidget::endpointChanged);
}

void DisconnectDeviceWidget::endpointChanged(Models::SipEndpoint* endpoint)
{
    if (!endpoint) {
        m_label->clear();
        return;
    }
    char name[256] = {};
    endpoint->getDisplayName(name, sizeof(name));
    m_label->setText(labelTextFromCore(name, sizeof(name)));
}

void DisconnectDeviceWidget::buttonPressed()
{
    Models::setActiveEndpoint(nullptr);
}

// ConnectDevice

ConnectDevice::ConnectDevice(OPTIONS kind, bool inSidebar, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_inSidebar(inSidebar)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_pages = new StackedLayoutHintVisibleSize();
    box->addLayout(m_pages, 1);
    m_disconnect = new DisconnectDeviceWidget(inSidebar, this);
    m_disconnect->hide();
    box->addWidget(m_disconnect);

    m_devicesList = new DevicesList(
        inSidebar,
        kind == OPTIONS_PHONE ? DEVICES_LIST_TYPE_PHONES : DEVICES_LIST_TYPE_VIDEO_SYSTEMS, this);
    connect(m_devicesList, &DevicesList::entryClicked, this, &ConnectDevice::entryClicked);
    connect(m_devicesList, &DevicesList::sizeChanged, this, &ConnectDevice::sizeChanged);
    m_pages->addWidget(m_devicesList);
    m_pages->addWidget(new QWidget(this));
    if (kind == OPTIONS_VIDEO_SYSTEM) {
        m_screens = new ScreenSelectionWidget(this);
        m_pages->addWidget(m_screens);
        m_shareMenu = new ShareMenu(true, false, this);
        m_pages->addWidget(m_shareMenu);
    }
    m_pages->setCurrentIndex(PAGE_LIST);
    chooseLayout(Models::getActiveEndpoint(nullptr));
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &ConnectDevice::chooseLayout);
}

ConnectDevice::~ConnectDevice()
{
    follow(this, &m_endpoint, nullptr);
}

void ConnectDevice::chooseLayout(Models::SipEndpoint* activeEndpoint)
{
    if (activeEndpoint != m_endpoint) {
        follow(this, &m_endpoint, activeEndpoint);
        if (m_endpoint)
            connect(m_endpoint, &Models::SipEndpoint::signalConnectionStatusChanged, this,
                    &ConnectDevice::endpointConnectionStatusChanged);
    }
    const bool connected = m_endpoint && m_endpoint->connected();
    if (!connected)
        m_pages->setCurrentIndex(PAGE_LIST);
    else if (m_kind == OPTIONS_VIDEO_SYSTEM && activeCall())
        m_pages->setCurrentIndex(PAGE_SCREENS);
    else if (m_shareMenu && !m_shareMenu->isEmpty())
        m_pages->setCurrentIndex(PAGE_SHARE);
    else
        m_pages->setCurrentIndex(PAGE_EMPTY);
    m_disconnect->setVisible(connected);
    Q_EMIT requestTitle(this, getCurrentTitle());
    updateGeometry();
}

void ConnectDevice::endpointConnectionStatusChanged()
{
    chooseLayout(m_endpoint);
}

QString ConnectDevice::getCurrentTitle()
{
    const int page = m_pages->currentIndex();
    if (page == PAGE_SHARE)
        return tr("lan_tcequip_share_screen_title");
    assert(page >= PAGE_LIST && page <= PAGE_SCREENS);
    return m_kind == OPTIONS_PHONE ? tr("lan_tcequip_phone") : tr("lan_tcequip_video_system");
}

void ConnectDevice::menuShown()
{
    if (m_shareMenu)
        m_shareMenu->menuShown();
}

// ConnectDeviceBody

ConnectDeviceBody::ConnectDeviceBody(bool shareSourceChoice, bool inSidebar, bool devicesListOnly,
                                     QWidget* parent)
    : QWidget(parent), m_shareSourceChoice(shareSourceChoice), m_inSidebar(inSidebar),
      m_devicesListOnly(devicesListOnly)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    setMinimumWidth(inSidebar ? 270 : 240);
    m_title = new TitleWidget(tr("lan_tcequip_title"), true, this);
    m_title->setMinimumHeight(inSidebar ? 44 : 33);
    connect(m_title, &TitleWidget::backClicked, this, &ConnectDeviceBody::backButtonPressed);
    if (inSidebar) {
        setObjectName("inSidebar");
        m_title->setObjectName("titleSidebar");
        m_title->showBackButton(false);
    } else {
        setObjectName("inDropdown");
        if (parentWidget()) {
            parentWidget()->setObjectName("connectDeviceMagicMenu");
            parentWidget()->setStyleSheet("");
        }
        m_title->setObjectName("titleMagicMenu");
    }
    box->addWidget(m_title);
    m_pages = new StackedLayoutHintVisibleSize();
    m_pages->setSpacing(0);
    box->addLayout(m_pages);

    m_optionsPage = new QWidget(this);
    auto* options = new QVBoxLayout(m_optionsPage);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(0);
    auto entry = [&](const QString& text, const char* sidebarIcon, const char* icon,
                     OPTIONS option) {
        auto* row = new ConnectDeviceOptionEntry(inSidebar, text, inSidebar ? sidebarIcon : icon,
                                                 option, m_optionsPage);
        connect(row, &ConnectDeviceOptionEntry::optionChosen, this,
                &ConnectDeviceBody::optionSelected);
        options->addWidget(row);
        return row;
    };
    m_thisComputerOption = entry(tr("lan_tcequip_this_computer"), ":/devices-computer-normal.png",
                                 ":/devices-list-computer.png", OPTIONS_THIS_COMPUTER);
    m_presentationOption = entry(shareSourceChoice ? tr("lan_tcequip_share_screen")
                                                   : tr("lan_tcequip_view_screen_share"),
                                 ":/devices-computer-presentation-normal.png",
                                 ":/devices-list-computerpresentation.png", OPTIONS_PRESENTATION);
    if (devicesListOnly) {
        m_devicesList = new DevicesList(false, DEVICES_LIST_TYPE_ALL, this);
        connect(m_devicesList, &DevicesList::entryClicked, this,
                &ConnectDeviceBody::deviceSelectedFromList);
        options->addWidget(m_devicesList);
    } else {
        m_videoSystemOption =
            entry(tr("lan_tcequip_use_video_system"), ":/devices-video-system-normal.png",
                  ":/devices-list-videosystem.png", OPTIONS_VIDEO_SYSTEM);
        m_phoneOption = entry(tr("lan_tcequip_use_phone"), ":/devices-phone-normal.png",
                              ":/devices-list-phone.png", OPTIONS_PHONE);
        options->addStretch(1);
    }
    m_pages->addWidget(m_optionsPage);

    if (inSidebar) {
        m_presentationOption->setVisible(activeCall());
        connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveCallChanged,
                this, &ConnectDeviceBody::activeCallChanged);
    }
    if (!devicesListOnly) {
        m_videoSystemPage = new ConnectDevice(OPTIONS_VIDEO_SYSTEM, inSidebar, this);
        m_phonePage = new ConnectDevice(OPTIONS_PHONE, inSidebar, this);
        for (ConnectDevice* page : {m_videoSystemPage, m_phonePage}) {
            page->setObjectName(inSidebar ? "sidebar" : "magicMenu");
            connect(page, &ConnectDevice::requestTitle, this, &ConnectDeviceBody::titleRequested);
            connect(page, &ConnectDevice::entryClicked, this,
                    &ConnectDeviceBody::deviceSelectedFromList);
            connect(page, &ConnectDevice::sizeChanged, this, &ConnectDeviceBody::sizeChanged);
            m_pages->addWidget(page);
        }
        if (shareSourceChoice) {
            m_shareMenu = new ShareMenu(false, false, this);
            connect(m_shareMenu, &ShareMenu::sourceSelected, this,
                    &ConnectDeviceBody::sourceSelected);
            m_pages->addWidget(m_shareMenu);
        }
    }

    m_pages->setCurrentIndex(PAGE_OPTIONS);
    if (inSidebar)
        refreshCheckedOption();
    if (!devicesListOnly) {
        checkOptionsAvailability();
        connect(Models::getEventHandler(), &Models::ModelEventHandler::signalUserProfileReceived,
                this, &ConnectDeviceBody::checkOptionsAvailability);
    }
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &ConnectDeviceBody::activeEndpointChanged);
}

ConnectDeviceOptionEntry* ConnectDeviceBody::option(OPTIONS option) const
{
    switch (option) {
    case OPTIONS_THIS_COMPUTER:
        return m_thisComputerOption;
    case OPTIONS_VIDEO_SYSTEM:
        return m_videoSystemOption;
    case OPTIONS_PHONE:
        return m_phoneOption;
    case OPTIONS_PRESENTATION:
        return m_presentationOption;
    }
    return nullptr;
}

void ConnectDeviceBody::changed()
{
    updateGeometry();
    Q_EMIT sizeChanged();
}

// A body without the page (devices-list only) stays on the options page.
void ConnectDeviceBody::showPage(int page)
{
    if (page < m_pages->count())
        m_pages->setCurrentIndex(page);
}

void ConnectDeviceBody::optionSelected(OPTIONS choice)
{
    Models::CallParameters parameters;
    switch (choice) {
    case OPTIONS_THIS_COMPUTER:
        Q_EMIT resourceChosen(parameters);
        break;
    case OPTIONS_VIDEO_SYSTEM:
    case OPTIONS_PHONE: {
        ConnectDevice* page = choice == OPTIONS_VIDEO_SYSTEM ? m_videoSystemPage : m_phonePage;
        if (!page)
            break;
        m_title->updateText(page->getCurrentTitle());
        m_title->showBackButton(true);
        showPage(choice == OPTIONS_VIDEO_SYSTEM ? PAGE_VIDEO_SYSTEM : PAGE_PHONE);
        break;
    }
    case OPTIONS_PRESENTATION:
        if (m_shareMenu) {
            showPage(PAGE_SHARE);
            m_shareMenu->menuShown();
        } else {
            parameters.m_presentationOnly = true;
            Q_EMIT resourceChosen(parameters);
        }
        break;
    }
    refreshCheckedOption();
    changed();
}

void ConnectDeviceBody::sourceSelected(Models::LocalVideoSource* source)
{
    Models::CallParameters parameters;
    parameters.m_presentationOnly = true;
    parameters.m_localVideoSource = source;
    Q_EMIT resourceChosen(parameters);
    refreshCheckedOption();
}

void ConnectDeviceBody::deviceSelectedFromList(Models::SipEndpoint* endpoint)
{
    if (m_inSidebar) {
        Models::setActiveEndpoint(endpoint);
        return;
    }
    Models::CallParameters parameters;
    parameters.m_endpoint = endpoint;
    Q_EMIT resourceChosen(parameters);
}

void ConnectDeviceBody::refreshCheckedOption()
{
    if (m_presentationOption && shownCallParticipation() == Models::PARTICIPATION_MODE_JOIN) {
        m_thisComputerOption->setIsUnchecked();
        m_presentationOption->setIsChecked();
    } else {
        if (m_presentationOption)
            m_presentationOption->setIsUnchecked();
        m_thisComputerOption->setIsChecked();
    }
}

void ConnectDeviceBody::checkOptionsAvailability()
{
    ZvManagementClientMessages::UserProfile profile = {};
    Models::getUserProfile(&profile);
    if (m_videoSystemOption)
        m_videoSystemOption->setVisible(profile.m_canUseExternalDevices);
    if (m_phoneOption)
        m_phoneOption->setVisible(profile.m_canUseExternalDevices && profile.m_canCallPhones);
    Q_EMIT anyOptionsAvailable(profile.m_canUseExternalDevices || activeCall());
}

void ConnectDeviceBody::activeEndpointChanged(Models::SipEndpoint* endpoint)
{
    if (!m_inSidebar)
        return;
    if (!endpoint) {
        m_presentationOption->setVisible(activeCall());
        checkOptionsAvailability();
        m_title->showBackButton(m_pages->currentIndex() != PAGE_OPTIONS);
        return;
    }
    const uint32_t type = endpoint->numScreens();
    if (isVideoSystem(type))
        optionSelected(OPTIONS_VIDEO_SYSTEM);
    else if (type == ClientCore::Models::SIP_ENDPOINT_TYPE_PHONE)
        optionSelected(OPTIONS_PHONE);
    m_title->showBackButton(false);
}

void ConnectDeviceBody::activeCallChanged(Models::Call* call, bool)
{
    m_presentationOption->setVisible(call != nullptr);
    checkOptionsAvailability();
}

void ConnectDeviceBody::backButtonPressed()
{
    m_pages->setCurrentIndex(PAGE_OPTIONS);
    m_title->updateText(tr("lan_tcequip_title"));
    m_title->showBackButton(false);
    changed();
}

void ConnectDeviceBody::titleRequested(QWidget* widget, QString title)
{
    if (widget == m_pages->currentWidget())
        m_title->updateText(title);
}

void ConnectDeviceBody::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Models::SipEndpoint* endpoint = Models::getActiveEndpoint(nullptr);
    if (!endpoint) {
        m_title->updateText(tr("lan_tcequip_title"));
        m_title->showBackButton(false);
        m_pages->setCurrentIndex(PAGE_OPTIONS);
        refreshCheckedOption();
    } else if (endpoint->connected()) {
        if (endpoint->numScreens() == ClientCore::Models::SIP_ENDPOINT_TYPE_PHONE) {
            showPage(PAGE_PHONE);
        } else {
            showPage(PAGE_VIDEO_SYSTEM);
            if (!activeCall()) {
                m_title->updateText(tr("lan_tcequip_share_screen_title"));
                m_title->showBackButton(false);
                if (m_videoSystemPage)
                    m_videoSystemPage->menuShown();
            }
        }
    }
    changed();
}

QSize ConnectDeviceBody::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    if (!m_inSidebar)
        hint = QSize(std::min(hint.width(), 999), std::min(hint.height(), 400));
    return hint;
}

// ConnectDeviceTopPanel

ConnectDeviceTopPanel::ConnectDeviceTopPanel(bool shareSourceChoice, bool devicesListOnly,
                                             QWidget* parent)
    : MagicMenuWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_body = new ConnectDeviceBody(shareSourceChoice, false, devicesListOnly, this);
    box->addWidget(m_body);
    connect(m_body, &ConnectDeviceBody::resourceChosen, this,
            &ConnectDeviceTopPanel::resourceChosen);
    connect(m_body, &ConnectDeviceBody::resourceChosen, this, &ConnectDeviceTopPanel::trigger);
    connect(m_body, &ConnectDeviceBody::sizeChanged, this,
            &ConnectDeviceTopPanel::childSizeChanged);
}

QSize ConnectDeviceTopPanel::sizeHint() const
{
    return m_body->sizeHint();
}

} // namespace Ui
} // namespace PcClient
