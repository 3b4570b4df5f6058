#include "clients/pc/models/contact_bridges.h"

#include "clients/pc/models/bridge_casts.h"
#include "clients/pc/models/bridge_support.h"
#include "clients/pc/models/event_handler_services.h"
#include "clients/pc/models/picture_support.h"

#include "client_core/models/user_picture.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstring>
#include <ctime>

namespace PcClient {
namespace Models {

Contact::Contact(ClientCore::Models::ModelHub* user,
                 const ClientCore::Models::ReferenceDetails& details,
                 const ClientCore::Models::Contact::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::Contact(user, attributes)
{
    moveToApplicationThread(this);
}

Contact::~Contact() = default;

bool Contact::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void Contact::event()
{
    postModelEvent(this);
}

void Contact::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void Contact::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

namespace {

// Text of the core (UTF-8); a length of -1 means up to the NUL.
QString contactText(const char* text, unsigned long length)
{
    if (!text)
        return QString();
    if (length == static_cast<unsigned long>(-1))
        return QString::fromUtf8(text);
    return QString::fromUtf8(text, int(length));
}

// The generated 32-pixel picture: a disc of the background colour with the phone icon or the
// initials over it.
QPixmap drawGeneratedPicture(const ClientCore::Models::UserPictureParameters& parameters,
                             bool phoneIcon, double ratio)
{
    QPixmap picture = newPicture(32, 32, ratio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(parameters.backgroundColour));
    painter.drawEllipse(QRect(0, 0, 32, 32));
    if (phoneIcon) {
        painter.drawPixmap(QRect(0, 0, 32, 32), resourceIcon("avatar-icon-phone", ratio));
    } else {
        QFont font = painter.font();
        font.setWeight(QFont::Bold);
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(parameters.textColour));
        char initials[sizeof(parameters.initials) + 1] = {};
        std::memcpy(initials, parameters.initials, sizeof(parameters.initials));
        painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QString::fromUtf8(initials));
    }
    painter.end();
    return picture;
}

} // namespace

void Contact::emitEventSignals(ClientCore::Models::ContactEvent* event)
{
    using Event = ClientCore::Models::ContactEvent;
    switch (event->getEventType()) {
    case Event::EVENT_TYPE_PRESENCE_CHANGED:
        Q_EMIT signalPresenceChanged(event->getPresence(), event->getClientType());
        break;
    case Event::EVENT_TYPE_CONTACT_LIST_CHANGED:
        Q_EMIT signalInfoChanged();
        break;
    case Event::EVENT_TYPE_DISPLAY_NAME_CHANGED:
        Q_EMIT signalDisplayNameChanged();
        break;
    case Event::EVENT_TYPE_MESSAGE_RECEIVED: {
        long time = 0;
        const char* body = nullptr;
        const char* subject = nullptr;
        unsigned long bodyLength = 0;
        unsigned long subjectLength = 0;
        ::Xmpp::CHAT_TYPE chatType = ::Xmpp::CHAT_TYPE(0);
        const ClientCore::Models::ConversationHandle* conversation =
            event->getMessage(&time, &body, &bodyLength, &subject, &subjectLength, &chatType);
        const QString text = contactText(body, bodyLength).trimmed();
        Q_EMIT signalMessageReceived(time_t(time), chatType, text,
                                     contactText(subject, subjectLength), conversation);
        relayContactMessage(this, time, text);
        break;
    }
    case Event::EVENT_TYPE_CHAT_STATE: {
        long time = 0;
        const ::Xmpp::CHAT_STATE state = event->getChatState(&time);
        Q_EMIT signalChatStateReceived(time_t(time), state);
        break;
    }
    case Event::EVENT_TYPE_SUBSCRIPTION_REQUEST:
        Q_EMIT signalSubscriptionRequest();
        break;
    case Event::EVENT_TYPE_RECENT_CALL: {
        bool pointToPoint = false;
        ClientCore::Models::RecentCall* recent = event->getRecentCall(&pointToPoint);
        Q_EMIT signalRecentCall(bridgeOf(recent), pointToPoint);
        break;
    }
    case Event::EVENT_TYPE_LAST_READ_CHANGED:
        Q_EMIT signalLastReadChanged(event->getTimestamp());
        break;
    default:
        break;
    }
}

void Contact::clearCachedPictures()
{
    m_pictureCache.clear();
    ClientCore::Models::Contact::clearCachedPictures();
}

bool Contact::sendMessage(const ClientCore::Models::ConversationHandle* conversation,
                          const QString& text)
{
    const QByteArray trimmed = text.trimmed().toUtf8();
    if (!ClientCore::Models::Contact::sendMessage(conversation, trimmed.constData()))
        return false;
    Q_EMIT signalMessageSent(time(nullptr), ::Xmpp::CHAT_TYPE(0), text, QString(), conversation);
    return true;
}

QPixmap Contact::basePicture()
{
    const ClientCore::Models::UserPicture* raw = ClientCore::Models::Contact::getUserPicture();
    if (raw && raw->getType() == ClientCore::Models::UserPicture::PICTURE_TYPE_RAW) {
        unsigned char* data = nullptr;
        unsigned long length = 0;
        unsigned width = 0, height = 0, rowLength = 0;
        raw->getData(&data, &length);
        raw->getMetaData(&width, &height, &rowLength);
        // The block must hold every row it claims; a short one is not read.
        const unsigned long long needed =
            height ? (unsigned long long)rowLength * 4 * (height - 1) + 4ull * width : 0;
        if (data && width > 0 && rowLength >= width && needed <= length) {
            const QImage image(data, int(width), int(height), int(rowLength * 4),
                               QImage::Format_ARGB32);
            return QPixmap::fromImage(image);
        }
    }
    auto cached = m_pictureCache.constFind(32);
    if (cached != m_pictureCache.constEnd())
        return cached.value();
    QPixmap picture;
    if (isServer()) {
        picture = QIcon(QStringLiteral(":/brand/icon.png"))
                      .pixmap(QSize(128, 128), QIcon::Normal, QIcon::Off);
    } else {
        const ClientCore::Models::UserPictureParameters* parameters = getUserPictureParameters();
        picture = drawGeneratedPicture(*parameters, parameters->phoneIcon, pictureRatio());
    }
    m_pictureCache.insert(32, picture);
    return picture;
}

QPixmap Contact::getUserPicture(const QSize& size)
{
    if (size.width() >= 0 && size.height() >= 0) {
        auto cached = m_pictureCache.constFind(size.width());
        if (cached != m_pictureCache.constEnd())
            return cached.value();
    }
    bool scaled = false;
    QPixmap picture =
        fitPicture(basePicture(), size, pictureRatio(), PICTURE_FIT_KEEP_ASPECT, &scaled);
    if (scaled)
        m_pictureCache.insert(size.width(), picture);
    return picture;
}

QPixmap Contact::drawAvatarWithPresence(QColor ringColour, QColor offlineColour)
{
    const QPixmap contactPicture = getUserPicture(QSize(32, 32));
    QPixmap picture = newPicture(40, 40, pictureRatio());
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(QRect(0, 8, 32, 32), contactPicture);
    const ClientCore::Models::PRESENCE_STATUS presence = getPresence();
    if (presence != ClientCore::Models::PRESENCE_STATUS_UNKNOWN) {
        // Every badge is centred on (32, 8), the picture's top-right corner.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ringColour);
        painter.drawRoundedRect(QRectF(22, -2, 20, 20), 10, 10);
        const QRectF dot(24, 0, 16, 16);
        switch (presence) {
        case ClientCore::Models::PRESENCE_STATUS_OFFLINE:
            painter.setBrush(Qt::NoBrush);
            painter.setPen(offlineColour);
            painter.drawRoundedRect(QRectF(25, 1, 14, 14), 8, 8);
            break;
        case ClientCore::Models::PRESENCE_STATUS_BUSY:
            painter.setBrush(QColor(255, 59, 48));
            painter.drawRoundedRect(dot, 8, 8);
            painter.setBrush(QColor(255, 255, 255));
            painter.drawRect(QRectF(27, 7, 10, 2));
            break;
        case ClientCore::Models::PRESENCE_STATUS_ONLINE:
            painter.setBrush(QColor(61, 189, 73));
            painter.drawRoundedRect(dot, 8, 8);
            break;
        default:
            painter.drawRoundedRect(dot, 8, 8);
            break;
        }
    }
    painter.end();
    return picture;
}

QPixmap
Contact::generateUserPicture(const ZvManagementClientMessages::DirectoryServiceRecord* record,
                             const QSize& size)
{
    ClientCore::Models::UserPictureParameters parameters = {};
    ClientCore::Models::Contact::generateUserPictureParameters(&parameters, record);
    const double ratio = pictureRatio();
    return fitPicture(drawGeneratedPicture(parameters, false, ratio), size, ratio,
                      PICTURE_FIT_IGNORE_ASPECT);
}

ContactList::ContactList(ClientCore::Models::ModelHub* user,
                         const ClientCore::Models::ReferenceDetails& details,
                         const ClientCore::Models::ContactList::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::ContactList(user, attributes)
{
    moveToApplicationThread(this);
}

ContactList::~ContactList() = default;

bool ContactList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ContactList::event()
{
    postModelEvent(this);
}

void ContactList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ContactList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ContactList::emitEventSignals(ClientCore::Models::ContactListEvent* event)
{
    auto* contact = static_cast<Contact*>(event->getContact());
    if (event->getType() == ClientCore::Models::ContactListEvent::EVENT_TYPE_ADD)
        Q_EMIT signalContactAdded(contact);
    else if (event->getType() == ClientCore::Models::ContactListEvent::EVENT_TYPE_REMOVE)
        Q_EMIT signalContactRemoved(contact);
}

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

Contact* createContact(ModelHub* user, const ReferenceDetails& details,
                       const Contact::CreateAttributes* attributes)
{
    return new PcClient::Models::Contact(user, details, attributes);
}

ContactList* createContactList(ModelHub* user, const ReferenceDetails& details,
                               const ContactList::CreateAttributes* attributes)
{
    return new PcClient::Models::ContactList(user, details, attributes);
}

} // namespace Models
} // namespace ClientCore
