#include "clients/pc/ui/call_setup/contact_call.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/call_setup/teleconferencing_equipment.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/widgets/widgets.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

namespace {

QString contactName(const ClientCore::Models::Contact* contact)
{
    char name[256] = {};
    contact->getDisplayName(name, sizeof(name));
    return labelTextFromCore(name, sizeof(name));
}

} // namespace

HomeScreenCallButton::HomeScreenCallButton(bool shareOption, bool wide, QWidget* parent)
    : QWidget(parent), m_callButton(new QPushButton(this)), m_methodButton(new QPushButton(this)),
      m_wide(wide), m_isActiveCall(false)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_callButton->setIconSize(QSize(32, 32));
    m_callButton->setMinimumWidth(wide ? 76 : 64);
    m_methodButton->setIconSize(QSize(32, 32));
    m_methodButton->setFixedWidth(32);
    m_methodButton->setObjectName("methodButton");
    MagicMenu* menu = new MagicMenu(nullptr, m_methodButton, m_methodButton);
    ConnectDeviceTopPanel* panel = new ConnectDeviceTopPanel(shareOption, false, menu);
    menu->setWidget(panel);
    m_methodButton->setMenu(menu);
    layout->addWidget(m_callButton);
    layout->addWidget(m_methodButton);
    setMinimumHeight(32);
    setObjectName("noActiveCall");

    connect(m_callButton, &QPushButton::clicked, this,
            static_cast<void (HomeScreenCallButton::*)()>(&HomeScreenCallButton::callPressed));
    connect(panel, &ConnectDeviceTopPanel::resourceChosen, this,
            &HomeScreenCallButton::resourceChosen);
    configureButton();
    Models::ModelEventHandler* hub = Models::getEventHandler();
    connect(hub, &Models::ModelEventHandler::signalActiveCallChanged, this,
            &HomeScreenCallButton::setActiveCallButton);
    connect(hub, &Models::ModelEventHandler::signalActiveEndpointChanged, this,
            &HomeScreenCallButton::configureButton);
    connect(Models::getEndpointList(), &Models::SipEndpointList::signalResourceAdded, this,
            &HomeScreenCallButton::configureButton);
    connect(Models::getEndpointList(), &Models::SipEndpointList::signalResourceRemoved, this,
            &HomeScreenCallButton::configureButton);
    connect(hub, &Models::ModelEventHandler::signalVideoMuteChanged, this,
            &HomeScreenCallButton::configureButton);
}

void HomeScreenCallButton::setCall(Models::Call* call)
{
    m_call = call;
    setActiveCallButton();
}

void HomeScreenCallButton::setActiveCallButton()
{
    m_isActiveCall = m_call && Models::getActiveCall(nullptr) == m_call.data();
    setObjectName(m_isActiveCall ? "isTheActiveCall" : "noActiveCall");
    Q_EMIT isActiveCall(m_isActiveCall);
    setStyleSheet(QString());
    configureButton();
}

void HomeScreenCallButton::configureButton()
{
    m_callButton->setIcon(
        QIcon(m_isActiveCall ? ":/action-call-camera-gray.png" : ":/action-call-camera.png"));
    m_callButton->setToolTip(tr("lan_call_button_tooltip_join"));
    m_methodButton->setIcon(
        QIcon(m_isActiveCall ? ":/action-call-arrow-gray.png" : ":/action-call-arrow.png"));
    m_methodButton->setToolTip(tr("lan_call_button_tooltip_join_more"));
    refreshButtons();
}

void HomeScreenCallButton::refreshButtons()
{
    if (Models::getActiveEndpoint(nullptr)) {
        setMinimumWidth(m_wide ? 108 : 64);
        m_methodButton->hide();
        m_callButton->setObjectName("refreshNotMethod");
        m_callButton->setStyleSheet(QString());
    } else {
        setMinimumWidth(m_wide ? 108 : 96);
        m_methodButton->show();
        m_callButton->setObjectName("refreshWithMethod");
        m_callButton->setStyleSheet(QString());
        // Hidden and shown again so the rules for the new name take effect.
        m_callButton->hide();
        m_callButton->show();
    }
}

void HomeScreenCallButton::callPressed()
{
    Models::CallParameters parameters;
    parameters.m_endpoint = Models::getActiveEndpoint(nullptr);
    Q_EMIT callPressed(parameters);
}

void HomeScreenCallButton::resourceChosen(Models::CallParameters callParameters)
{
    Q_EMIT callPressed(callParameters);
}

void ContactCallFinder::object(ClientCore::Models::ServerObject* object)
{
    Models::Call* call = dynamic_cast<Models::Call*>(object);
    if (call && m_contact && call->getContact() == m_contact)
        m_call = call;
}

HomeScreenContactPopupWindow::HomeScreenContactPopupWindow(Models::Contact* contact,
                                                           const QString& text, QWidget* parent)
    : QMenu(parent), m_pictureLabel(new QLabel(this)), m_nameLabel(richTextLabel(this)),
      m_contact(contact), m_chatButton(nullptr), m_callButton(nullptr),
      m_closeAction(new QAction(this))
{
    m_contact->reference(this, __FILE__, __LINE__);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setMinimumWidth(240);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    QHBoxLayout* top = new QHBoxLayout();
    top->setContentsMargins(12, 4, 12, 12);
    top->setSpacing(12);
    presenceChanged();
    top->addWidget(m_pictureLabel);
    QVBoxLayout* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 8, 0, 0);
    texts->setSpacing(0);
    texts->addStretch();
    m_nameLabel->setObjectName("popupWindowName");
    displayNameChanged();
    texts->addWidget(m_nameLabel);
    if (!text.isEmpty()) {
        QLabel* sub = new QLabel(text, this);
        sub->setObjectName("subText");
        texts->addWidget(sub);
    }
    texts->addStretch();
    top->addLayout(texts, 1);
    layout->addLayout(top);

    if (contact->canCall() || contact->canChat()) {
        QFrame* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setObjectName("line");
        layout->addWidget(line);
        QHBoxLayout* buttons = new QHBoxLayout();
        buttons->setContentsMargins(8, 8, 8, 8);
        buttons->setSpacing(8);
        buttons->addStretch();
        if (contact->canChat()) {
            m_chatButton = new QPushButton(this);
            m_chatButton->setToolTip(tr("lan_contacts_button_chat"));
            m_chatButton->setIcon(QIcon(":/action-chat.png"));
            m_chatButton->setIconSize(QSize(32, 32));
            m_chatButton->setMinimumHeight(32);
            m_chatButton->setMinimumWidth(108);
            m_chatButton->setObjectName("greyButton");
            buttons->addWidget(m_chatButton);
            connect(m_chatButton, &QPushButton::clicked, this,
                    &HomeScreenContactPopupWindow::chatPressed);
        }
        if (contact->canCall()) {
            m_callButton = new HomeScreenCallButton(true, true, this);
            buttons->addWidget(m_callButton);
            connect(m_callButton,
                    static_cast<void (HomeScreenCallButton::*)(Models::CallParameters)>(
                        &HomeScreenCallButton::callPressed),
                    this, &HomeScreenContactPopupWindow::callPressed);
        }
        layout->addLayout(buttons);
    }

    m_closeAction->setVisible(false);
    addAction(m_closeAction);
    connect(m_closeAction, &QAction::triggered, this,
            &HomeScreenContactPopupWindow::actionTriggered);
    connect(contact, &Models::Contact::signalPresenceChanged, this,
            &HomeScreenContactPopupWindow::presenceChanged);
    connect(contact, &Models::Contact::signalDisplayNameChanged, this,
            &HomeScreenContactPopupWindow::displayNameChanged);
    connectionStatusChanged();
    connect(eventCannon, &UiEventCannon::xmppConnected, this,
            &HomeScreenContactPopupWindow::connectionStatusChanged);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this,
            &HomeScreenContactPopupWindow::connectionStatusChanged);
}

HomeScreenContactPopupWindow::~HomeScreenContactPopupWindow()
{
    m_contact->release(this, __FILE__, __LINE__);
}

void HomeScreenContactPopupWindow::chatPressed()
{
    m_contact->getOnActivityList();
    m_closeAction->trigger();
}

void HomeScreenContactPopupWindow::callPressed(Models::CallParameters parameters)
{
    ContactCallFinder finder(m_contact);
    Models::getCallList()->enumerate(&finder);
    if (finder.found())
        joinCall(finder.found(), parameters);
    else
        startCall(m_contact, m_contact->getContactMethod(), parameters);
    m_closeAction->trigger();
}

void HomeScreenContactPopupWindow::actionTriggered()
{
    Q_EMIT popupClosing();
    close();
}

void HomeScreenContactPopupWindow::closeEvent(QCloseEvent* e)
{
    Q_EMIT popupClosing();
    QMenu::closeEvent(e);
}

void HomeScreenContactPopupWindow::presenceChanged()
{
    m_pictureLabel->setPixmap(
        m_contact->drawAvatarWithPresence(QColor(255, 255, 255, 255), QColor(0, 0, 0, 128)));
}

void HomeScreenContactPopupWindow::displayNameChanged()
{
    m_nameLabel->setText(contactName(m_contact));
}

void HomeScreenContactPopupWindow::connectionStatusChanged()
{
    const bool connected = Xmpp::isConnected();
    if (m_chatButton)
        m_chatButton->setEnabled(connected);
    if (m_callButton)
        m_callButton->setEnabled(connected);
}

} // namespace Ui
} // namespace PcClient
