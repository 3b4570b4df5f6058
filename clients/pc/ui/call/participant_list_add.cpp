// The add-participants panel and its rows.
#include "clients/pc/ui/call/participant_list.h"

#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/home/home_contact_info.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "common/text_utils/zv_string.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace PcClient {
namespace Ui {

using ClientCore::Models::CONTACT_METHOD_TYPE;
using ZvManagementClientMessages::DirectoryServiceRecord;

namespace {

const int ADD_SPINNER_FRAME_MS = 125;

// Invites one person into the call the row belongs to.
void invite(const QWidget* row, Models::Contact* contact,
            const ClientCore::Models::ContactMethod* method)
{
    Models::Call* call = AddParticipantList::invitingCall(row);
    if (!call || !contact)
        return;
    ClientCore::Models::ParticipantInvitation invitation = {
        contact, const_cast<ClientCore::Models::ContactMethod*>(method)};
    call->invite({row, __FILE__, __LINE__}, &invitation, nullptr, 1);
}

// A row's contact-method arrow and the menu it opens.
QPushButton* addMethodButton(ListDialogItemWithButton* row, MagicMenuWidget* chooser,
                             MagicMenu** menuOut)
{
    QPushButton* button = row->addButton(
        ":/contact-method-arrow-desktop-normal.png", ":/contact-method-arrow-desktop-down.png",
        ListDialogItemWithButton::tr("lan_participant_list_contact_method_tooltip"), QSize(24, 24),
        QSize(24, 24));
    auto* menu = new MagicMenu(chooser, button, row);
    menu->setObjectName("menu");
    button->setMenu(menu);
    *menuOut = menu;
    return button;
}

// The first bytes-wise difference of two fixed-size texts.
template <size_t N> int compareField(const char (&a)[N], const char (&b)[N])
{
    return strncmp(a, b, N);
}

} // namespace

// ---- Contact methods -----------------------------------------------------------------------

ParticipantListContactMethod::ParticipantListContactMethod(CONTACT_METHOD_TYPE type,
                                                           const QString& address, QWidget* parent)
    : ListDialogItem(QString(), QString(), QString(), parent), m_method(nullptr), m_type(type),
      m_address(address)
{
    setMinimumSize(212, 56);
    setTypeIcon();
    setText(labelText(address));
}

ParticipantListContactMethod::ParticipantListContactMethod(
    const ClientCore::Models::ContactMethod* method, QWidget* parent)
    : ListDialogItem(QString(), QString(), QString(), parent), m_method(method),
      m_type(method->getType()), m_address(QString::fromStdString(method->getAddress()))
{
    setMinimumSize(212, 56);
    setTypeIcon();
    setText(labelText(m_address));
    setSubtext(labelText(QString::fromStdString(method->getLabel())));
}

void ParticipantListContactMethod::setTypeIcon()
{
    const QString icon = contactMethodIconPath(m_type);
    if (!icon.isEmpty())
        setIcon(icon);
}

void ParticipantListContactMethod::mousePressEvent(QMouseEvent*)
{
    if (m_method)
        Q_EMIT chosen(m_method);
    else
        Q_EMIT chosen(m_type, m_address);
}

ParticipantListContactMethodChooser::ParticipantListContactMethodChooser(
    const DirectoryServiceRecord* record, QWidget* parent)
    : MagicMenuWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    const struct
    {
        const char* field;
        CONTACT_METHOD_TYPE type;
    } fields[] = {
        {record->m_jid, ClientCore::Models::CONTACT_METHOD_TYPE_XMPP},
        {record->m_sip, ClientCore::Models::CONTACT_METHOD_TYPE_SIP},
        {record->m_phone, ClientCore::Models::CONTACT_METHOD_TYPE_PHONE},
        {record->m_mobile, ClientCore::Models::CONTACT_METHOD_TYPE_PHONE},
    };
    for (const auto& f : fields) {
        if (!f.field[0])
            continue;
        auto* entry = new ParticipantListContactMethod(f.type, textFromCore(f.field, 100), this);
        connect(entry,
                qOverload<CONTACT_METHOD_TYPE, QString>(&ParticipantListContactMethod::chosen),
                this,
                qOverload<CONTACT_METHOD_TYPE, QString>(
                    &ParticipantListContactMethodChooser::methodClicked));
        add(entry);
    }
}

ParticipantListContactMethodChooser::ParticipantListContactMethodChooser(Models::Contact* contact,
                                                                         QWidget* parent)
    : MagicMenuWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    contact->enumerateContactMethods(this);
}

void ParticipantListContactMethodChooser::contactMethod(ClientCore::Models::ContactMethod* method)
{
    if (method->getType() == ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL)
        return;
    auto* entry = new ParticipantListContactMethod(method, this);
    connect(
        entry,
        qOverload<const ClientCore::Models::ContactMethod*>(&ParticipantListContactMethod::chosen),
        this,
        qOverload<const ClientCore::Models::ContactMethod*>(
            &ParticipantListContactMethodChooser::methodClicked));
    add(entry);
}

void ParticipantListContactMethodChooser::add(ParticipantListContactMethod* entry)
{
    m_layout->addWidget(entry);
    m_entries.append(entry);
}

void ParticipantListContactMethodChooser::methodClicked(CONTACT_METHOD_TYPE type, QString address)
{
    Q_EMIT methodChosen(type, address);
    Q_EMIT trigger();
}

void ParticipantListContactMethodChooser::methodClicked(
    const ClientCore::Models::ContactMethod* method)
{
    Q_EMIT methodChosen(method);
    Q_EMIT trigger();
}

// ---- Typed address -------------------------------------------------------------------------

ParticipantListTypedContact::ParticipantListTypedContact(SearchBox* searchBox, QWidget* parent)
    : ListDialogItem(QString(), QString(), QString(), parent), m_searchBox(searchBox)
{
    connect(searchBox, &SearchBox::textChanged, this,
            &ParticipantListTypedContact::searchBoxTextChanged);
    connect(searchBox, &SearchBox::returnPressed, this,
            &ParticipantListTypedContact::invitePressed);
}

void ParticipantListTypedContact::searchBoxTextChanged(QString text)
{
    setMinimumHeight(56);
    m_text = text.trimmed();
    setText(labelText(m_text));
    setVisible(!m_text.isEmpty());
    Q_EMIT visibilityChanged();
}

void ParticipantListTypedContact::invitePressed()
{
    if (m_text.isEmpty())
        return;
    ClientCore::Models::ContactMethod* method = nullptr;
    Models::Contact* contact =
        Models::findOrCreateContact({this, __FILE__, __LINE__}, m_text.toUtf8().constData(),
                                    &method, ClientCore::Models::CONTACT_METHOD_TYPE(0));
    if (!contact)
        return;
    const bool self = contact->isLocal() && method &&
                      method->getType() == ClientCore::Models::CONTACT_METHOD_TYPE_XMPP;
    if (!self) {
        invite(this, contact, method);
        m_searchBox->clear();
    }
    contact->release(this, __FILE__, __LINE__);
}

void ParticipantListTypedContact::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    invitePressed();
}

// ---- Contact row ---------------------------------------------------------------------------

ParticipantListContact::ParticipantListContact(Models::Contact* contact, QWidget* parent)
    : ListDialogItemWithButton(QString(), QString(), QString(), parent), m_contact(contact),
      m_method(nullptr), m_menu(nullptr)
{
    m_contact->reference(this, __FILE__, __LINE__);
    setMinimumHeight(56);
    m_layout->setContentsMargins(8, 4, 12, 12);
    m_layout->setSpacing(8);
    setIcon(m_contact->drawAvatarWithPresence(QColor(255, 255, 255, 255), QColor(0, 0, 0, 128)));
    connect(m_contact, &Models::Contact::signalPresenceChanged, this,
            &ParticipantListContact::contactPresenceChanged);
    char name[256] = {};
    m_contact->getDisplayName(name, sizeof(name));
    setText(labelTextFromCore(name, sizeof(name)));
    m_textLabel->setObjectName("text");
    m_textLabel->setMaximumWidth(150);
    auto* chooser = new ParticipantListContactMethodChooser(m_contact, nullptr);
    addMethodButton(this, chooser, &m_menu);
    connect(chooser,
            qOverload<const ClientCore::Models::ContactMethod*>(
                &ParticipantListContactMethodChooser::methodChosen),
            this, &ParticipantListContact::methodChosen);
}

ParticipantListContact::~ParticipantListContact()
{
    m_contact->release(this, __FILE__, __LINE__);
}

void ParticipantListContact::contactPresenceChanged()
{
    setIcon(m_contact->drawAvatarWithPresence(QColor("White"), QColor(0, 0, 0, 128)));
}

void ParticipantListContact::methodChosen(const ClientCore::Models::ContactMethod* method)
{
    m_method = method;
    inviteParticipant();
}

void ParticipantListContact::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_menu->close();
        inviteParticipant();
    }
    event->accept();
}

void ParticipantListContact::hideEvent(QHideEvent* event)
{
    m_menu->close();
    ListDialogItemWithButton::hideEvent(event);
}

void ParticipantListContact::inviteParticipant()
{
    invite(this, m_contact, m_method);
    Q_EMIT invited();
}

bool ParticipantListContact::matchesSearchString(const QString& text) const
{
    return m_contact->matchesSearchString(text.toUtf8().constData());
}

int ParticipantListContact::compare(const ParticipantListContact* other) const
{
    char mine[256] = {};
    char theirs[256] = {};
    m_contact->getDisplayName(mine, sizeof(mine));
    other->m_contact->getDisplayName(theirs, sizeof(theirs));
    return strcmp(mine, theirs);
}

bool ParticipantListContact::matches(const DirectoryServiceRecord* record) const
{
    return m_contact->matchesDirectoryRecord(record);
}

// ---- Directory result ----------------------------------------------------------------------

ParticipantListSearchResult::ParticipantListSearchResult(const DirectoryServiceRecord* record,
                                                         QWidget* parent)
    : ListDialogItemWithButton(QString(), QString(), QString(), parent), m_menu(nullptr),
      m_record(*record), m_type(ClientCore::Models::CONTACT_METHOD_TYPE(0)), m_keep(false),
      m_contact(nullptr)
{
    setMinimumHeight(56);
    m_layout->setContentsMargins(8, 12, 12, 12);
    m_layout->setSpacing(16);
    setIcon(Models::Contact::generateUserPicture(&m_record, QSize(32, 32)));
    setText(labelTextFromCore(m_record.m_displayName, sizeof(m_record.m_displayName)));
    m_textLabel->setObjectName("text");
    m_textLabel->setMaximumWidth(150);
    auto* chooser = new ParticipantListContactMethodChooser(&m_record, nullptr);
    addMethodButton(this, chooser, &m_menu);
    connect(
        chooser,
        qOverload<CONTACT_METHOD_TYPE, QString>(&ParticipantListContactMethodChooser::methodChosen),
        this, &ParticipantListSearchResult::methodChosen);
}

ParticipantListSearchResult::~ParticipantListSearchResult()
{
    if (m_contact)
        m_contact->release(this, __FILE__, __LINE__);
}

void ParticipantListSearchResult::getKey(char* out, unsigned long size) const
{
    zv_string_copy(out, size, m_record.m_key);
}

int ParticipantListSearchResult::compare(const DirectoryServiceRecord* other) const
{
    return compareField(m_record.m_displayName, other->m_displayName);
}

void ParticipantListSearchResult::methodChosen(CONTACT_METHOD_TYPE type, QString address)
{
    m_type = type;
    m_address = address;
    inviteParticipant();
}

void ParticipantListSearchResult::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_menu->close();
        inviteParticipant();
    }
    event->accept();
}

void ParticipantListSearchResult::inviteParticipant()
{
    if (!m_contact) {
        m_contact = Models::findAndUpdateContact(&m_record);
        if (m_contact)
            m_contact->reference(this, __FILE__, __LINE__);
        else
            m_contact = Models::createContact({this, __FILE__, __LINE__}, &m_record);
    }
    if (!m_contact) {
        printf("Can't create contact from directory record?\n");
        fflush(stdout);
        return;
    }
    const ClientCore::Models::ContactMethod* method = nullptr;
    if (m_type != 0)
        method = m_contact->getContactMethod(m_type, m_address.toUtf8().constData());
    invite(this, m_contact, method);
    Q_EMIT invited();
}

// ---- Freshly invited -----------------------------------------------------------------------

FreshlyInvitedParticipant::FreshlyInvitedParticipant(Models::CallParticipation* participation,
                                                     QWidget* parent)
    : ListDialogItemWithButton(QString(), QString(), QString(), parent), m_frame(0), m_timerId(0),
      m_okToDelete(false), m_participation(participation), m_methodButton(nullptr),
      m_cancelButton(nullptr), m_menu(nullptr)
{
    m_participation->reference(this, __FILE__, __LINE__);
    setMinimumHeight(56);
    m_layout->setContentsMargins(12, 0, 12, 0);
    loadPreloaderFrames(":/preloader-black-small-000%1.png", m_frames);
    showSpinningLabel();
    setText(participantLabelName(m_participation));
    m_textLabel->setMaximumWidth(180);
    setSubtext(labelText(tr("lan_participant_list_status_inviting")));
    m_subtextLabel->setObjectName("statusLabel");
    if (auto* contact = static_cast<Models::Contact*>(m_participation->getContact())) {
        auto* chooser = new ParticipantListContactMethodChooser(contact, nullptr);
        m_methodButton = addMethodButton(this, chooser, &m_menu);
        m_methodButton->hide();
        connect(chooser,
                qOverload<const ClientCore::Models::ContactMethod*>(
                    &ParticipantListContactMethodChooser::methodChosen),
                this, &FreshlyInvitedParticipant::methodChosen);
    }
    m_cancelButton =
        addButton(":/contact-method-cancel-normal.png", ":/contact-method-cancel-down.png",
                  tr("lan_participant_list_cancel_call_tooltip"), QSize(24, 24), QSize(24, 24));
    connect(m_cancelButton, &QPushButton::clicked, this, &FreshlyInvitedParticipant::cancelPressed);
}

FreshlyInvitedParticipant::~FreshlyInvitedParticipant()
{
    m_participation->release(this, __FILE__, __LINE__);
}

QString FreshlyInvitedParticipant::statusText() const
{
    return m_subtextLabel->text();
}

void FreshlyInvitedParticipant::showSpinningLabel()
{
    m_frame = 0;
    setIcon(m_frames[0]);
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = startTimer(ADD_SPINNER_FRAME_MS, Qt::CoarseTimer);
}

void FreshlyInvitedParticipant::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || m_timerId == 0)
        return;
    m_frame = m_frame >= 8 ? 0 : m_frame + 1;
    setIcon(m_frames[m_frame]);
}

void FreshlyInvitedParticipant::cancelPressed()
{
    m_participation->removeFromCall();
    m_okToDelete = true;
}

void FreshlyInvitedParticipant::accepted()
{
    setSubtext(labelText(tr("lan_participant_list_status_incall")));
    m_iconLabel->hide();
    m_cancelButton->hide();
    m_okToDelete = true;
}

void FreshlyInvitedParticipant::rejected()
{
    setSubtext(labelText(tr("lan_participant_list_status_failed")));
    m_cancelButton->hide();
    m_iconLabel->hide();
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    if (m_methodButton)
        m_methodButton->show();
}

void FreshlyInvitedParticipant::methodChosen(const ClientCore::Models::ContactMethod* method)
{
    hide();
    invite(this, static_cast<Models::Contact*>(m_participation->getContact()), method);
    Q_EMIT invited();
}

// ---- The panel -----------------------------------------------------------------------------

namespace {

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* header = new QLabel(text.toUpper(), parent);
    header->setObjectName("header");
    header->hide();
    return header;
}

QVBoxLayout* sectionLayout()
{
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

AddParticipantList::AddParticipantList(const Models::ParticipantList* participantList,
                                       QWidget* parent, Models::Call* call)
    : QWidget(parent), m_resultsCount(0), m_frame(0), m_timerId(0), m_enumeratingRecent(0),
      m_call(call)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* searchArea = new QWidget(this);
    searchArea->setFixedHeight(44);
    searchArea->setObjectName("participantListSearchWidget");
    auto* searchLayout = new QVBoxLayout(searchArea);
    searchLayout->setContentsMargins(8, 8, 8, 8);
    m_searchBox = new SearchBox(true, tr("lan_participant_list_searchbox_text"), searchArea);
    m_searchBox->setObjectName("sidebarSearchBox");
    m_searchBox->setNoLengthLimit();
    searchLayout->addWidget(m_searchBox);
    outer->addWidget(searchArea);
    connect(m_searchBox, &SearchBox::textChanged, this, &AddParticipantList::searchStringEntered);

    m_participantWidget = new SolidBackgroundWidget(nullptr);
    m_participantWidget->setObjectName("participantWidget");
    auto* column = new QVBoxLayout(m_participantWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_typedContact = new ParticipantListTypedContact(m_searchBox, m_participantWidget);
    m_typedContact->hide();
    column->addWidget(m_typedContact);
    m_invitedLayout = sectionLayout();
    column->addLayout(m_invitedLayout);
    m_recentHeader = sectionHeader(tr("lan_contacts_title_recent_contacts"), m_participantWidget);
    column->addWidget(m_recentHeader);
    m_recentLayout = sectionLayout();
    column->addLayout(m_recentLayout);
    m_localHeader = sectionHeader(tr("lan_contacts_title_local_contacts"), m_participantWidget);
    column->addWidget(m_localHeader);
    m_localLayout = sectionLayout();
    column->addLayout(m_localLayout);
    m_remoteHeader = sectionHeader(tr("lan_contacts_title_remote_directory"), m_participantWidget);
    column->addWidget(m_remoteHeader);
    m_remoteLayout = sectionLayout();
    column->addLayout(m_remoteLayout);
    m_spinnerLabel = new QLabel(m_participantWidget);
    m_spinnerLabel->setObjectName("spinnerLabel");
    m_spinnerLabel->setAlignment(Qt::AlignCenter);
    m_spinnerLabel->hide();
    loadPreloaderFrames(":/preloader-black-000%1.png", m_frames);
    showSpinningIcon();
    column->addWidget(m_spinnerLabel);
    column->addStretch(1);
    column->setSizeConstraint(QLayout::SetMaximumSize);

    auto* scroll = new ScrollArea(false, this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_participantWidget);
    outer->addWidget(scroll, 1);

    Models::ContactList* recent = Models::getRecentContactsList();
    Models::ContactList* local = Models::getContactList();
    if (recent) {
        m_enumeratingRecent = 1;
        recent->enumerateContacts(this);
        connect(recent, &Models::ContactList::signalContactAdded, this,
                &AddParticipantList::recentContactAdded);
        connect(recent, &Models::ContactList::signalContactRemoved, this,
                &AddParticipantList::recentContactRemoved);
    }
    if (local) {
        m_enumeratingRecent = 0;
        local->enumerateContacts(this);
        connect(local, &Models::ContactList::signalContactAdded, this,
                &AddParticipantList::localContactAdded);
        connect(local, &Models::ContactList::signalContactRemoved, this,
                &AddParticipantList::localContactRemoved);
    }
    m_enumeratingRecent = 0;
    searchStringEntered(QString());

    using PL = Models::ParticipantList;
    connect(participantList, &PL::signalParticipantInvitedLocally, this,
            &AddParticipantList::participantInvitedLocally);
    connect(participantList, &PL::signalInvitedParticipantRemoved, this,
            &AddParticipantList::invitedParticipantRemoved);
    connect(participantList, &PL::signalParticipantJoined, this,
            &AddParticipantList::participantJoined);
}

AddParticipantList::~AddParticipantList()
{
    // The rows live in the layouts of the participant widget, a child of the scroll area.
}

Models::Call* AddParticipantList::invitingCall(const QWidget* from)
{
    CallView* view = getCallView();
    if (view && view->call())
        return view->call();
    for (const QObject* o = from; o; o = o->parent())
        if (auto* panel = qobject_cast<const AddParticipantList*>(o))
            return panel->m_call;
    return nullptr;
}

void AddParticipantList::contact(ClientCore::Models::Contact* contact)
{
    auto* row = new ParticipantListContact(static_cast<Models::Contact*>(contact), nullptr);
    connect(row, &ParticipantListContact::invited, this, &AddParticipantList::participantInvited);
    if (m_enumeratingRecent == 1)
        insertListItem(m_recentLayout, &m_recent, row);
    else
        insertListItem(m_localLayout, &m_local, row);
}

void AddParticipantList::insertListItem(QVBoxLayout* layout, QList<ParticipantListContact*>* list,
                                        ParticipantListContact* item)
{
    int at = 0;
    while (at < list->size() && list->at(at)->compare(item) <= 0)
        ++at;
    list->insert(at, item);
    layout->insertWidget(at, item);
}

void AddParticipantList::updateSpinner()
{
    m_spinnerLabel->setVisible(searchHasToKeepGoing() || requestInFlight());
}

void AddParticipantList::searchStringEntered(QString searchString)
{
    updateSearchString(searchString);
    if (!searchString.isEmpty()) {
        for (FreshlyInvitedParticipant* row : m_invited)
            row->hide();
        const struct
        {
            QList<ParticipantListContact*>* rows;
            QLabel* header;
        } sections[] = {{&m_recent, m_recentHeader}, {&m_local, m_localHeader}};
        for (const auto& s : sections) {
            bool any = false;
            for (ParticipantListContact* row : *s.rows) {
                const bool match = row->matchesSearchString(searchString);
                row->setVisible(match);
                any = any || match;
            }
            s.header->setVisible(any);
        }
    } else {
        for (FreshlyInvitedParticipant* row : m_invited)
            row->show();
        for (ParticipantListContact* row : m_recent)
            row->show();
        for (ParticipantListContact* row : m_local)
            row->show();
        m_recentHeader->setVisible(!m_recent.isEmpty());
        m_localHeader->setVisible(!m_local.isEmpty());
    }
    m_remoteHeader->setVisible(m_resultsCount != 0);
    if (!searchString.isEmpty())
        makeRequest();
    else
        cleanResults();
    updateSpinner();
}

void AddParticipantList::participantInvited()
{
    m_searchBox->clear();
}

void AddParticipantList::participantInvitedLocally(Models::CallParticipation* participant)
{
    auto* row = new FreshlyInvitedParticipant(participant, nullptr);
    m_invited.append(row);
    m_invitedLayout->addWidget(row);
    m_searchBox->clear();
}

void AddParticipantList::invitedParticipantRemoved(Models::CallParticipation* participant)
{
    for (FreshlyInvitedParticipant* row : m_invited) {
        if (row->getParticipant() != participant)
            continue;
        if (row->isOkToDelete()) {
            m_invited.removeOne(row);
            delete row;
        } else {
            row->rejected();
        }
        return;
    }
}

void AddParticipantList::participantJoined(Models::CallParticipation* participant)
{
    for (FreshlyInvitedParticipant* row : m_invited) {
        if (row->getParticipant() != participant)
            continue;
        row->accepted();
        m_invited.removeOne(row);
        delete row;
        return;
    }
}

void AddParticipantList::partialResultsReceived(QList<DirectoryServiceRecord>* records)
{
    if (searchHasToKeepGoing())
        return;
    for (const DirectoryServiceRecord& record : *records) {
        DirectoryServiceRecord copy = record;
        processRecord(&copy);
    }
    cleanList();
}

bool AddParticipantList::findButton(const DirectoryServiceRecord* record)
{
    for (ParticipantListContact* row : m_recent)
        if (row->matches(record))
            return true;
    for (ParticipantListContact* row : m_local)
        if (row->matches(record))
            return true;
    return false;
}

void AddParticipantList::processRecord(DirectoryServiceRecord* record)
{
    if (findButton(record))
        return;
    DirectoryServiceRecord copy = *record;
    Models::Contact* self = Models::getSelfContact();
    if (self && self->matchesDirectoryRecord(&copy))
        copy.m_jid[0] = 0;
    if (!copy.m_jid[0] && !copy.m_phone[0] && !copy.m_mobile[0] && !copy.m_email[0] &&
        !copy.m_sip[0])
        return;
    m_remoteHeader->show();
    int at = 0;
    for (; at < m_results.size(); ++at) {
        char key[128] = {};
        m_results[at]->getKey(key, sizeof(key));
        if (strncmp(key, copy.m_key, sizeof(copy.m_key)) == 0) {
            m_results[at]->mark();
            return;
        }
        if (m_results[at]->compare(&copy) > 0)
            break;
    }
    auto* row = new ParticipantListSearchResult(&copy, nullptr);
    connect(row, &ParticipantListSearchResult::invited, this,
            &AddParticipantList::participantInvited);
    row->mark();
    ++m_resultsCount;
    m_results.insert(at, row);
    m_remoteLayout->insertWidget(at, row);
}

void AddParticipantList::cleanList()
{
    for (int i = m_results.size() - 1; i >= 0; --i) {
        ParticipantListSearchResult* row = m_results[i];
        if (row->shouldKeepThisContact())
            continue;
        m_results.removeAt(i);
        --m_resultsCount;
        delete row;
    }
    if (m_results.isEmpty())
        m_remoteHeader->hide();
}

void AddParticipantList::resetList()
{
    for (ParticipantListSearchResult* row : m_results)
        row->unmark();
}

void AddParticipantList::searchComplete()
{
    terminateRequest();
    cleanList();
    resetList();
    if (!m_searchBox->text().isEmpty())
        makeMoreRequests();
    else
        cleanResults();
    updateSpinner();
}

void AddParticipantList::cleanResults()
{
    m_remoteHeader->hide();
    m_resultsCount = 0;
    qDeleteAll(m_results);
    m_results.clear();
    m_spinnerLabel->hide();
}

void AddParticipantList::clearInvited()
{
    qDeleteAll(m_invited);
    m_invited.clear();
}

void AddParticipantList::localContactAdded(Models::Contact*)
{
    fprintf(stderr, "\nContact Added\n");
}

void AddParticipantList::localContactRemoved(Models::Contact*)
{
    fprintf(stderr, "\nContact removed\n");
}

void AddParticipantList::recentContactAdded(Models::Contact*)
{
    fprintf(stderr, "\nContact Added\n");
}

void AddParticipantList::recentContactRemoved(Models::Contact*)
{
    fprintf(stderr, "\nContact removed\n");
}

void AddParticipantList::showSpinningIcon()
{
    m_frame = 0;
    m_spinnerLabel->setPixmap(m_frames[0]);
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = startTimer(ADD_SPINNER_FRAME_MS, Qt::CoarseTimer);
}

void AddParticipantList::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || m_timerId == 0)
        return;
    m_frame = m_frame >= 8 ? 0 : m_frame + 1;
    m_spinnerLabel->setPixmap(m_frames[m_frame]);
}

void AddParticipantList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_searchBox->setFocus(Qt::OtherFocusReason);
}

void AddParticipantList::hideEvent(QHideEvent* event)
{
    clearInvited();
    setFixedSize(254, 10);
    if (parentWidget())
        parentWidget()->setFixedSize(254, 10);
    QWidget::hideEvent(event);
}

void AddParticipantList::mousePressEvent(QMouseEvent*) {}

void AddParticipantList::mouseReleaseEvent(QMouseEvent*) {}

} // namespace Ui
} // namespace PcClient
