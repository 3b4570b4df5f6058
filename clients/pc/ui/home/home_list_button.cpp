// A home-list row's bindings to its models and what it derives from them: title, sub-title,
// presence or participant bubble, unread badge and tooltip.
#include "clients/pc/ui/home/home_list.h"

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/main_window_access.h"

#include <QStringList>
#include <QTextDocumentFragment>
#include <QTimerEvent>

#include <cstdlib>
#include <ctime>

namespace PcClient {
namespace Ui {

namespace {

const int TITLE_BUFFER_SIZE = 128;

// What a screen reader says after the row's title: the sub-title the row paints (a last message,
// a call's duration, "Missed call") and the tool tip (presence, participants). Both are painted or
// shown on hover, so the accessibility layer would not find them by itself.
void describeRow(QPushButton* row, QString subTitle)
{
    subTitle.replace(QLatin1String("&lt;"), QLatin1String("<"));
    subTitle.replace(QLatin1String("&amp;"), QLatin1String("&"));
    const QString toolTip = QTextDocumentFragment::fromHtml(row->toolTip()).toPlainText();
    QStringList parts;
    for (const QString& part : {subTitle, toolTip})
        if (!part.isEmpty())
            parts << part;
    row->setAccessibleDescription(parts.join(QStringLiteral("; ")));
}

// Minutes and seconds under an hour, else hours and minutes.
QString durationText(int64_t s)
{
    if (std::llabs(s) < 3600)
        return HomeScreenListButton::tr("lan_calls_list_mins_secs")
            .arg((s / 60) % 60)
            .arg(qlonglong(s % 60), 2, 10, QLatin1Char('0'));
    return HomeScreenListButton::tr("lan_calls_list_hours_mins").arg(s / 3600).arg((s / 60) % 60);
}

class NewestContactMessage : public ClientCore::Models::ContactMessageEnumerator
{
public:
    void message(const ClientCore::Models::ContactMessage* message) override
    {
        m_message = message;
    }
    const ClientCore::Models::ContactMessage* m_message = nullptr;
};

class NewestBoardMessage : public ClientCore::Models::MessageBoardEnumerator
{
public:
    void message(const ClientCore::Models::MessageBoardMessage* message) override
    {
        m_message = message;
    }
    const ClientCore::Models::MessageBoardMessage* m_message = nullptr;
};

class UnseenContactMessages : public ClientCore::Models::ContactMessageEnumerator
{
public:
    void message(const ClientCore::Models::ContactMessage* message) override
    {
        m_count += message->getSeen() ? 0 : 1;
    }
    int m_count = 0;
};

class UnseenBoardMessages : public ClientCore::Models::MessageBoardEnumerator
{
public:
    void message(const ClientCore::Models::MessageBoardMessage* message) override
    {
        m_count += message->getSeen() ? 0 : 1;
    }
    int m_count = 0;
};

} // namespace

HomeScreenListButton::HomeScreenListButton(Models::ActivityListItem* item, QWidget* parent)
    : QPushButton(parent), m_activityItem(item)
{
    setUp();
    connect(item, &Models::ActivityListItem::signalInfoChanged, this,
            &HomeScreenListButton::itemInfoChanged);
    connect(item, &Models::ActivityListItem::signalTimestampChanged, this,
            &HomeScreenListButton::itemTimestampChanged);
    itemInfoChanged();
}

HomeScreenListButton::HomeScreenListButton(Models::Contact* contact, QWidget* parent)
    : QPushButton(parent), m_contact(contact)
{
    setUp();
    connectEvents();
    totalRefresh();
}

HomeScreenListButton::HomeScreenListButton(Models::Meetroom* meetroom, QWidget* parent)
    : QPushButton(parent), m_meetroom(meetroom)
{
    m_messageBoard = static_cast<Models::MessageBoard*>(meetroom->getMessageBoard());
    m_call = static_cast<Models::Call*>(meetroom->getCall());
    if (m_call) {
        m_participantList = static_cast<Models::ParticipantList*>(m_call->getParticipantList());
        m_timer = startTimer(1000, Qt::CoarseTimer);
    }
    setUp();
    connectEvents();
    totalRefresh();
}

HomeScreenListButton::HomeScreenListButton(QWidget* parent) : QPushButton(parent)
{
    setUp();
}

HomeScreenListButton::~HomeScreenListButton()
{
    unbindAll();
}

void HomeScreenListButton::setUp()
{
    setIconSize(QSize(32, 32));
    setFixedWidth(269);
    setFixedHeight(56);
    setCheckable(true);
    connect(this, &QPushButton::clicked, this, qOverload<>(&HomeScreenListButton::pressed));
    Models::ModelBase* bound[] = {m_activityItem, m_contact,      m_meetroom,
                                  m_call,         m_messageBoard, m_participantList};
    for (Models::ModelBase* model : bound) {
        if (model)
            model->reference(this, __FILE__, __LINE__);
    }
}

namespace {

// The slot takes the next model: its reference is taken before the old one's is dropped, so a
// model whose last reference is the row's is never freed while it is still wanted; the same
// model keeps its reference. The old model's connections to the row go with it.
template <typename Model> void rebind(QObject* row, Model** slot, Model* next)
{
    if (*slot == next)
        return;
    if (next)
        next->reference(row, __FILE__, __LINE__);
    Model* old = *slot;
    *slot = next;
    if (old) {
        QObject::disconnect(old, nullptr, row, nullptr);
        old->release(row, __FILE__, __LINE__);
    }
}

} // namespace

void HomeScreenListButton::bindCall(Models::Call* call)
{
    if (call == m_call)
        return;
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    rebind(this, &m_call, call);
    rebind(this, &m_participantList,
           call ? static_cast<Models::ParticipantList*>(call->getParticipantList()) : nullptr);
    if (call)
        m_timer = startTimer(1000, Qt::CoarseTimer);
}

void HomeScreenListButton::unbindAll()
{
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    rebind(this, &m_contact, static_cast<Models::Contact*>(nullptr));
    rebind(this, &m_participantList, static_cast<Models::ParticipantList*>(nullptr));
    rebind(this, &m_call, static_cast<Models::Call*>(nullptr));
    rebind(this, &m_meetroom, static_cast<Models::Meetroom*>(nullptr));
    rebind(this, &m_messageBoard, static_cast<Models::MessageBoard*>(nullptr));
    rebind(this, &m_activityItem, static_cast<Models::ActivityListItem*>(nullptr));
}

void HomeScreenListButton::itemInfoChanged()
{
    Models::ActivityListItem* item = m_activityItem;
    rebind(this, &m_contact, static_cast<Models::Contact*>(item->getContact()));
    auto* meetroom = static_cast<Models::Meetroom*>(item->getMeetRoom());
    if (meetroom != m_meetroom) {
        rebind(this, &m_meetroom, meetroom);
        rebind(this, &m_messageBoard,
               meetroom ? static_cast<Models::MessageBoard*>(meetroom->getMessageBoard())
                        : nullptr);
    }
    auto* call = static_cast<Models::Call*>(item->getCall());
    if (call != m_call) {
        bindCall(call);
        auto* callBoard =
            call ? static_cast<Models::MessageBoard*>(call->getMessageBoard()) : nullptr;
        if (!m_meetroom)
            rebind(this, &m_messageBoard, callBoard);
        else if (!m_messageBoard)
            rebind(this, &m_messageBoard, callBoard);
    }
    totalRefresh();
    connectEvents();
    // Clicking again lets the list check the row anew and its page show the changed item.
    if (isChecked())
        click();
}

void HomeScreenListButton::meetroomInfoChanged()
{
    auto* call = static_cast<Models::Call*>(m_meetroom->getCall());
    if (call != m_call) {
        bindCall(call);
        connectEvents();
        // The bubble and the elapsed time go with the call that ended.
        refreshSubTitle();
        refreshPresence();
    }
    refreshIcon();
    refreshTitle();
    refreshToolTip();
}

void HomeScreenListButton::connectEvents()
{
    QObject* bound[] = {m_contact, m_meetroom, m_call, m_participantList, m_messageBoard};
    for (QObject* model : bound) {
        if (model)
            disconnect(model, nullptr, this, nullptr);
    }
    if (m_contact) {
        connect(m_contact, &Models::Contact::signalMessageSent, this,
                &HomeScreenListButton::contactMessageSent);
        connect(m_contact, &Models::Contact::signalMessageReceived, this,
                &HomeScreenListButton::contactMessageReceived);
        connect(m_contact, &Models::Contact::signalPresenceChanged, this,
                &HomeScreenListButton::contactPresenceChanged);
        connect(m_contact, &Models::Contact::signalLastReadChanged, this,
                &HomeScreenListButton::contactLastReadChanged);
        connect(m_contact, &Models::Contact::signalInfoChanged, this,
                &HomeScreenListButton::contactInfoChanged);
        connect(m_contact, &Models::Contact::signalDisplayNameChanged, this,
                &HomeScreenListButton::contactInfoChanged);
        connect(m_contact, &Models::Contact::signalRecentCall, this,
                &HomeScreenListButton::refreshSubTitle);
    }
    if (m_meetroom)
        connect(m_meetroom, &Models::Meetroom::signalInfoChanged, this,
                &HomeScreenListButton::meetroomInfoChanged);
    if (m_call)
        connect(m_call, &Models::Call::signalInfoChanged, this,
                &HomeScreenListButton::callInfoChanged);
    if (m_participantList) {
        using PL = Models::ParticipantList;
        for (auto signal : {&PL::signalParticipantAdded, &PL::signalParticipantRemoved,
                            &PL::signalParticipantJoined, &PL::signalParticipantLeft})
            connect(m_participantList, signal, this, &HomeScreenListButton::participantsChanged);
    }
    if (m_messageBoard) {
        using MB = Models::MessageBoard;
        using Guid = const ZvGuid*;
        auto withGuid = qOverload<Guid, uint64_t, int64_t, bool>(
            &HomeScreenListButton::messageBoardMessageReceived);
        auto plain = qOverload<int64_t, bool>(&HomeScreenListButton::messageBoardMessageReceived);
        connect(
            m_messageBoard,
            qOverload<Guid, uint64_t, int64_t, bool, Models::Contact*, QString>(&MB::signalMessage),
            this, withGuid);
        connect(m_messageBoard,
                qOverload<Guid, uint64_t, int64_t, bool, QString, QString>(&MB::signalMessage),
                this, withGuid);
        connect(m_messageBoard,
                qOverload<int64_t, bool, Models::Contact*, QString>(&MB::signalMessage), this,
                plain);
        connect(m_messageBoard, qOverload<int64_t, bool, QString, QString>(&MB::signalMessage),
                this, plain);
        connect(m_messageBoard, &MB::signalLastReadChanged, this,
                &HomeScreenListButton::messageBoardLastReadChanged);
        connect(m_messageBoard, &MB::signalMessageDeleted, this,
                &HomeScreenListButton::messageBoardMessageDeleted);
        connect(m_messageBoard, &MB::signalMessageRangeDeleted, this,
                &HomeScreenListButton::messageBoardMessageRangeDeleted);
    }
}

int HomeScreenListButton::compareAlphabetical(HomeScreenListButton* other) const
{
    return text().compare(other->text(), Qt::CaseInsensitive);
}

int64_t HomeScreenListButton::compareTimestamp(HomeScreenListButton* other) const
{
    if (!m_activityItem || !other->m_activityItem)
        return 0;
    return other->m_activityItem->getTimestamp() - m_activityItem->getTimestamp();
}

void HomeScreenListButton::pressed()
{
    if (m_meetroom)
        Q_EMIT pressed(m_meetroom);
    else if (m_contact)
        Q_EMIT pressed(m_contact);
    else if (m_call)
        Q_EMIT pressed(m_call);
    else
        Q_EMIT pressed(m_activityItem);
}

void HomeScreenListButton::refreshIcon()
{
    const QSize size(32, 32);
    if (m_meetroom)
        setIcon(m_meetroom->getPicture(size));
    else if (m_contact)
        setIcon(m_contact->getUserPicture(size));
    else if (m_call)
        setIcon(m_call->getPicture(size));
    else if (m_activityItem)
        setIcon(m_activityItem->getPicture(size));
}

void HomeScreenListButton::refreshTitle()
{
    char name[TITLE_BUFFER_SIZE] = {};
    if (m_meetroom)
        m_meetroom->getDisplayName(name, sizeof(name));
    else if (m_contact)
        m_contact->getDisplayName(name, sizeof(name));
    else if (m_call)
        m_call->getDisplayName(name, sizeof(name));
    else if (m_activityItem)
        m_activityItem->getDisplayName(name, sizeof(name));
    setTitle(name, sizeof(name));
    Q_EMIT textChanged(this);
}

void HomeScreenListButton::setTitle(const char* name, size_t capacity)
{
    // Escaped whole: the title is drawn as rich text.
    setText(labelTextFromCore(name, capacity));
    // The escapes' "&" marks no shortcut, and screen readers get the title as shown.
    setShortcut(QKeySequence());
    setAccessibleName(textFromCore(name, capacity));
}

void HomeScreenListButton::refreshSubTitle()
{
    using ClientCore::Models::ContactMessage;
    using ClientCore::Models::MessageBoardMessage;
    if (m_call && m_call->shouldAlertUser()) {
        setSubText(tr("lan_calls_list_incoming_call"));
        return;
    }
    if (m_call) {
        ZvManagementClientMessages::ConferenceInfo info;
        m_call->getConferenceInfo(&info);
        if (info.m_startTimePresent) {
            setSubText(durationText(int64_t(time(nullptr)) - info.m_startTime.m_time));
            return;
        }
    }
    if (m_messageBoard) {
        NewestBoardMessage newest;
        m_messageBoard->enumerateNewestMessage(&newest);
        QString text;
        if (newest.m_message) {
            switch (newest.m_message->getType()) {
            case MessageBoardMessage::TYPE_MESSAGE:
                text = QString::fromStdString(newest.m_message->getText());
                break;
            case MessageBoardMessage::TYPE_TIME_MARKER_TRUE:
                text = tr("lan_calls_list_started_call");
                break;
            case MessageBoardMessage::TYPE_TIME_MARKER_FALSE:
                text = tr("lan_calls_list_ended_call");
                break;
            default:
                break;
            }
        }
        setSubText(text);
        return;
    }
    if (m_contact) {
        NewestContactMessage newest;
        m_contact->enumerateNewestMessage(&newest);
        const ContactMessage* message = newest.m_message;
        if (!message) {
            setSubText(QString());
            return;
        }
        switch (message->getType()) {
        case ClientCore::Models::CONTACT_MESSAGE_TEXT:
            setSubText(QString::fromStdString(message->getText()));
            break;
        case ClientCore::Models::CONTACT_MESSAGE_CALL_START:
            setSubText(tr("lan_calls_list_started_call"));
            break;
        case ClientCore::Models::CONTACT_MESSAGE_CALL_END:
            setSubText(message->getDuration() < 1 ? tr("lan_calls_list_call_no_time")
                                                  : durationText(message->getDuration()));
            break;
        case ClientCore::Models::CONTACT_MESSAGE_CALL_FAILED:
            setSubText(message->getIncoming() ? tr("lan_calls_list_missed_call")
                                              : tr("lan_calls_list_unanswered_call"));
            break;
        default:
            break;
        }
        return;
    }
    setSubText(QString());
}

void HomeScreenListButton::refreshPresence()
{
    if (m_contact) {
        m_participantCount = 0;
        m_presence = m_contact->getPresence();
        m_clientType = m_contact->getClientType();
        m_presenceShown = m_presence != ClientCore::Models::PRESENCE_STATUS_UNKNOWN;
        refreshToolTip();
        update();
    } else if (m_call) {
        m_participantCount =
            m_participantList ? int(m_participantList->enumerateParticipants(nullptr)) : 0;
        m_presence = ClientCore::Models::PRESENCE_STATUS_UNKNOWN;
        m_presenceShown = m_participantCount != 0;
        refreshToolTip();
        update();
        if (m_participantCount == 0)
            hidePresence();
    } else {
        hidePresence();
    }
}

void HomeScreenListButton::refreshBadge()
{
    int count = 0;
    if (m_messageBoard) {
        UnseenBoardMessages unseen;
        m_messageBoard->enumerateMessagesNewestToOldest(&unseen);
        count = unseen.m_count;
    } else if (m_contact) {
        UnseenContactMessages unseen;
        m_contact->enumerateMessagesNewestToOldest(&unseen);
        count = unseen.m_count;
    }
    m_badgeShown = count > 0;
    m_badgeValue = count;
    refreshToolTip();
    update();
    Q_EMIT badgeChanged();
}

void HomeScreenListButton::totalRefresh()
{
    refreshIcon();
    refreshTitle();
    refreshSubTitle();
    refreshPresence();
    refreshBadge();
}

void HomeScreenListButton::itemTimestampChanged()
{
    Q_EMIT timestampChanged(this);
}

void HomeScreenListButton::callInfoChanged()
{
    if (!m_contact && !m_meetroom) {
        refreshTitle();
        refreshIcon();
    }
}

void HomeScreenListButton::participantsChanged()
{
    if (!m_contact && !m_meetroom) {
        refreshTitle();
        refreshIcon();
    }
    refreshSubTitle();
    if (!m_contact)
        refreshPresence();
}

void HomeScreenListButton::contactInfoChanged()
{
    refreshIcon();
    refreshTitle();
    refreshToolTip();
}

void HomeScreenListButton::contactMessageSent()
{
    refreshSubTitle();
}

void HomeScreenListButton::contactMessageReceived()
{
    if (!isVisible() || !isChecked())
        incrementBadge();
    refreshSubTitle();
}

void HomeScreenListButton::contactPresenceChanged(ClientCore::Models::PRESENCE_STATUS presence,
                                                  ::Xmpp::CLIENT_TYPE clientType)
{
    showPresence(presence, clientType);
}

void HomeScreenListButton::contactLastReadChanged(int64_t)
{
    refreshBadge();
}

void HomeScreenListButton::messageBoardLastReadChanged(int64_t)
{
    refreshBadge();
}

void HomeScreenListButton::messageBoardMessageReceived(const ZvGuid*, uint64_t, int64_t timestamp,
                                                       bool seen)
{
    messageBoardMessageReceived(timestamp, seen);
}

void HomeScreenListButton::messageBoardMessageReceived(int64_t, bool seen)
{
    if (!seen && (!isVisible() || !isChecked()) && !showingMessageBoard(m_messageBoard))
        incrementBadge();
    refreshSubTitle();
}

void HomeScreenListButton::messageBoardMessageDeleted(const ZvGuid*)
{
    refreshBadge();
    refreshSubTitle();
}

void HomeScreenListButton::messageBoardMessageRangeDeleted(uint64_t, uint64_t, int64_t,
                                                           Models::Contact*)
{
    refreshBadge();
    refreshSubTitle();
}

void HomeScreenListButton::timerEvent(QTimerEvent*)
{
    refreshSubTitle();
}

QSize HomeScreenListButton::sizeHint() const
{
    return QSize(255, 56);
}

void HomeScreenListButton::setSubText(const QString& text)
{
    m_subText = text;
    m_subText.replace(QLatin1String("&"), QLatin1String("&amp;"));
    m_subText.replace(QLatin1String("<"), QLatin1String("&lt;"));
    describeRow(this, m_subText);
    update();
}

void HomeScreenListButton::showBadge(int value)
{
    m_badgeValue = value;
    m_badgeShown = true;
    refreshToolTip();
    update();
    Q_EMIT badgeChanged();
}

void HomeScreenListButton::incrementBadge()
{
    showBadge(m_badgeValue + 1);
}

void HomeScreenListButton::zeroBadge()
{
    m_badgeShown = false;
    m_badgeValue = 0;
    refreshToolTip();
    update();
    Q_EMIT badgeChanged();
}

void HomeScreenListButton::showPresence(int participants)
{
    m_participantCount = participants;
    m_presence = ClientCore::Models::PRESENCE_STATUS_UNKNOWN;
    m_presenceShown = participants != 0;
    refreshToolTip();
    update();
}

void HomeScreenListButton::showPresence(ClientCore::Models::PRESENCE_STATUS status,
                                        ::Xmpp::CLIENT_TYPE clientType)
{
    m_participantCount = 0;
    m_presence = status;
    m_clientType = clientType;
    m_presenceShown = status != ClientCore::Models::PRESENCE_STATUS_UNKNOWN;
    refreshToolTip();
    update();
}

void HomeScreenListButton::hidePresence()
{
    m_presenceShown = false;
    setToolTip(QString());
    describeRow(this, m_subText);
    update();
}

void HomeScreenListButton::refreshToolTip()
{
    QString tip;
    if (m_call && m_participantCount != 0) {
        tip = tr("lan_calls_list_call_num_participants").arg(m_participantCount);
        if (m_badgeValue != 0)
            tip += QStringLiteral(", ") + tr("lan_calls_list_unread_messages");
    }
    if (text().isEmpty())
        return;
    if (m_meetroom && (m_participantCount != 0 || m_badgeValue != 0)) {
        tip = text() + QStringLiteral(" (");
        if (m_participantCount != 0) {
            tip += tr("lan_calls_list_meetroom_num_participants").arg(m_participantCount);
            if (m_badgeValue != 0)
                tip += QStringLiteral(", ");
        }
        if (m_badgeValue != 0)
            tip += tr("lan_calls_list_unread_messages");
        tip += QStringLiteral(")");
    }
    if (m_contact) {
        switch (m_presence) {
        case ClientCore::Models::PRESENCE_STATUS_ONLINE:
            tip = tr("lan_contacts_presence_online_tooltip").arg(text());
            break;
        case ClientCore::Models::PRESENCE_STATUS_BUSY:
            tip = tr("lan_contacts_presence_busy_tooltip").arg(text());
            break;
        case ClientCore::Models::PRESENCE_STATUS_OFFLINE:
            tip = tr("lan_contacts_presence_offline_tooltip").arg(text());
            break;
        default:
            break;
        }
    }
    // The tip holds the escaped title.
    setToolTip(richToolTip(tip));
    describeRow(this, m_subText);
}

bool HomeScreenListButton::matchesSearchString(const QString& searchString) const
{
    if (searchString.isEmpty())
        return true;
    const QByteArray text = searchString.toUtf8();
    if (m_activityItem)
        return m_activityItem->matchesSearchString(text.constData());
    if (m_contact)
        return m_contact->matchesSearchString(text.constData());
    if (m_meetroom)
        return m_meetroom->matchesSearchString(text.constData());
    return false;
}

} // namespace Ui
} // namespace PcClient
