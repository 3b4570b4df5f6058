// The entry field of an editable member list, its search pop-up and the pop-up's rows.
#include "clients/pc/ui/home/home_member_list.h"

#include "client_core/qt_ui/qt_ui.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/home/home_internal.h"
#include "common/text_utils/zv_string.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

const int SEARCH_ROW_HEIGHT = 56;
const int POPUP_SIZE = 300;

int g_uriLookupEventType = -1;

// The pending-look-up handle while lookupConferenceUri runs: an answer arriving before the
// handle is stored clears this marker, so a finished look-up is never kept as pending.
char g_startingMarker;
ClientCore::ZvControl::ConferenceUriLookup* startingLookup()
{
    return reinterpret_cast<ClientCore::ZvControl::ConferenceUriLookup*>(&g_startingMarker);
}

QString contactLabel(const ClientCore::Models::Contact* contact, QByteArray* utf8 = nullptr)
{
    char name[256] = {};
    contact->getDisplayName(name, sizeof(name));
    if (utf8)
        *utf8 = QByteArray(name);
    return labelTextFromCore(name, sizeof(name));
}

Models::Contact* bridge(ClientCore::Models::Contact* contact)
{
    return static_cast<Models::Contact*>(contact);
}

} // namespace

// ---- EventUriLookupReturned ----

EventUriLookupReturned::EventUriLookupReturned(
    bool found, const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r)
    : QEvent(eventType()), m_found(found), m_result()
{
    if (found && r)
        m_result = *r;
}

QEvent::Type EventUriLookupReturned::eventType()
{
    return QEvent::Type(g_uriLookupEventType);
}

// ---- MemberListEdit ----

void MemberListEdit::init()
{
    if (g_uriLookupEventType < 0)
        g_uriLookupEventType = QEvent::registerEventType();
}

MemberListEdit::MemberListEdit(bool usersOnly, HomeScreenMemberListWidget* list,
                               QWidget* popupParent, QWidget* parent)
    : QLineEdit(parent), m_usersOnly(usersOnly), m_mayCreateCalls(true), m_list(list),
      m_search(nullptr), m_conferenceUriLookup(nullptr), m_foundConference(), m_noPlaceholder(false)
{
    init();
    if (!usersOnly)
        setObjectName("placeholderText");
    connect(this, &QLineEdit::textChanged, this, &MemberListEdit::editedText);
    connect(this, &QLineEdit::returnPressed, this, &MemberListEdit::pressedReturn);
    setPlaceholderText(usersOnly ? tr("lan_meetrooms_member_entry_placeholder")
                                 : tr("lan_new_call_entry_placeholder"));
    m_search = new MemberListContactSearch(usersOnly, this, list, popupParent);
    connect(m_search, &MemberListContactSearch::chosen, this, &MemberListEdit::searchContactChosen);
    connect(this, &MemberListEdit::downPressed, m_search, &MemberListContactSearch::downPressed);
    connect(this, &MemberListEdit::upPressed, m_search, &MemberListContactSearch::upPressed);
    connect(this, &MemberListEdit::escapePressed, m_search,
            &MemberListContactSearch::escapePressed);
    m_search->setFocusProxy(this);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalUserProfileReceived, this,
            &MemberListEdit::updateCallPermission);
    updateCallPermission();
}

MemberListEdit::~MemberListEdit()
{
    // The member list cancels a pending look-up before the field goes; one left here would
    // answer into a deleted field, so it is cancelled rather than asserted.
    cancelLookup();
    delete m_search.data();
}

bool MemberListEdit::doingLookup() const
{
    return m_conferenceUriLookup.load() != nullptr;
}

void MemberListEdit::cancelLookup()
{
    ClientCore::ZvControl::ConferenceUriLookup* lookup = m_conferenceUriLookup.exchange(nullptr);
    if (lookup && lookup != startingLookup())
        ClientCore::ZvControl::cancelConferenceUriLookup(lookup);
}

void MemberListEdit::hideSearchBox()
{
    Q_EMIT escapePressed();
}

void MemberListEdit::setNameAndRestyle(const char* name)
{
    setObjectName(name);
    setStyleSheet(QString());
}

void MemberListEdit::updateCallPermission()
{
    ZvManagementClientMessages::UserProfile profile = {};
    Models::getUserProfile(&profile);
    m_mayCreateCalls = profile.m_canCreateCall;
    if (m_usersOnly)
        setPlaceholderText(tr("lan_meetrooms_member_entry_placeholder"));
    else if (m_mayCreateCalls)
        setPlaceholderText(tr("lan_new_call_entry_placeholder"));
    else
        setPlaceholderText(tr("lan_new_call_entry_placeholder_join"));
}

void MemberListEdit::updatePlaceholderText(uint numMembers)
{
    if (m_noPlaceholder) {
        setPlaceholderText(" ");
        return;
    }
    if (m_usersOnly) {
        if (numMembers == 0)
            setPlaceholderText(tr("lan_meetrooms_member_entry_placeholder"));
    } else if (!m_mayCreateCalls) {
        setPlaceholderText(tr("lan_new_call_entry_placeholder_join"));
    } else {
        setPlaceholderText(numMembers > 0 ? tr("lan_new_call_entry_placeholder_non_empty")
                                          : tr("lan_new_call_entry_placeholder"));
    }
}

void MemberListEdit::setNoPlaceholderText(bool emptyPlaceholder, int numMembers)
{
    m_noPlaceholder = emptyPlaceholder;
    updatePlaceholderText(uint(numMembers));
}

bool MemberListEdit::mayShowPopup() const
{
    return !text().isEmpty() && (m_mayCreateCalls || m_usersOnly);
}

void MemberListEdit::placePopup()
{
    // Just under the field, in the coordinates of the pop-up's parent (the main window).
    const QPoint below = mapToGlobal(QPoint(0, height()));
    QWidget* parent = m_search->parentWidget();
    m_search->move(parent ? parent->mapFromGlobal(below) : below);
}

void MemberListEdit::editedText(QString text)
{
    if (!m_usersOnly)
        setNameAndRestyle(text.isEmpty() ? "placeholderText" : "inputText");
    m_search->setSearchString(text);
    placePopup();
    m_search->shouldShow(mayShowPopup());
}

void MemberListEdit::focusInEvent(QFocusEvent* e)
{
    if (!m_search->isVisible() && mayShowPopup()) {
        placePopup();
        m_search->shouldShow(true);
        m_search->setSearchString(text());
    }
    QLineEdit::focusInEvent(e);
}

void MemberListEdit::focusOutEvent(QFocusEvent* e)
{
    m_search->shouldShow(false);
    QLineEdit::focusOutEvent(e);
}

void MemberListEdit::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Backspace:
        if (text().isEmpty())
            Q_EMIT deletePreviousMember();
        break;
    case Qt::Key_Escape:
        Q_EMIT escapePressed();
        break;
    case Qt::Key_Up:
        Q_EMIT upPressed();
        break;
    case Qt::Key_Down:
        Q_EMIT downPressed();
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(e);
}

void MemberListEdit::pressedReturn()
{
    if (text().isEmpty()) {
        Q_EMIT makeCall();
        return;
    }
    const QString trimmed = text().trimmed();
    Models::Contact* chosen = m_search->getHighlightedContact();
    if (chosen) {
        chosen->reference(this, __FILE__, __LINE__);
        Q_EMIT contactChosen(chosen, nullptr);
        chosen->release(this, __FILE__, __LINE__);
    } else if (!trimmed.isEmpty()) {
        const QByteArray utf8 = trimmed.toUtf8();
        if (m_usersOnly) {
            Models::Contact* contact =
                Models::findOrCreateContact({this, __FILE__, __LINE__}, utf8.constData(), nullptr,
                                            ClientCore::Models::CONTACT_METHOD_TYPE_XMPP);
            if (contact) {
                Q_EMIT contactChosen(contact, nullptr);
                contact->release(this, __FILE__, __LINE__);
            }
        } else {
            cancelLookup();
            setEnabled(false);
            m_conferenceUriLookup.store(startingLookup());
            ClientCore::ZvControl::ConferenceUriLookup* lookup = Models::lookupConferenceUri(
                utf8.constData(),
                ZvManagementClientMessages::ConferenceUriLookupRequest::LOOKUP_TYPE_URI, this);
            if (lookup) {
                // Kept only while no answer has come yet.
                ClientCore::ZvControl::ConferenceUriLookup* starting = startingLookup();
                m_conferenceUriLookup.compare_exchange_strong(starting, lookup);
            } else {
                // Nothing was sent, so no answer will come: handled as a failed look-up, which
                // enables the field again and takes the text as an address.
                answer(false, nullptr);
            }
        }
    }
    setFocus(Qt::OtherFocusReason);
}

void MemberListEdit::searchContactChosen(Models::Contact* c)
{
    if (c)
        Q_EMIT contactChosen(c, nullptr);
    else
        pressedReturn();
    setFocus(Qt::OtherFocusReason);
}

void MemberListEdit::success(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r)
{
    answer(true, r);
}

void MemberListEdit::failure()
{
    answer(false, nullptr);
}

void MemberListEdit::answer(bool found,
                            const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r)
{
    Q_EMIT conferenceFound(found);
    ClientCore::QtUi::postEvent(new EventUriLookupReturned(found, r), this);
    // Cleared last: until then a cancel on the UI thread waits in the look-up's lock for this
    // call to finish, so the field is never destroyed under it.
    m_conferenceUriLookup.store(nullptr);
}

bool MemberListEdit::event(QEvent* e)
{
    if (g_uriLookupEventType < 0 || e->type() != EventUriLookupReturned::eventType())
        return QLineEdit::event(e);
    EventUriLookupReturned* answer = static_cast<EventUriLookupReturned*>(e);
    const QString trimmed = text().trimmed();
    setEnabled(true);
    if (answer->m_found) {
        m_foundConference = answer->m_result;
        Q_EMIT conferenceChosen(trimmed, &m_foundConference);
    } else {
        ClientCore::Models::ContactMethod* method = nullptr;
        const QByteArray utf8 = trimmed.toUtf8();
        Models::Contact* contact =
            Models::findOrCreateContact({this, __FILE__, __LINE__}, utf8.constData(), &method,
                                        ClientCore::Models::CONTACT_METHOD_TYPE_UNKNOWN);
        if (contact) {
            const bool ownXmpp = contact->isLocal() && method &&
                                 method->getType() == ClientCore::Models::CONTACT_METHOD_TYPE_XMPP;
            if (!ownXmpp) {
                if (method && method->getType() == ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL)
                    method = nullptr;
                Q_EMIT contactChosen(contact, method);
            }
            contact->release(this, __FILE__, __LINE__);
        }
    }
    Q_EMIT lookupFinished();
    setFocus(Qt::OtherFocusReason);
    return true;
}

// ---- Search rows ----

MemberListContactSearchEntry::MemberListContactSearchEntry(QWidget* parent)
    : SolidBackgroundWidget(parent), m_highlighted(false)
{
    setFixedHeight(SEARCH_ROW_HEIGHT);
    setObjectName("NOThighlighted");
}

void MemberListContactSearchEntry::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setObjectName(highlighted ? "highlighted" : "NOThighlighted");
    setStyleSheet(QString());
}

MemberListContactSearchTypedContact::MemberListContactSearchTypedContact(MemberListEdit* edit,
                                                                         QWidget* parent)
    : MemberListContactSearchEntry(parent), m_label(richTextLabel(this))
{
    setHighlighted(true);
    connect(edit, &QLineEdit::textChanged, this, &MemberListContactSearchTypedContact::textChanged);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 12);
    layout->addWidget(m_label);
}

QString MemberListContactSearchTypedContact::labelText() const
{
    return m_label->text();
}

void MemberListContactSearchTypedContact::textChanged(QString text)
{
    const QString shown = Ui::labelText(text.trimmed());
    m_label->setText(shown);
    setVisible(!shown.isEmpty());
}

void MemberListContactSearchTypedContact::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT chosen(nullptr);
}

MemberListContactSearchContact::MemberListContactSearchContact(Models::Contact* contact,
                                                               QWidget* parent)
    : MemberListContactSearchEntry(parent), m_contact(contact), m_avatar(new QLabel(this))
{
    m_contact->reference(this, __FILE__, __LINE__);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 12);
    m_avatar->setPixmap(m_contact->drawAvatarWithPresence(QColor("White"), QColor(0, 0, 0, 128)));
    connect(m_contact, &Models::Contact::signalPresenceChanged, this,
            &MemberListContactSearchContact::contactPresenceChanged);
    layout->addWidget(m_avatar);
    QLabel* name = richTextLabel(this, contactLabel(m_contact, &m_name));
    layout->addWidget(name, 1, Qt::AlignLeft);
}

MemberListContactSearchContact::~MemberListContactSearchContact()
{
    m_contact->release(this, __FILE__, __LINE__);
}

void MemberListContactSearchContact::setHighlighted(bool highlighted)
{
    MemberListContactSearchEntry::setHighlighted(highlighted);
    contactPresenceChanged();
}

void MemberListContactSearchContact::contactPresenceChanged()
{
    m_avatar->setPixmap(m_contact->drawAvatarWithPresence(
        m_highlighted ? QColor(229, 246, 252) : QColor("White"), QColor(0, 0, 0, 128)));
}

int MemberListContactSearchContact::compare(MemberListContactSearchContact* other) const
{
    return std::strcmp(m_name.constData(), other->m_name.constData());
}

bool MemberListContactSearchContact::matchesDirectoryResult(
    const ZvManagementClientMessages::DirectoryServiceRecord* record) const
{
    return m_contact->matchesDirectoryRecord(record);
}

void MemberListContactSearchContact::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT chosen(m_contact);
}

MemberListContactSearchDirectoryResult::MemberListContactSearchDirectoryResult(
    const ZvManagementClientMessages::DirectoryServiceRecord* record, QWidget* parent)
    : MemberListContactSearchEntry(parent), m_record(*record), m_contact(nullptr), m_keep(false)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    QLabel* picture = new QLabel(this);
    picture->setPixmap(Models::Contact::generateUserPicture(&m_record, QSize(32, 32)));
    layout->addWidget(picture);
    QLabel* name = richTextLabel(
        this, labelTextFromCore(m_record.m_displayName, sizeof(m_record.m_displayName)));
    layout->addWidget(name, 1, Qt::AlignLeft);
}

MemberListContactSearchDirectoryResult::~MemberListContactSearchDirectoryResult()
{
    if (m_contact)
        m_contact->release(this, __FILE__, __LINE__);
}

Models::Contact* MemberListContactSearchDirectoryResult::getContact()
{
    if (!m_contact) {
        m_contact = Models::findAndUpdateContact(&m_record);
        if (m_contact)
            m_contact->reference(this, __FILE__, __LINE__);
        else
            m_contact = Models::createContact({this, __FILE__, __LINE__}, &m_record);
    }
    return m_contact;
}

void MemberListContactSearchDirectoryResult::getKey(char* out, unsigned long size) const
{
    zv_string_copy(out, size, m_record.m_key);
}

void MemberListContactSearchDirectoryResult::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT chosen(getContact());
}

// ---- MemberListContactSearchBody ----

MemberListContactSearchBody::MemberListContactSearchBody(bool usersOnly, MemberListEdit* edit,
                                                         HomeScreenMemberListWidget* list,
                                                         QWidget* parent)
    : SolidBackgroundWidget(parent), m_list(list), m_allowOnlyUsers(usersOnly), m_typed(nullptr),
      m_target(nullptr), m_directoryHeader(nullptr), m_directoryLayout(nullptr), m_spinner(nullptr),
      m_frame(0), m_timer(0), m_directoryCount(0), m_rowsShown(0), m_highlighted(nullptr)
{
    setObjectName("memberListContactSearchBody");
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    if (edit && !usersOnly) {
        m_typed = new MemberListContactSearchTypedContact(edit, this);
        m_typed->hide();
        connect(m_typed, &MemberListContactSearchTypedContact::chosen, this,
                &MemberListContactSearchBody::chosen);
        layout->addWidget(m_typed);
        m_highlighted = m_typed;
    }
    auto header = [this, layout](const QString& title) {
        QLabel* label = new QLabel(title.toUpper(), this);
        label->setObjectName("header");
        label->hide();
        layout->addWidget(label);
        return label;
    };
    auto section = [layout]() {
        QVBoxLayout* rows = new QVBoxLayout();
        rows->setSpacing(0);
        rows->setContentsMargins(0, 0, 0, 0);
        layout->addLayout(rows);
        return rows;
    };
    m_recent.header = header(tr("lan_contacts_title_recent_contacts"));
    m_recent.layout = section();
    m_local.header = header(tr("lan_contacts_title_local_contacts"));
    m_local.layout = section();
    m_directoryHeader = header(tr("lan_contacts_title_remote_directory"));
    m_directoryLayout = section();

    loadSpinnerFrames(m_frames);
    m_spinner = new QLabel(this);
    m_spinner->setFixedWidth(POPUP_SIZE);
    m_spinner->setAlignment(Qt::AlignCenter);
    m_spinner->hide();
    m_spinner->setObjectName("spinnerLabel");
    m_spinner->setPixmap(m_frames[0]);
    layout->addWidget(m_spinner);
    m_timer = startTimer(125, Qt::CoarseTimer);

    Models::ContactList* recent = Models::getRecentContactsList();
    m_target = &m_recent;
    recent->enumerateContacts(this);
    connect(recent, &Models::ContactList::signalContactAdded, this,
            &MemberListContactSearchBody::addRecentContact);
    connect(recent, &Models::ContactList::signalContactRemoved, this,
            &MemberListContactSearchBody::removeRecentContact);
    Models::ContactList* local = Models::getContactList();
    m_target = &m_local;
    local->enumerateContacts(this);
    m_target = nullptr;
    updateLabels();
    setSearchString(QString(""));
    connect(local, &Models::ContactList::signalContactAdded, this,
            &MemberListContactSearchBody::addLocalContact);
    connect(local, &Models::ContactList::signalContactRemoved, this,
            &MemberListContactSearchBody::removeLocalContact);
}

MemberListContactSearchBody::~MemberListContactSearchBody()
{
    killTimer(m_timer);
}

void MemberListContactSearchBody::contact(ClientCore::Models::Contact* contact)
{
    if (m_target)
        insertListItem(m_target, bridge(contact));
}

void MemberListContactSearchBody::insertListItem(Section* section, Models::Contact* contact)
{
    if (m_allowOnlyUsers && !contact->canJoinMeetRoom())
        return;
    MemberListContactSearchContact* row = new MemberListContactSearchContact(contact, this);
    connect(row, &MemberListContactSearchContact::chosen, this,
            &MemberListContactSearchBody::chosen);
    int at = section->rows.size();
    for (int i = 0; i < section->rows.size(); ++i)
        if (section->rows[i]->compare(row) > 0) {
            at = i;
            break;
        }
    section->rows.insert(at, row);
    section->layout->insertWidget(at, row);
}

void MemberListContactSearchBody::removeListItem(Section* section, Models::Contact* contact)
{
    for (int i = 0; i < section->rows.size(); ++i) {
        MemberListContactSearchContact* row = section->rows[i];
        if (row->getContact() != contact)
            continue;
        section->layout->removeWidget(row);
        section->rows.removeAt(i);
        if (m_highlighted == row)
            m_highlighted = m_typed;
        row->hide();
        row->deleteLater();
        return;
    }
}

void MemberListContactSearchBody::addLocalContact(Models::Contact* contact)
{
    insertListItem(&m_local, contact);
    updateLabels();
    setSearchString(m_searchString);
}

void MemberListContactSearchBody::removeLocalContact(Models::Contact* contact)
{
    removeListItem(&m_local, contact);
    updateLabels();
    setSearchString(m_searchString);
}

void MemberListContactSearchBody::addRecentContact(Models::Contact* contact)
{
    insertListItem(&m_recent, contact);
    updateLabels();
    setSearchString(m_searchString);
}

void MemberListContactSearchBody::removeRecentContact(Models::Contact* contact)
{
    removeListItem(&m_recent, contact);
    updateLabels();
    setSearchString(m_searchString);
}

void MemberListContactSearchBody::updateLabels()
{
    m_recent.header->setVisible(!m_recent.rows.isEmpty());
    m_local.header->setVisible(!m_local.rows.isEmpty());
    m_directoryHeader->setVisible(!m_directory.isEmpty());
}

void MemberListContactSearchBody::highlight(MemberListContactSearchEntry* entry)
{
    if (m_highlighted == entry)
        return;
    if (m_highlighted)
        m_highlighted->setHighlighted(false);
    m_highlighted = entry;
    if (entry)
        entry->setHighlighted(true);
}

void MemberListContactSearchBody::setSearchString(const QString& text)
{
    m_searchString = text;
    updateSearchString(text);
    showSpinningIcon();
    highlight(m_typed);
    const QByteArray utf8 = text.toUtf8();
    uint32_t visible = 0;
    for (Section* section : {&m_recent, &m_local}) {
        section->shown = false;
        for (MemberListContactSearchContact* row : section->rows) {
            Models::Contact* c = row->getContact();
            const bool show = !m_list->hasContact(c) &&
                              (text.isEmpty() || c->matchesSearchString(utf8.constData()));
            row->setVisible(show);
            if (show) {
                section->shown = true;
                ++visible;
            }
        }
        section->header->setVisible(section->shown);
    }
    m_directoryHeader->setVisible(!m_directory.isEmpty());
    m_rowsShown = (m_typed ? 1 : 0) + visible + m_directoryCount;
    if (!text.isEmpty())
        makeRequest();
    else
        cleanResults();
    refreshSpinner();
    Q_EMIT numContactsShownChanged(m_rowsShown);
}

void MemberListContactSearchBody::refreshSpinner()
{
    m_spinner->setVisible(!m_searchString.isEmpty() &&
                          (requestInFlight() || searchHasToKeepGoing()));
}

bool MemberListContactSearchBody::spinnerShown() const
{
    return !m_spinner->isHidden();
}

void MemberListContactSearchBody::showSpinningIcon()
{
    m_frame = 0;
    m_spinner->setPixmap(m_frames[0]);
    killTimer(m_timer);
    m_timer = startTimer(125, Qt::CoarseTimer);
    m_spinner->show();
}

void MemberListContactSearchBody::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer)
        return SolidBackgroundWidget::timerEvent(event);
    m_frame = (m_frame + 1) % 9;
    m_spinner->setPixmap(m_frames[m_frame]);
}

bool MemberListContactSearchBody::hasDirectoryResult(
    const ZvManagementClientMessages::DirectoryServiceRecord* record) const
{
    for (MemberListContactSearchDirectoryResult* row : m_directory)
        if (std::strncmp(row->record().m_key, record->m_key, sizeof(record->m_key)) == 0)
            return true;
    return false;
}

void MemberListContactSearchBody::partialResultsReceived(
    QList<ZvManagementClientMessages::DirectoryServiceRecord>* records)
{
    if (searchHasToKeepGoing())
        return;
    for (ZvManagementClientMessages::DirectoryServiceRecord& record : *records)
        processRecord(&record);
    cleanList();
}

void MemberListContactSearchBody::processRecord(
    ZvManagementClientMessages::DirectoryServiceRecord* record)
{
    Models::Contact* self = Models::getSelfContact();
    if (self && self->matchesDirectoryRecord(record) &&
        !(m_allowOnlyUsers && !m_list->hasContact(self)))
        return;
    auto filled = [](const char* field) { return field[0] != '\0'; };
    if (m_allowOnlyUsers) {
        if (!filled(record->m_jid))
            return;
    } else if (!filled(record->m_jid) && !filled(record->m_phone) && !filled(record->m_mobile) &&
               !filled(record->m_email) && !filled(record->m_sip)) {
        return;
    }
    if (m_list->hasDirectoryResult(record))
        return;
    for (Section* section : {&m_recent, &m_local})
        for (MemberListContactSearchContact* row : section->rows)
            if (row->matchesDirectoryResult(record))
                return;
    m_directoryHeader->show();
    for (MemberListContactSearchDirectoryResult* row : m_directory)
        if (std::strncmp(row->record().m_key, record->m_key, sizeof(record->m_key)) == 0) {
            row->mark();
            return;
        }
    MemberListContactSearchDirectoryResult* row =
        new MemberListContactSearchDirectoryResult(record, this);
    connect(row, &MemberListContactSearchDirectoryResult::chosen, this,
            &MemberListContactSearchBody::chosen);
    row->mark();
    m_directory.append(row);
    m_directoryLayout->addWidget(row);
    ++m_directoryCount;
    ++m_rowsShown;
    Q_EMIT numContactsShownChanged(m_rowsShown);
}

void MemberListContactSearchBody::cleanList()
{
    for (int i = m_directory.size() - 1; i >= 0; --i) {
        MemberListContactSearchDirectoryResult* row = m_directory[i];
        if (row->shouldKeepThisContact())
            continue;
        m_directoryLayout->removeWidget(row);
        m_directory.removeAt(i);
        if (m_highlighted == row)
            m_highlighted = nullptr;
        row->hide();
        row->deleteLater();
        --m_directoryCount;
        --m_rowsShown;
    }
    if (m_directory.isEmpty())
        m_directoryHeader->hide();
    Q_EMIT numContactsShownChanged(m_rowsShown);
}

void MemberListContactSearchBody::resetList()
{
    for (MemberListContactSearchDirectoryResult* row : m_directory)
        row->unmark();
}

void MemberListContactSearchBody::searchComplete()
{
    terminateRequest();
    cleanList();
    resetList();
    if (!m_searchString.isEmpty())
        makeMoreRequests();
    else
        cleanResults();
    refreshSpinner();
}

void MemberListContactSearchBody::cleanResults()
{
    m_directoryHeader->hide();
    m_rowsShown -= m_directoryCount;
    m_directoryCount = 0;
    for (MemberListContactSearchDirectoryResult* row : m_directory) {
        if (m_highlighted == row)
            m_highlighted = m_typed;
        m_directoryLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_directory.clear();
    Q_EMIT numContactsShownChanged(m_rowsShown);
}

std::vector<MemberListContactSearchEntry*> MemberListContactSearchBody::walkOrder() const
{
    std::vector<MemberListContactSearchEntry*> rows;
    for (MemberListContactSearchContact* row : m_recent.rows)
        rows.push_back(row);
    for (MemberListContactSearchContact* row : m_local.rows)
        rows.push_back(row);
    for (MemberListContactSearchDirectoryResult* row : m_directory)
        rows.push_back(row);
    return rows;
}

void MemberListContactSearchBody::downPressed()
{
    const std::vector<MemberListContactSearchEntry*> rows = walkOrder();
    size_t start = 0;
    if (m_highlighted && m_highlighted != m_typed) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == m_highlighted)
                start = i + 1;
    }
    for (size_t i = start; i < rows.size(); ++i)
        if (!rows[i]->isHidden()) {
            highlight(rows[i]);
            Q_EMIT highlightChanged(rows[i]);
            return;
        }
}

void MemberListContactSearchBody::upPressed()
{
    if (!m_highlighted || m_highlighted == m_typed)
        return;
    const std::vector<MemberListContactSearchEntry*> rows = walkOrder();
    int at = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == m_highlighted)
            at = int(i);
    for (int i = at - 1; i >= 0; --i)
        if (!rows[i]->isHidden()) {
            highlight(rows[i]);
            Q_EMIT highlightChanged(rows[i]);
            return;
        }
    if (m_typed) {
        highlight(m_typed);
        Q_EMIT highlightChanged(m_typed);
    }
}

Models::Contact* MemberListContactSearchBody::getHighlightedContact()
{
    return m_highlighted ? m_highlighted->getContact() : nullptr;
}

QSize MemberListContactSearchBody::sizeHint() const
{
    int height = SEARCH_ROW_HEIGHT * int(m_rowsShown);
    if (m_recent.shown)
        height += m_recent.header->sizeHint().height();
    if (m_local.shown)
        height += m_local.header->sizeHint().height();
    if (!m_directory.isEmpty())
        height += m_directoryHeader->sizeHint().height();
    if (!m_spinner->isHidden())
        height += m_spinner->sizeHint().height();
    return QSize(POPUP_SIZE, height);
}

// ---- MemberListContactSearch ----

MemberListContactSearch::MemberListContactSearch(bool usersOnly, MemberListEdit* edit,
                                                 HomeScreenMemberListWidget* list, QWidget* parent)
    : ScrollArea(false, parent), m_edit(edit), m_shouldShow(false), m_body(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("memberList");
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet("a");
    setWidgetResizable(true);
    m_body = new MemberListContactSearchBody(usersOnly, edit, list, this);
    setWidget(m_body);
    connect(m_body, &MemberListContactSearchBody::highlightChanged, this,
            &MemberListContactSearch::highlightChanged);
    connect(m_body, &MemberListContactSearchBody::chosen, this, &MemberListContactSearch::chosen);
    connect(m_body, &MemberListContactSearchBody::numContactsShownChanged, this,
            &MemberListContactSearch::maybeShow);
    hide();
}

void MemberListContactSearch::shouldShow(bool show)
{
    m_shouldShow = show;
    maybeShow(m_body->getNumContactsShown());
}

void MemberListContactSearch::maybeShow(uint32_t numContacts)
{
    if (numContacts == 0 || !m_shouldShow) {
        hide();
        return;
    }
    show();
    raise();
    resize(sizeHint());
}

void MemberListContactSearch::setSearchString(const QString& text)
{
    m_body->setSearchString(text);
}

Models::Contact* MemberListContactSearch::getHighlightedContact()
{
    return m_body->getHighlightedContact();
}

QSize MemberListContactSearch::sizeHint() const
{
    const int height = m_body->sizeHint().height() + 10;
    return QSize(POPUP_SIZE, qBound(1, height, POPUP_SIZE));
}

void MemberListContactSearch::highlightChanged(MemberListContactSearchEntry* entry)
{
    ensureWidgetVisible(entry, 50, 50);
    horizontalScrollBar()->setValue(0);
}

void MemberListContactSearch::downPressed()
{
    m_body->downPressed();
}

void MemberListContactSearch::upPressed()
{
    m_body->upPressed();
}

void MemberListContactSearch::escapePressed()
{
    hide();
}

} // namespace Ui
} // namespace PcClient
