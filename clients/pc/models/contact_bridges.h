// The bridges of contacts: a contact and the contact lists.
//
// Each bridge is the Qt object of one core model (see model_base.h): it posts one event per
// queued core event and, on the UI thread, takes the core events one at a time and emits its
// signals. Widgets connect to the signals by member pointer or by their signature text.
#pragma once

#include "clients/pc/models/model_base.h"

#include "client_core/models/contact.h"
#include "client_core/models/contact_conversation.h"
#include "client_core/models/contact_list.h"
#include "client_core/models/user_models.h"
#include "protocols/xmpp/xmpp_types.h"
#include "protocols/zv_management_client_messages/directory_messages.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstdint>
#include <ctime>

namespace PcClient {
namespace Models {

class ActivityListItem;
class Call;
class CallParticipation;
class LocalVideoSource;
class Meetroom;
class MeetroomMember;
class RecentCall;
class SipEndpoint;
class Whiteboard;

class Contact : public ModelBase, public ClientCore::Models::Contact
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    Contact(ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
            const ClientCore::Models::Contact::CreateAttributes* attributes);
    ~Contact() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;
    // Drops the pictures drawn for the contact (the core's cache too).
    void clearCachedPictures() override;

    // UI thread. Sends the text, trimmed, into the conversation (null: a new one); on success
    // signals it as typed and returns true; on failure signals nothing and returns false.
    bool sendMessage(const ClientCore::Models::ConversationHandle* conversation,
                     const QString& text);

    // UI thread. The contact's round picture fitted to size (never enlarged); a picture scaled
    // for a width is kept and returned for every later request of that width.
    QPixmap getUserPicture(const QSize& size);
    // UI thread. The 32-pixel picture at (0, 8) in a 40-pixel square with the presence badge
    // centred on its top-right corner (32, 8); drawn afresh each time.
    QPixmap drawAvatarWithPresence(QColor ringColour, QColor offlineColour);
    // UI thread. The picture a directory search result would get (initials always), fitted to
    // size without keeping the aspect ratio; not cached.
    static QPixmap
    generateUserPicture(const ZvManagementClientMessages::DirectoryServiceRecord* record,
                        const QSize& size);

    // UI thread. The text typed into the contact's chat box and not sent yet.
    void saveTextEntered(QString text) { m_textEntered = text; }
    QString recoverTextEntered() const { return m_textEntered; }

Q_SIGNALS:
    void signalPresenceChanged(ClientCore::Models::PRESENCE_STATUS presence,
                               ::Xmpp::CLIENT_TYPE clientType);
    void signalInfoChanged();
    void signalDisplayNameChanged();
    void signalMessageSent(time_t time, ::Xmpp::CHAT_TYPE type, QString body, QString subject,
                           const ClientCore::Models::ConversationHandle* conversation);
    void signalMessageReceived(time_t time, ::Xmpp::CHAT_TYPE type, QString body, QString subject,
                               const ClientCore::Models::ConversationHandle* conversation);
    void signalChatStateReceived(time_t time, ::Xmpp::CHAT_STATE state);
    void signalSubscriptionRequest();
    void signalRecentCall(Models::RecentCall* recent, bool pointToPoint);
    void signalLastReadChanged(int64_t timestamp);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ContactEvent* event);
    // The base picture before fitting: the raw user picture, else the one cached under 32 or
    // drawn and cached there.
    QPixmap basePicture();

    // Requested width (logical pixels) -> picture returned for it.
    QHash<int, QPixmap> m_pictureCache;
    QString m_textEntered;
};

class ContactList : public ModelBase, public ClientCore::Models::ContactList
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    ContactList(ClientCore::Models::ModelHub* user,
                const ClientCore::Models::ReferenceDetails& details,
                const ClientCore::Models::ContactList::CreateAttributes* attributes);
    ~ContactList() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalContactAdded(Models::Contact* contact);
    void signalContactRemoved(Models::Contact* contact);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ContactListEvent* event);
};

} // namespace Models
} // namespace PcClient
