// The list on the left of the meetrooms, contacts and conversations pages, and its rows.
//
// How to use (UI thread):
// 1. A page's list derives from HomeScreenList, passing the search box's placeholder and the
//    add button's text (empty: no add button), and implements searchStringEntered, usually as
//    filterButtons(searchString).
// 2. For each model it shows it makes a HomeScreenListButton (contact, meetroom or activity
//    item) and puts it in order with insertButton; on the row's textChanged or timestampChanged
//    it takes the row out (removeButton) and inserts it again. It deletes the row when the model
//    goes.
// 3. A row keeps one model reference on each model it binds, keeps its title, sub-title, presence
//    or participant bubble and unread badge current from the models' signals, and emits
//    pressed(...) with its model when clicked.
#pragma once

#include "clients/pc/ui/widgets/widgets.h"

#include "client_core/models/contact.h"

#include <QList>
#include <QPushButton>
#include <QString>

#include <cstdint>

class QBoxLayout;
class QLayout;
class QPainter;
class QPaintEvent;
class QTimerEvent;
class QVBoxLayout;
struct ZvGuid;

namespace PcClient {
namespace Models {
class ActivityListItem;
class Call;
class CallParticipation;
class Contact;
class Meetroom;
class MessageBoard;
class ParticipantList;
} // namespace Models

namespace Ui {

class HomeScreenListAddButton;
class HomeScreenListButton;

// How a list orders its rows.
enum HOME_SCREEN_LIST_ORDER {
    HOME_SCREEN_LIST_ORDER_ALPHABETICAL = 0, // ascending case-insensitive titles
    HOME_SCREEN_LIST_ORDER_TIMESTAMP = 1,    // newest activity first
};

class HomeScreenList : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    HomeScreenList(const QString& searchPlaceholder, const QString& addButtonText, QWidget* parent);

    // No effect on a list without add button.
    void setAddButtonVisible(bool visible);
    // Just before the trailing stretch of the scroll layout.
    void addToScrollLayout(QWidget* widget);
    void addToScrollLayout(QLayout* layout);

    // The row goes before the first row r of the scroll layout for which r's comparison with
    // it is above 0 (after every row it compares equal to), else after the last row.
    void insertButton(HomeScreenListButton* button, HOME_SCREEN_LIST_ORDER order);
    // Takes the row out of the scroll layout (not deleted).
    void removeButton(HomeScreenListButton* button);
    // The rows of the scroll layout, top to bottom.
    QList<HomeScreenListButton*> buttons() const;
    // Shows exactly the rows that match the search string.
    void filterButtons(const QString& searchString);

    SearchBox* searchBox() const { return m_searchBox; }
    QVBoxLayout* scrollLayout() const { return m_scrollLayout; }
    HomeScreenListAddButton* addButton() const { return m_addButton; }

Q_SIGNALS:
    // The add button was clicked.
    void newPressed();

public Q_SLOTS:
    virtual void searchStringEntered(QString searchString) = 0;
    void xmppConnected();
    void xmppDisconnected();

private:
    SearchBox* m_searchBox;
    QVBoxLayout* m_scrollLayout;
    HomeScreenListAddButton* m_addButton;
};

// One row: a checkable button bound to a contact, a meetroom or an activity item (and through
// them to a call and a message board), painting picture, title, sub-title, presence dot or
// participant bubble and unread badge itself.
class HomeScreenListButton : public QPushButton
{
    Q_OBJECT
public:
    HomeScreenListButton(Models::ActivityListItem* item, QWidget* parent);
    HomeScreenListButton(Models::Contact* contact, QWidget* parent);
    HomeScreenListButton(Models::Meetroom* meetroom, QWidget* parent);
    // Bound to nothing (directory results).
    explicit HomeScreenListButton(QWidget* parent);
    ~HomeScreenListButton() override;

    virtual Models::Contact* getContact() const { return m_contact; }
    // Positive when this title sorts after the other's.
    virtual int compareAlphabetical(HomeScreenListButton* other) const;
    // Positive when the other's activity item is newer; 0 when either has none.
    virtual int64_t compareTimestamp(HomeScreenListButton* other) const;

    Models::Call* getCall() const { return m_call; }
    Models::Meetroom* getMeetroom() const { return m_meetroom; }
    Models::ActivityListItem* getActivityItem() const { return m_activityItem; }
    Models::MessageBoard* getMessageBoard() const { return m_messageBoard; }
    Models::ParticipantList* getParticipantList() const { return m_participantList; }

    // The badge value while the badge shows, else 0.
    int getBadgeValue() const { return m_badgeShown ? m_badgeValue : 0; }
    bool badgeShown() const { return m_badgeShown; }
    // The sub-title as stored (escaped).
    const QString& subText() const { return m_subText; }
    // The participant count of the bubble (0 with a presence dot), the presence status.
    bool presenceShown() const { return m_presenceShown; }
    int participantCount() const { return m_participantCount; }
    ClientCore::Models::PRESENCE_STATUS presence() const { return m_presence; }
    ::Xmpp::CLIENT_TYPE clientType() const { return m_clientType; }
    // The id of the running sub-title timer, 0 when none runs.
    int timerId() const { return m_timer; }

    // Stores the text with "&" and "<" escaped, and repaints.
    void setSubText(const QString& text);
    void showBadge(int value);
    void incrementBadge();
    void zeroBadge();
    void showPresence(int participants);
    void showPresence(ClientCore::Models::PRESENCE_STATUS status, ::Xmpp::CLIENT_TYPE clientType);
    void hidePresence();
    void refreshToolTip();
    bool matchesSearchString(const QString& searchString) const;
    void totalRefresh();
    // Disconnects every bound model from the row, then connects their signals once.
    void connectEvents();

    QSize sizeHint() const override;

Q_SIGNALS:
    void pressed(Models::Call* call);
    void pressed(Models::Contact* contact);
    void pressed(Models::Meetroom* meetroom);
    void pressed(Models::ActivityListItem* activityItem);
    void badgeChanged();
    void textChanged(HomeScreenListButton* button);
    void timestampChanged(HomeScreenListButton* button);

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A core name as the title: text() holds it escaped for the painting, the accessible name
    // plain.
    void setTitle(const char* name, size_t capacity);

protected Q_SLOTS:
    virtual void pressed();
    virtual void refreshIcon();
    virtual void refreshTitle();
    virtual void refreshSubTitle();
    virtual void refreshPresence();
    virtual void refreshBadge();

private Q_SLOTS:
    void itemInfoChanged();
    void itemTimestampChanged();
    void callInfoChanged();
    void participantsChanged();
    void contactInfoChanged();
    void contactMessageSent();
    void contactMessageReceived();
    void contactPresenceChanged(ClientCore::Models::PRESENCE_STATUS presence,
                                ::Xmpp::CLIENT_TYPE clientType);
    void contactLastReadChanged(int64_t timestamp);
    void meetroomInfoChanged();
    void messageBoardMessageReceived(const ZvGuid* guid, uint64_t index, int64_t timestamp,
                                     bool seen);
    void messageBoardMessageReceived(int64_t timestamp, bool seen);
    void messageBoardMessageDeleted(const ZvGuid* guid);
    void messageBoardMessageRangeDeleted(uint64_t startIndex, uint64_t endIndex, int64_t,
                                         Models::Contact*);
    void messageBoardLastReadChanged(int64_t timestamp);

private:
    void setUp();
    // The call and its participant list, with the sub-title timer running exactly while a call
    // is bound.
    void bindCall(Models::Call* call);
    // Every model the row holds is let go (destructor).
    void unbindAll();
    void paintPresence(QPainter* painter);
    void paintBadge(QPainter* painter);

    Models::ActivityListItem* m_activityItem = nullptr;
    Models::Contact* m_contact = nullptr;
    Models::Meetroom* m_meetroom = nullptr;
    Models::Call* m_call = nullptr;
    Models::MessageBoard* m_messageBoard = nullptr;
    Models::ParticipantList* m_participantList = nullptr;
    QString m_subText;
    int m_timer = 0;
    bool m_badgeShown = false;
    int m_badgeValue = 0;
    bool m_presenceShown = false;
    int m_participantCount = 0;
    ClientCore::Models::PRESENCE_STATUS m_presence = ClientCore::Models::PRESENCE_STATUS_UNKNOWN;
    ::Xmpp::CLIENT_TYPE m_clientType = ::Xmpp::CLIENT_TYPE_UNKNOWN;
};

// The new-item row that the contacts and meetrooms lists put above their other rows.
class HomeScreenNewButton : public QPushButton
{
    Q_OBJECT
public:
    HomeScreenNewButton(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The add button at the foot of a list; the style sheet draws it.
class HomeScreenListAddButton : public QPushButton
{
    Q_OBJECT
public:
    HomeScreenListAddButton(const QString& text, QWidget* parent);
};

} // namespace Ui
} // namespace PcClient
