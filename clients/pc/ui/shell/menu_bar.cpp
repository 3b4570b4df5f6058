#include "clients/pc/ui/shell/menu_bar.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/call_layout.h"
#include "clients/pc/ui/call/call_lobby.h"
#include "clients/pc/ui/call_setup/teleconferencing_equipment.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "clients/pc/ui/startup/ui_state.h"

#include <QHideEvent>
#include <QWidgetAction>

#include <cstdio>
#include <cstdlib>

namespace PcClient {
namespace Ui {

// MenuBar

MenuBar::MenuBar(bool tightCentre, QWidget* parent) : SolidBackgroundWidget(parent)
{
    QHBoxLayout* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(0);
    m_leftLayout = new QHBoxLayout();
    m_leftLayout->setSpacing(0);
    m_leftLayout->addStretch();
    row->addLayout(m_leftLayout, 1);
    m_centreLayout = new QHBoxLayout();
    if (tightCentre)
        m_centreLayout->setSpacing(0);
    row->addLayout(m_centreLayout, 0);
    m_rightLayout = new QHBoxLayout();
    m_rightLayout->setContentsMargins(0, 0, 0, 0);
    m_rightLayout->setSpacing(0);
    m_rightLayout->addStretch();
    row->addLayout(m_rightLayout, 1);

    m_muteButton = new ToolbarButton(":/call-controls-mute", tr("lan_microphone_mute"),
                                     TOOLBAR_BUTTON_PLAIN, false, false, this);
    initialiseMuteDisplay();
    connect(m_muteButton, &QAbstractButton::clicked, this, &MenuBar::muteAudioClicked);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalAudioMuteChanged, this,
            &MenuBar::audioMuteChanged);
}

void MenuBar::initialiseMuteDisplay()
{
    audioMuteChanged(Models::audioMuted());
    remoteMuteChanged();
}

void MenuBar::addLeftWidget(QWidget* widget)
{
    m_leftLayout->insertWidget(m_leftLayout->count() - 1, widget);
}

void MenuBar::addCentreWidget(QWidget* widget)
{
    m_centreLayout->addWidget(widget);
}

void MenuBar::addRightWidget(QWidget* widget)
{
    m_rightLayout->addWidget(widget);
}

void MenuBar::setCentreLayoutSpacing(int spacing)
{
    m_centreLayout->setSpacing(spacing);
}

void MenuBar::remoteMuteChanged()
{
    CallView* view = getCallView();
    if (!view || !view->call())
        return;
    Models::Call* call = view->call();
    unsigned long long since = 0;
    if (call->isAudioRemotelyBlocked(&since)) {
        m_muteButton->showBadge(-1);
        m_muteButton->setToolTip(call->canBlockOwnAudio() ? tr("lan_microphone_system_access")
                                                          : tr("lan_microphone_system_no_access"));
    } else {
        m_muteButton->hideBadge();
    }
}

void MenuBar::audioMuteChanged(ClientCore::Models::MUTE_STATE muted)
{
    // State 0: an endpoint carries the audio, the button stays as it is.
    if (muted == ClientCore::Models::MUTE_STATE(1)) {
        m_muteButton->setEnabled(true);
        m_muteButton->setActive(false);
        m_muteButton->setToolTip(tr("lan_microphone_mute"));
    } else if (muted == ClientCore::Models::MUTE_STATE(2)) {
        m_muteButton->setEnabled(true);
        m_muteButton->setActive(true);
        m_muteButton->setToolTip(tr("lan_microphone_unmute"));
    }
}

void MenuBar::participationModeChanged(Models::PARTICIPATION_MODE participationMode, bool, bool)
{
    m_muteButton->setVisible(!Models::getActiveEndpoint(nullptr) &&
                             participationMode == Models::PARTICIPATION_MODE_JOIN_ALTERNATE);
}

void MenuBar::muteAudioClicked(bool)
{
    Models::muteAudio(Models::audioMuted() == ClientCore::Models::MUTE_STATE(1));
}

// MainWindowMenuBar

MainWindowMenuBar::MainWindowMenuBar(bool tightCentre, QWidget* parent)
    : MenuBar(tightCentre, parent), m_debugButton(nullptr), m_shareMenu(nullptr),
      m_lowTrafficAction(nullptr), m_displayDebugAction(nullptr), m_endpoint(nullptr),
      m_presentation(false)
{
    if (debugControlsEnabled) {
        QMenu* menu = new QMenu(this);
        connect(menu->addAction("&Network debug"), &QAction::triggered, this,
                &MainWindowMenuBar::networkDebugSelected);
        connect(menu->addAction("&Media sessions"), &QAction::triggered, this,
                &MainWindowMenuBar::mediaSessionsSelected);
        connect(menu->addAction("Models"), &QAction::triggered, this,
                &MainWindowMenuBar::modelsSelected);
        connect(menu->addAction("XMPP debug"), &QAction::triggered, this,
                &MainWindowMenuBar::xmppDebugSelected);
        connect(menu->addAction("&Dump diagnostic information"), &QAction::triggered, this,
                &MainWindowMenuBar::dumpDiagnosticsSelected);
        m_lowTrafficAction = menu->addAction("Low &Traffic");
        m_lowTrafficAction->setCheckable(true);
        connect(m_lowTrafficAction, &QAction::toggled, this, &MainWindowMenuBar::lowTrafficToggled);
        connect(menu->addAction("Send display size hint"), &QAction::triggered, this,
                &MainWindowMenuBar::resizeDisplaySelected);
        QMenu* media = menu->addMenu("Media state");
        connect(media->addAction("Running"), &QAction::triggered, this,
                &MainWindowMenuBar::runningStateChosen);
        connect(media->addAction("Idle"), &QAction::triggered, this,
                &MainWindowMenuBar::idleStateChosen);
        connect(media->addAction("Sleep"), &QAction::triggered, this,
                &MainWindowMenuBar::sleepStateChosen);
        connect(menu->addAction("Drop Network"), &QAction::triggered, this,
                &MainWindowMenuBar::dropNetworkSelected);
        connect(menu->addAction("Crash"), &QAction::triggered, this,
                &MainWindowMenuBar::crashChosen);
        connect(menu->addAction("Send MF Debug"), &QAction::triggered, this,
                &MainWindowMenuBar::mediaDebugSelected);
        m_displayDebugAction = menu->addAction("Display &Debug");
        m_displayDebugAction->setCheckable(true);
        connect(m_displayDebugAction, &QAction::toggled, this,
                &MainWindowMenuBar::displayDebugToggled);
        m_debugButton = new QToolButton(this);
        m_debugButton->setText("&Debug ");
        m_debugButton->setMenu(menu);
        m_debugButton->setPopupMode(QToolButton::InstantPopup);
    }
    setObjectName("menu");

    m_shareButton = new ToolbarButton(tr("lan_toolbar_share_app_or_desktop"),
                                      tr("lan_toolbar_share_app_or_desktop_tooltip"),
                                      TOOLBAR_BUTTON_PLAIN, true, true, this);
    m_shareButton->setObjectName("greyToolbarButton");
    m_shareMenu = new MagicMenu(new ShareApplicationTopPanel(nullptr), m_shareButton, this);
    m_shareButton->setMenu(m_shareMenu);

    m_connectDeviceIcon = ":/devices-computer";
    m_connectDeviceButton =
        new ToolbarButton(m_connectDeviceIcon, tr("lan_toolbar_audio_video_tooltip"),
                          TOOLBAR_BUTTON_CONNECT_DEVICE, true, false, this);
    m_connectDeviceButton->setIconSize(QSize(32, 32));
    connect(m_connectDeviceButton, &ToolbarButton::buttonClicked, this,
            &MainWindowMenuBar::toolbarButtonPressed);

    m_settingsButton = new ToolbarButton(":/topbar-settings", tr("lan_toolbar_settings_tooltip"),
                                         TOOLBAR_BUTTON_USER_MENU, true, false, this);
    m_settingsButton->setIconSize(QSize(32, 32));
    m_settingsButton->configure(true, false, false, false);
    connect(m_settingsButton, &ToolbarButton::buttonClicked, this,
            &MainWindowMenuBar::toolbarButtonPressed);

    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &MainWindowMenuBar::activeEndpointChanged);
}

MainWindowMenuBar::~MainWindowMenuBar()
{
    if (m_endpoint)
        m_endpoint->release(this, __FILE__, __LINE__);
}

void MainWindowMenuBar::setConnectDeviceIcon(const QString& base)
{
    m_connectDeviceIcon = base;
    m_connectDeviceButton->setIconName(base);
}

void MainWindowMenuBar::activeEndpointChanged(Models::SipEndpoint* endpoint, bool)
{
    if (m_endpoint) {
        disconnect(m_endpoint, nullptr, this, nullptr);
        m_endpoint->release(this, __FILE__, __LINE__);
    }
    m_endpoint = endpoint;
    if (!m_endpoint) {
        endpointStatusChanged(nullptr, false);
        return;
    }
    m_endpoint->reference(this, __FILE__, __LINE__);
    connect(m_endpoint, &Models::SipEndpoint::signalConnectionStatusChanged, this,
            &MainWindowMenuBar::endpointConnectionStatusChanged);
    endpointStatusChanged(m_endpoint, m_endpoint->connected());
}

void MainWindowMenuBar::endpointConnectionStatusChanged(bool connected)
{
    endpointStatusChanged(m_endpoint, connected);
}

void MainWindowMenuBar::endpointStatusChanged(Models::SipEndpoint* endpoint, bool connected)
{
    m_connectDeviceButton->setActive(connected);
    if (endpoint) {
        char uri[256];
        ClientCore::Models::SIP_ENDPOINT_TYPE type = 0;
        endpoint->getEndpointSettings(uri, sizeof(uri), &type);
        setConnectDeviceIcon(type != 0 ? ":/devices-video-system" : ":/devices-phone");
    } else {
        setConnectDeviceIcon(m_presentation && Models::getActiveCall(nullptr)
                                 ? ":/devices-computer-presentation"
                                 : ":/devices-computer");
    }
}

void MainWindowMenuBar::updateConnectDeviceIcon(Models::PARTICIPATION_MODE participationMode, bool,
                                                bool)
{
    m_presentation = participationMode == Models::PARTICIPATION_MODE_JOIN;
    if (Models::getActiveEndpoint(nullptr))
        return;
    setConnectDeviceIcon(m_presentation && Models::getActiveCall(nullptr)
                             ? ":/devices-computer-presentation"
                             : ":/devices-computer");
}

void MainWindowMenuBar::crashChosen()
{
    printf("Crashing!\n");
    fflush(stdout);
    // The crash handler armed at start-up writes its dump on the way out.
    abort();
}

void MainWindowMenuBar::runningStateChosen()
{
    Q_EMIT mediaStateChosen(ClientCore::Media::MEDIA_ACTIVITY_STATE_RUNNING);
}

void MainWindowMenuBar::idleStateChosen()
{
    Q_EMIT mediaStateChosen(ClientCore::Media::MEDIA_ACTIVITY_STATE_IDLE);
}

void MainWindowMenuBar::sleepStateChosen()
{
    Q_EMIT mediaStateChosen(ClientCore::Media::MEDIA_ACTIVITY_STATE_SLEEP);
}

void MainWindowMenuBar::hideEvent(QHideEvent* event)
{
    m_shareMenu->hide();
    MenuBar::hideEvent(event);
}

// HomeScreenMenuBar

namespace {

ToolbarButton* makeTab(const QString& text, bool leftEnd, bool rightEnd, QWidget* parent)
{
    ToolbarButton* tab = new ToolbarButton(text, QString(), TOOLBAR_BUTTON_TAB, true, true, parent);
    tab->setMinimumWidth(112);
    tab->configure(true, true, leftEnd, rightEnd);
    return tab;
}

} // namespace

HomeScreenMenuBar::HomeScreenMenuBar(QWidget* parent) : MainWindowMenuBar(true, parent)
{
    m_newCallButton =
        new ToolbarButton(tr("lan_toolbar_new_call"), tr("lan_toolbar_new_call_tooltip"),
                          TOOLBAR_BUTTON_TAB, true, true, this);
    m_newCallButton->configure(true, true, true, true);
    connect(m_newCallButton, &QAbstractButton::clicked, this, &HomeScreenMenuBar::newCallPressed);
    addLeftWidget(m_newCallButton);
    if (m_debugButton)
        addLeftWidget(m_debugButton);

    m_activityButton = makeTab(tr("lan_toolbar_tab_calls"), true, false, this);
    m_peopleButton = makeTab(tr("lan_toolbar_tab_contacts"), false, false, this);
    m_groupsButton = makeTab(tr("lan_toolbar_tab_meetrooms"), false, true, this);
    connect(m_activityButton, &QAbstractButton::clicked, this, &HomeScreenMenuBar::activityPressed);
    connect(m_peopleButton, &QAbstractButton::clicked, this, &HomeScreenMenuBar::peoplePressed);
    connect(m_groupsButton, &QAbstractButton::clicked, this, &HomeScreenMenuBar::groupsPressed);
    addCentreWidget(m_activityButton);
    addCentreWidget(m_peopleButton);
    addCentreWidget(m_groupsButton);

    m_connectDeviceButton->configure(true, false, false, false);
    addRightWidget(m_connectDeviceButton);
    addRightWidget(m_settingsButton);
    m_activeCallIndicator = new ActiveCallIndicator(this);
    m_activeCallIndicator->hide();
    addRightWidget(m_activeCallIndicator);

    m_muteButton->hide();
    m_shareButton->hide();

    Models::ModelEventHandler* handler = Models::getEventHandler();
    connect(handler, &Models::ModelEventHandler::signalActiveCallChanged, this,
            &HomeScreenMenuBar::activeCallChanged);
    connect(handler, &Models::ModelEventHandler::signalActiveEndpointChanged, this,
            &HomeScreenMenuBar::activeEndpointChanged);
    connect(handler, &Models::ModelEventHandler::signalUserProfileReceived, this,
            &HomeScreenMenuBar::userProfileReceived);
    newCallPressed();
}

ToolbarButton* HomeScreenMenuBar::tabButton(HOME_SCREEN_TAB tab) const
{
    switch (tab) {
    case HOME_SCREEN_TAB_NEW_CALL:
        return m_newCallButton;
    case HOME_SCREEN_TAB_ACTIVITY:
        return m_activityButton;
    case HOME_SCREEN_TAB_PEOPLE:
        return m_peopleButton;
    case HOME_SCREEN_TAB_GROUPS:
        return m_groupsButton;
    }
    return nullptr;
}

void HomeScreenMenuBar::chooseTab(HOME_SCREEN_TAB tab)
{
    m_newCallButton->setChecked(tab == HOME_SCREEN_TAB_NEW_CALL);
    m_activityButton->setChecked(tab == HOME_SCREEN_TAB_ACTIVITY);
    m_peopleButton->setChecked(tab == HOME_SCREEN_TAB_PEOPLE);
    m_groupsButton->setChecked(tab == HOME_SCREEN_TAB_GROUPS);
    Q_EMIT homeScreenTabChosen(tab);
}

void HomeScreenMenuBar::newCallPressed()
{
    chooseTab(HOME_SCREEN_TAB_NEW_CALL);
}

void HomeScreenMenuBar::activityPressed()
{
    chooseTab(HOME_SCREEN_TAB_ACTIVITY);
}

void HomeScreenMenuBar::peoplePressed()
{
    chooseTab(HOME_SCREEN_TAB_PEOPLE);
}

void HomeScreenMenuBar::groupsPressed()
{
    chooseTab(HOME_SCREEN_TAB_GROUPS);
}

void HomeScreenMenuBar::activityBadgeValueChanged(int value)
{
    if (value != 0)
        m_activityButton->showBadge(value);
    else
        m_activityButton->hideBadge();
}

void HomeScreenMenuBar::userProfileReceived()
{
    ZvManagementClientMessages::UserProfile profile = {};
    Models::getUserProfile(&profile);
    if (profile.m_canCreateCall) {
        m_newCallButton->setText(tr("lan_toolbar_new_call"));
        m_newCallButton->setToolTip(tr("lan_toolbar_new_call_tooltip"));
    } else {
        m_newCallButton->setText(tr("lan_toolbar_join_call"));
        m_newCallButton->setToolTip(tr("lan_toolbar_join_call_tooltip"));
    }
}

void HomeScreenMenuBar::connectDeviceAnyOptionsAvailable(bool optionsAvailable)
{
    m_connectDeviceButton->setEnabled(optionsAvailable);
}

void HomeScreenMenuBar::activeCallChanged(Models::Call* call, bool setLocally)
{
    m_activeCallIndicator->setCall(call);
    m_activeCallIndicator->setVisible(call != nullptr);
    if (call && setLocally) {
        char name[256] = "";
        call->getDisplayName(name, sizeof(name));
        m_activeCallIndicator->setToolTip(richToolTip(
            tr("lan_toolbar_return_to_call_tooltip").arg(labelTextFromCore(name, sizeof(name)))));
    }
}

void HomeScreenMenuBar::toolbarButtonPressed(TOOLBAR_BUTTON button, bool checked)
{
    if (button == TOOLBAR_BUTTON_USER_MENU) {
        m_connectDeviceButton->setChecked(false);
        m_settingsButton->setChecked(checked);
        Q_EMIT userMenuPressed(checked);
    } else if (button == TOOLBAR_BUTTON_CONNECT_DEVICE) {
        m_connectDeviceButton->setChecked(checked);
        m_settingsButton->setChecked(false);
        Q_EMIT connectDevicePressed(checked);
    }
}

void HomeScreenMenuBar::resetOnLogin()
{
    newCallPressed();
    if (m_settingsButton->isChecked())
        m_settingsButton->click();
}

void HomeScreenMenuBar::hideSideMenus()
{
    toolbarButtonPressed(TOOLBAR_BUTTON_CONNECT_DEVICE, false);
    toolbarButtonPressed(TOOLBAR_BUTTON_USER_MENU, false);
}

// MinimisedMenuBar

MinimisedMenuBar::MinimisedMenuBar(QWidget* parent)
    : MenuBar(false, parent), m_layoutsButton(nullptr), m_layoutsMenu(nullptr),
      m_mode(Models::PARTICIPATION_MODE_NONE)
{
    m_muteButton->setMinimumWidth(48);
    m_muteButton->configure(false, true, false, false);
    m_muteButton->setVisible(Models::getActiveEndpoint(nullptr) == nullptr);
    addLeftWidget(m_muteButton);

    m_stopSharingButton = new ToolbarButton(tr("lan_share_item_stop"), QString(),
                                            TOOLBAR_BUTTON_PLAIN, false, true, this);
    m_stopSharingButton->setMinimumWidth(104);
    m_stopSharingButton->setObjectName("redToolbarButton");
    connect(m_stopSharingButton, &QAbstractButton::clicked, this, &MinimisedMenuBar::sharePressed);
    addCentreWidget(m_stopSharingButton);

    CallView* view = getCallView();
    if (view) {
        m_layoutsButton = new ToolbarButton(":/topbar-layout", tr("lan_in_call_layouts"),
                                            TOOLBAR_BUTTON_PLAIN, false, false, this);
        m_layoutsButton->setIconSize(QSize(34, 24));
        m_layoutsButton->setMinimumWidth(48);
        m_layoutsButton->setPopupMode(QToolButton::InstantPopup);
        m_layoutsButton->configure(false, true, false, false);
        m_layoutsMenu = new SlightlyDroopyMenu(nullptr);
        m_layoutsMenu->setObjectName("layoutPickerMenu");
        QWidgetAction* action = new QWidgetAction(m_layoutsMenu);
        action->setDefaultWidget(view->createLayoutPicker(true, m_layoutsMenu));
        m_layoutsMenu->addAction(action);
        m_layoutsButton->setMenu(m_layoutsMenu);
        addRightWidget(m_layoutsButton);
        connect(m_layoutsMenu, &QMenu::aboutToHide, this, &MinimisedMenuBar::menuHidden);
        connect(view, &CallView::localParticipationChanged, this,
                &MinimisedMenuBar::participationModeChanged);
        participationModeChanged(view->isInConference(), true, true);
    }
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &MinimisedMenuBar::activeEndpointChanged);
}

bool MinimisedMenuBar::isMenuOpen() const
{
    return m_layoutsMenu && m_layoutsMenu->isVisible();
}

void MinimisedMenuBar::hideButtons()
{
    hide();
}

void MinimisedMenuBar::showButtons()
{
    show();
}

void MinimisedMenuBar::participationModeChanged(Models::PARTICIPATION_MODE participationMode, bool,
                                                bool)
{
    m_mode = participationMode;
    if (m_layoutsButton) {
        const bool endpoint = Models::getActiveEndpoint(nullptr) != nullptr;
        m_layoutsButton->setVisible(endpoint ? Models::getActiveCall(nullptr) != nullptr
                                             : participationMode ==
                                                   Models::PARTICIPATION_MODE_JOIN_ALTERNATE);
    }
    MenuBar::participationModeChanged(participationMode, false, false);
}

void MinimisedMenuBar::activeEndpointChanged(Models::SipEndpoint*, bool)
{
    participationModeChanged(m_mode, false, false);
}

} // namespace Ui
} // namespace PcClient
