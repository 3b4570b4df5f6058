#include "clients/pc/ui/home/home_contact_info.h"

#include "client_core/branding/jid_mangling.h"
#include "clients/pc/models/jid_support.h"
#include "clients/pc/ui/chat/chat_window.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace PcClient {
namespace Ui {

using ClientCore::Models::ContactMethod;

namespace {

enum { DETAILS_XMPP = 0, DETAILS_SIP = 1, DETAILS_PHONE = 2, DETAILS_EMAIL = 3 };

QFrame* infoLine(const char* name, QWidget* parent)
{
    QFrame* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(name);
    return line;
}

bool isCallableMethod(const ContactMethod* method)
{
    return method->getType() >= ClientCore::Models::CONTACT_METHOD_TYPE_XMPP &&
           method->getType() < ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL;
}

QString contactTitleText(const Models::Contact* contact)
{
    char name[256] = {};
    contact->getDisplayName(name, sizeof(name));
    return labelTextFromCore(name, sizeof(name));
}

} // namespace

QString contactMethodIconPath(ClientCore::Models::CONTACT_METHOD_TYPE type)
{
    switch (type) {
    case ClientCore::Models::CONTACT_METHOD_TYPE_XMPP:
    case ClientCore::Models::CONTACT_METHOD_TYPE_SIP:
        return ":/contact-method-video.png";
    case ClientCore::Models::CONTACT_METHOD_TYPE_PHONE:
        return ":/contact-method-phone.png";
    case ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL:
        return ":/contact-method-email.png";
    default:
        return QString();
    }
}

QString contactMethodText(const ContactMethod* method)
{
    const std::string& address = method->getAddress();
    if (method->getType() != ClientCore::Models::CONTACT_METHOD_TYPE_XMPP)
        return QString::fromStdString(address);
    char unescaped[257] = {};
    ::Xmpp::unescapeJid(unescaped, sizeof(unescaped), address.c_str(), address.size());
    ClientCore::Branding::BrandingData options;
    Models::ModelBase::getBrandingOptions(&options);
    return QString::fromStdString(ClientCore::Branding::demangleJid(unescaped, &options));
}

// ---- RowLabelWidget ----

RowLabelWidget::RowLabelWidget(QWidget* left, QWidget* right, QWidget* parent)
    : QWidget(parent), m_left(left), m_right(right)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    if (left)
        layout->addWidget(left, 1);
    layout->addStretch(100);
    if (right)
        layout->addWidget(right, 2);
}

void RowLabelWidget::setRightWidget(QWidget* widget)
{
    delete m_right;
    m_right = widget;
    if (widget)
        static_cast<QHBoxLayout*>(layout())->addWidget(widget, 2);
}

QSize RowLabelWidget::sizeHint() const
{
    const QSize hint = QWidget::sizeHint();
    return QSize(qMax(hint.width(), 200), qMax(hint.height(), 1));
}

// ---- ContactMethodButton ----

ContactMethodButton::ContactMethodButton(const ContactMethod* method, QWidget* parent)
    : SolidBackgroundWidget(parent), m_method(method)
{
    setMaximumWidth(256);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Plain text: an address may hold "<".
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setObjectName("text");
    m_text->setMinimumHeight(32);
    m_text->setText(contactMethodText(method));
    layout->addWidget(m_text, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_check = new QLabel(this);
    m_check->setObjectName("check");
    m_check->setPixmap(QIcon(":/check.png").pixmap(14, 14));
    m_check->hide();
    layout->addWidget(m_check, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void ContactMethodButton::setChecked(bool checked)
{
    m_checked = checked;
    m_check->setVisible(checked);
}

QString ContactMethodButton::text() const
{
    return m_text->text();
}

void ContactMethodButton::mousePressEvent(QMouseEvent*)
{
    setObjectName("pressed");
    Q_EMIT pushed(m_method);
}

// ---- ContactMethodAction ----

ContactMethodAction::ContactMethodAction(const ContactMethod* method, QWidget* parent)
    : ListDialogItem(QString(), contactMethodText(method),
                     QString::fromStdString(method->getLabel()), parent),
      m_method(method)
{
    // Plain text: an address or label may hold "<".
    m_textLabel->setTextFormat(Qt::PlainText);
    if (m_subtextLabel)
        m_subtextLabel->setTextFormat(Qt::PlainText);
    setMinimumSize(212, 56);
    setMaximumWidth(400);
    const QString icon = contactMethodIconPath(method->getType());
    if (!icon.isEmpty())
        setIcon(icon);
    connect(this, &QPushButton::clicked, this, &ContactMethodAction::selfClicked);
}

void ContactMethodAction::selfClicked()
{
    Q_EMIT contactMethodChosen(m_method);
}

// ---- ContactExtraInfo ----

ContactExtraInfo::ContactExtraInfo(Models::Contact* contact, QWidget* parent)
    : QScrollArea(parent), m_contact(contact)
{
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = new SolidBackgroundWidget(this);
    m_body->setObjectName("HomeScreenInfoPaneBody");
    m_form = new QFormLayout(m_body);
    m_form->setContentsMargins(30, 24, 30, 24);
    m_form->setVerticalSpacing(0);
    m_form->setHorizontalSpacing(12);
    m_form->setFormAlignment(Qt::AlignHCenter);
    m_form->setLabelAlignment(Qt::AlignRight);

    const char* names[4] = {
        QT_TR_NOOP("lan_contacts_first_name"), QT_TR_NOOP("lan_contacts_last_name"),
        QT_TR_NOOP("lan_contacts_job_title"), QT_TR_NOOP("lan_contacts_organisation")};
    for (int i = 0; i < 4; ++i) {
        m_nameLabels[i] = new RowLabelWidget(nullptr, new QLabel(tr(names[i]), m_body), m_body);
        m_values[i] = new QLabel(m_body);
        m_values[i]->setObjectName("value");
        m_values[i]->setTextFormat(Qt::PlainText);
        m_form->addRow(m_nameLabels[i], m_values[i]);
    }
    const char* headings[4] = {
        QT_TR_NOOP("lan_contacts_method_xmpp"), QT_TR_NOOP("lan_contacts_method_sip"),
        QT_TR_NOOP("lan_contacts_method_phone"), QT_TR_NOOP("lan_contacts_method_email")};
    for (int i = 0; i < 4; ++i) {
        Section& section = m_sections[i];
        section.line = infoLine("lineOnLightGrey", m_body);
        m_form->addRow(section.line);
        QLabel* heading =
            new QLabel(i == DETAILS_XMPP ? tr(headings[i]) : tr(headings[i]).toUpper(), m_body);
        section.label = i == DETAILS_XMPP ? new RowLabelWidget(nullptr, heading, m_body)
                                          : new RowLabelWidget(heading, nullptr, m_body);
        section.label->layout()->setContentsMargins(0, 8, 0, 8);
        section.field = new QWidget(m_body);
        QHBoxLayout* holder = new QHBoxLayout(section.field);
        holder->setContentsMargins(0, 0, 0, 0);
        m_form->addRow(section.label, section.field);
    }
    setWidget(m_body);
    populateData();
}

void ContactExtraInfo::populateData()
{
    for (Section& section : m_sections) {
        section.line->hide();
        section.label->hide();
        section.field->hide();
    }
    const std::string values[4] = {m_contact->getFirstName(), m_contact->getLastName(),
                                   m_contact->getJobTitle(), m_contact->getOrganisation()};
    for (int i = 0; i < 4; ++i) {
        m_values[i]->setText(QString::fromStdString(values[i]));
        const bool shown = i < 2 || !values[i].empty();
        m_nameLabels[i]->setVisible(shown);
        m_values[i]->setVisible(shown);
    }
    m_contact->enumerateContactMethods(this);
}

void ContactExtraInfo::contactMethod(ContactMethod* method)
{
    int index;
    switch (method->getType()) {
    case ClientCore::Models::CONTACT_METHOD_TYPE_XMPP:
        index = DETAILS_XMPP;
        break;
    case ClientCore::Models::CONTACT_METHOD_TYPE_SIP:
        index = DETAILS_SIP;
        break;
    case ClientCore::Models::CONTACT_METHOD_TYPE_PHONE:
        index = DETAILS_PHONE;
        break;
    case ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL:
        index = DETAILS_EMAIL;
        break;
    default:
        return;
    }
    Section& section = m_sections[index];
    ContactMethodButton* button = new ContactMethodButton(method, m_body);
    m_buttons.insert(button);
    connect(button, &ContactMethodButton::pushed, this, &ContactExtraInfo::methodButtonPressed);
    section.line->show();
    section.label->show();
    section.field->show();
    if (index == DETAILS_XMPP) {
        section.field->layout()->addWidget(button);
        section.used = true;
        return;
    }
    QLabel* label = new QLabel(QString::fromStdString(method->getLabel()), m_body);
    label->setTextFormat(Qt::PlainText);
    if (!section.used) {
        section.label->setRightWidget(label);
        section.field->layout()->addWidget(button);
        section.used = true;
        return;
    }
    // Each further method goes directly under the section's row.
    RowLabelWidget* cell = new RowLabelWidget(nullptr, label, m_body);
    cell->layout()->setContentsMargins(0, 8, 0, 8);
    int row = -1;
    QFormLayout::ItemRole role;
    m_form->getWidgetPosition(section.label, &row, &role);
    m_form->insertRow(row + 1, cell, button);
}

void ContactExtraInfo::setCheckedMethod(const ContactMethod* method)
{
    const ContactMethod* chosen = method ? method : m_contact->getContactMethod();
    for (ContactMethodButton* button : m_buttons)
        button->setChecked(button->getMethod() == chosen);
}

QSize ContactExtraInfo::sizeHint() const
{
    return m_body->sizeHint();
}

QList<ContactMethodButton*> ContactExtraInfo::methodButtons() const
{
    QList<ContactMethodButton*> buttons;
    for (int row = 0; row < m_form->rowCount(); ++row) {
        QLayoutItem* item = m_form->itemAt(row, QFormLayout::FieldRole);
        if (!item || !item->widget())
            continue;
        if (auto* button = qobject_cast<ContactMethodButton*>(item->widget()))
            buttons.append(button);
        else if (item->widget()->layout())
            for (int i = 0; i < item->widget()->layout()->count(); ++i)
                if (auto* held = qobject_cast<ContactMethodButton*>(
                        item->widget()->layout()->itemAt(i)->widget()))
                    buttons.append(held);
    }
    return buttons;
}

void ContactExtraInfo::methodButtonPressed(const ContactMethod* method)
{
    if (isCallableMethod(method))
        Q_EMIT contactMethodChosen(method);
}

// ---- ContactHeader ----

ContactHeader::ContactHeader(Models::Contact* contact, QWidget* parent)
    : QWidget(parent), m_contact(contact), m_method(nullptr),
      m_methodType(ClientCore::Models::CONTACT_METHOD_TYPE_XMPP), m_details(nullptr)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    QHBoxLayout* top = new QHBoxLayout();
    top->setContentsMargins(8, 3, 8, 6);
    top->setSpacing(8);
    m_avatar = new QLabel(this);
    top->addWidget(m_avatar);
    QHBoxLayout* nameBox = new QHBoxLayout();
    nameBox->setContentsMargins(0, 8, 0, 0);
    QVBoxLayout* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = new QLabel(this);
    m_title->setObjectName("titleLabel");
    m_title->setTextFormat(Qt::RichText);
    column->addWidget(m_title);
    m_subTitle = new QLabel(this);
    m_subTitle->setObjectName("subLabel");
    m_subTitle->setTextFormat(Qt::RichText);
    column->addWidget(m_subTitle);
    nameBox->addLayout(column);
    m_arrow = new QPushButton(this);
    m_arrow->setFixedSize(24, 24);
    QIcon arrowIcon(":/contact-method-arrow-desktop-normal.png");
    arrowIcon.addFile(":/contact-method-arrow-desktop-down.png", QSize(), QIcon::Active,
                      QIcon::Off);
    m_arrow->setIcon(arrowIcon);
    m_arrow->setIconSize(QSize(24, 24));
    nameBox->addWidget(m_arrow);
    top->addLayout(nameBox);
    top->addStretch(1);
    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 8, 0, 0);
    m_info = new QPushButton(tr("lan_management_view_button_info"), this);
    m_info->setToolTip(tr("lan_contacts_view_details"));
    m_info->setObjectName("inviteEdit");
    m_info->setMinimumSize(64, 32);
    m_info->setCheckable(true);
    m_info->setVisible(!contact->isServer());
    buttons->addWidget(m_info);
    m_edit = new QPushButton(this);
    m_edit->setObjectName("inviteEdit");
    m_edit->setMinimumSize(64, 32);
    m_edit->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_edit->setVisible(!contact->isServer() && !contact->isLocal());
    buttons->addWidget(m_edit);
    m_call = new HomeScreenCallButton(true, false, this);
    ZvManagementClientMessages::UserProfile profile = {};
    Models::getUserProfile(&profile);
    m_call->setVisible(!contact->isServer() && !contact->isLocal() && profile.m_canCreateCall);
    buttons->addWidget(m_call);
    top->addLayout(buttons);
    m_layout->addLayout(top);
    m_line = infoLine("line", this);
    m_line->hide();
    m_layout->addWidget(m_line);
    m_menu = new SlightlyDroopyMenu(this);

    connect(m_info, &QPushButton::clicked, this, &ContactHeader::infoPressed);
    connect(m_edit, &QPushButton::clicked, this, &ContactHeader::editPressed);
    connect(m_call, qOverload<Models::CallParameters>(&HomeScreenCallButton::callPressed), this,
            &ContactHeader::callPressed);
    connect(Models::getCallList(), &Models::CallList::signalCallAdded, this,
            &ContactHeader::updateCallButton);
    connect(Models::getCallList(), &Models::CallList::signalCallRemoved, this,
            &ContactHeader::updateCallButton);
    connect(contact, &Models::Contact::signalInfoChanged, this, &ContactHeader::contactInfoChanged);
    connect(contact, &Models::Contact::signalPresenceChanged, this,
            &ContactHeader::contactPresenceChanged);
    connect(eventCannon, &UiEventCannon::xmppConnected, this, &ContactHeader::xmppConnected);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &ContactHeader::xmppDisconnected);

    updateCallButton();
    contactInfoChanged();
    const bool connected = Xmpp::isConnected();
    m_edit->setEnabled(connected);
    m_call->setEnabled(connected);
}

QList<ContactMethodAction*> ContactHeader::menuEntries() const
{
    QList<ContactMethodAction*> entries;
    for (QWidgetAction* action : m_entries)
        entries.append(static_cast<ContactMethodAction*>(action->defaultWidget()));
    return entries;
}

void ContactHeader::showSubTitle()
{
    const ContactMethod* method = m_method ? m_method : m_contact->getContactMethod();
    m_subTitle->setText(method ? labelText(contactMethodText(method)) : QString());
}

void ContactHeader::contactMethod(ContactMethod* method)
{
    if (!isCallableMethod(method))
        return;
    QWidgetAction* action = new QWidgetAction(this);
    ContactMethodAction* entry = new ContactMethodAction(method, this);
    entry->setCheckable(true);
    entry->setChecked(method == m_contact->getContactMethod());
    action->setDefaultWidget(entry);
    connect(entry, &ContactMethodAction::contactMethodChosen, this,
            &ContactHeader::contactMethodChosen);
    m_menu->addAction(action);
    m_entries.append(action);
}

void ContactHeader::contactMethodChosen(const ContactMethod* method)
{
    m_menu->hide();
    m_method = method;
    if (method) {
        m_methodType = method->getType();
        m_methodAddress = method->getAddress();
    }
    showSubTitle();
    if (m_details)
        m_details->setCheckedMethod(method);
    for (ContactMethodAction* entry : menuEntries())
        entry->setChecked(entry->getMethod() == method);
}

void ContactHeader::infoPressed(bool checked)
{
    m_line->setVisible(checked);
    m_details->setVisible(checked);
}

void ContactHeader::editPressed()
{
    if (m_contact->shouldBeOnContactList())
        Q_EMIT contactEdited(m_contact);
    else
        m_contact->setInContactList(true);
}

void ContactHeader::callPressed(Models::CallParameters callParameters)
{
    ContactCallFinder finder(m_contact);
    Models::getCallList()->enumerate(&finder);
    if (finder.found())
        joinCall(finder.found(), callParameters);
    else
        startCall(m_contact, m_method, callParameters);
}

void ContactHeader::updateCallButton()
{
    ContactCallFinder finder(m_contact);
    Models::getCallList()->enumerate(&finder);
    m_call->setEnabled(m_contact->canCall());
    if (finder.found())
        m_call->setCall(finder.found());
}

void ContactHeader::contactInfoChanged()
{
    m_title->setText(contactTitleText(m_contact));
    m_avatar->setPixmap(m_contact->drawAvatarWithPresence(QColor("White"), QColor(0, 0, 0, 128)));
    // The method chosen earlier, while the contact still has it.
    if (m_method)
        m_method = m_contact->getContactMethod(m_methodType, m_methodAddress.c_str());
    showSubTitle();

    m_menu->clear();
    m_entries.clear();
    const unsigned callableCount = m_contact->enumerateCallableContactMethods(this);
    for (ContactMethodAction* entry : menuEntries())
        entry->setChecked(entry->getMethod() ==
                          (m_method ? m_method : m_contact->getContactMethod()));
    if (callableCount >= 2) {
        m_arrow->setMenu(m_menu);
        m_arrow->show();
    } else {
        m_arrow->setMenu(nullptr);
        m_arrow->hide();
    }

    ContactExtraInfo* details = new ContactExtraInfo(m_contact, this);
    details->setCheckedMethod(m_method);
    connect(details, &ContactExtraInfo::contactEdited, this, &ContactHeader::contactEdited);
    connect(details, &ContactExtraInfo::contactMethodChosen, this,
            &ContactHeader::contactMethodChosen);
    if (m_details) {
        const bool shown = m_details->isVisibleTo(this);
        const int at = m_layout->indexOf(m_details);
        m_layout->removeWidget(m_details);
        delete m_details;
        m_layout->insertWidget(at, details);
        details->setVisible(shown);
    } else {
        details->hide();
        m_layout->addWidget(details);
    }
    m_details = details;

    if (m_contact->shouldBeOnContactList()) {
        m_edit->setText(tr("lan_management_view_button_edit"));
        m_edit->setToolTip(tr("lan_contacts_edit_tooltip"));
        m_edit->setMinimumSize(64, 32);
    } else {
        m_edit->setText(tr("lan_contacts_button_add_contact"));
        m_edit->setToolTip(tr("lan_contacts_add_to_local_contacts"));
        m_edit->setMinimumSize(142, 32);
    }
    details->adjustSize();
}

void ContactHeader::contactPresenceChanged()
{
    m_avatar->setPixmap(m_contact->drawAvatarWithPresence(QColor("White"), QColor(0, 0, 0, 128)));
}

void ContactHeader::xmppConnected()
{
    m_edit->setEnabled(true);
    m_call->setEnabled(true);
}

void ContactHeader::xmppDisconnected()
{
    m_edit->setEnabled(false);
    m_call->setEnabled(false);
}

// ---- ContactInfo ----

ContactInfo::ContactInfo(Models::Contact* contact, QWidget* parent)
    : SolidBackgroundWidget(parent), m_contact(contact)
{
    m_contact->reference(this, __FILE__, __LINE__);
    setObjectName("HomeScreenInfoPane");
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new ContactHeader(contact, this);
    m_header->setObjectName("contactHeader");
    layout->addWidget(m_header);
    layout->addWidget(infoLine("line", this));
    ZvManagementClientMessages::UserProfile profile = {};
    Models::getUserProfile(&profile);
    if (profile.m_canChat) {
        m_chat = new ContactChatWindow(contact, this);
        layout->addWidget(m_chat, 1);
    } else {
        layout->addStretch(1);
    }
    connect(m_header, &ContactHeader::contactEdited, this, &ContactInfo::contactEdited);
}

ContactInfo::~ContactInfo()
{
    m_contact->release(this, __FILE__, __LINE__);
}

void ContactInfo::scheduleDestroy()
{
    deleteLater();
}

} // namespace Ui
} // namespace PcClient
