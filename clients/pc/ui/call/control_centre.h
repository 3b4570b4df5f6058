// The main window's side bar with its pages, the call's control centre (layouts, keypad and call
// information tabs) with its buttons, the call information panel, and the drop-down menu base
// that the side bar's menus and others of the user interface share.
//
// How the main window uses a side bar (UI thread):
// 1. SidebarWidget(inCall, window): the home side bar has the connect-device and user-menu pages;
//    the call side bar also the participants, message board and control centre pages when the
//    window's call view has a call.
// 2. Connect each toggle of the menu bar to the matching *ButtonPressed slot (which acts only on
//    checked true) and keep setIsOpened in step with the toggles.
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/widgets/slightly_droopy_menu.h"
#include "clients/pc/ui/widgets/widgets.h"

#include "client_core/models/participant_list.h"

#include <QIcon>
#include <QMap>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace PcClient {
namespace Ui {

class CallMessageBoard;
class ParticipantsWidget;

// The pages of the side bar, by stack index.
enum SIDEBAR_PAGE {
    SIDEBAR_PAGE_CONNECT_DEVICE = 0,
    SIDEBAR_PAGE_USER_MENU = 1,
    SIDEBAR_PAGE_PARTICIPANTS = 2,
    SIDEBAR_PAGE_MESSAGE_BOARD = 3,
    SIDEBAR_PAGE_CONTROL_CENTRE = 4,
};

// The main window's side bar: connect device and user menu, and in a call the participants,
// message board and control centre pages.
class SidebarWidget : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    SidebarWidget(bool inCall, QWidget* parent);

    bool wasOpened() const;
    void setIsOpened(bool opened);
    int getNumParticipants() const;
    // Open and showing the message board page.
    bool showingMessageBoard() const;

    int currentPage() const;
    int pageCount() const;
    CallMessageBoard* messageBoard() const { return m_messageBoard; }

public Q_SLOTS:
    void participantsButtonPressed(bool checked);
    void messageBoardButtonPressed(bool checked);
    void connectDeviceButtonPressed(bool checked);
    void userMenuButtonPressed(bool checked);
    void controlCentreButtonPressed(bool checked);

Q_SIGNALS:
    void connectDeviceOptionPressed(Models::CallParameters parameters);
    // True while there is a device to connect.
    void connectDeviceAnyOptionsAvailable(bool available);
    void participantsNumberChanged(int count);
    void callParticipationAdded(QString jid, bool phone, bool audio, bool video, bool presentation);
    void callParticipationModified(QString jid, bool phone, bool audio, bool video,
                                   bool presentation);

private:
    void showPage(bool checked, SIDEBAR_PAGE page);

    bool m_opened;
    QStackedLayout* m_pages;
    ParticipantsWidget* m_participants = nullptr;
    CallMessageBoard* m_messageBoard = nullptr;
};

// A tab of the control centre, with an optional count badge.
class TabButton : public QToolButton
{
    Q_OBJECT
public:
    TabButton(QString text, QString toolTip, QWidget* parent);

    void showBadge(int count);
    void hideBadge();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_badgeShown = false;
    int m_badgeCount = 0;
};

// A drop-down button styled like the control centre's, with off, on (checked) and disabled
// icons made from one base path.
class DropDownButton : public QToolButton
{
    Q_OBJECT
public:
    DropDownButton(QString iconBase, QString toolTip, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_offIcon;
    QIcon m_onIcon;
    QIcon m_disabledIcon;
};

// The call's control centre: layouts, keypad and call information tabs over their pages.
class ControlCentre : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    explicit ControlCentre(QWidget* parent);

    int getMinimumDisplayHeight() const;
    int currentPage() const;
    TabButton* tab(int page) const { return m_tabs[page]; }

Q_SIGNALS:
    void callParticipationAdded(QString jid, bool phone, bool audio, bool video, bool presentation);
    void callParticipationModified(QString jid, bool phone, bool audio, bool video,
                                   bool presentation);

private Q_SLOTS:
    void layoutsShown();
    void keypadShown();
    void infoButtonPressed();

private:
    void select(int page);

    TabButton* m_tabs[3];
    QStackedLayout* m_pages;
};

// Declared for meetroom information; nothing shows one yet.
class MeetRoomInfo : public QWidget
{
    Q_OBJECT
public:
    explicit MeetRoomInfo(QWidget* parent);
};

// A titled value of the call information; hidden while its value is empty.
class CallInfoTitleValue : public QWidget
{
    Q_OBJECT
public:
    CallInfoTitleValue(QString title, bool isLink, QWidget* parent);

    void setValue(QString value);
    QLabel* valueLabel() const { return m_value; }

private:
    QLabel* m_title;
    QLabel* m_value;
    bool m_isLink;
};

// One participant whose media is not encrypted; hidden while it is.
class CallInfoEncryptionEntry : public QWidget
{
    Q_OBJECT
public:
    CallInfoEncryptionEntry(Models::CallParticipation* participation, QWidget* parent);
    ~CallInfoEncryptionEntry() override;

    QLabel* nameLabel() const { return m_name; }

private Q_SLOTS:
    void infoChanged();

private:
    Models::CallParticipation* m_participation;
    QLabel* m_name;
};

// The call's encryption state and the participants not encrypted.
class CallInfoEncryption : public QWidget, private ClientCore::Models::ParticipantListEnumerator
{
    Q_OBJECT
public:
    CallInfoEncryption(QString title, Models::ParticipantList* list, QWidget* parent);

    void setValue(bool anyUnencrypted);
    QLabel* valueLabel() const { return m_value; }
    const QMap<Models::CallParticipation*, CallInfoEncryptionEntry*>& entries() const
    {
        return m_entries;
    }

private Q_SLOTS:
    void addNewElement(Models::CallParticipation* participant);
    void removeElement(Models::CallParticipation* participant);

private:
    void participant(ClientCore::Models::CallParticipation* participation) override;

    QLabel* m_value;
    QMap<Models::CallParticipation*, CallInfoEncryptionEntry*> m_entries;
};

// What the server reports about the call's conference: name, times, duration, addresses to join
// by and the encryption state.
class CallInfo : public QScrollArea
{
    Q_OBJECT
public:
    CallInfo(Models::Call* call, QWidget* parent);
    ~CallInfo() override;

    QLabel* nameLabel() const { return m_name; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* durationLabel() const { return m_duration; }
    CallInfoTitleValue* videoRow() const { return m_video; }
    CallInfoTitleValue* phoneRow() const { return m_phone; }
    CallInfoTitleValue* callIdRow() const { return m_callId; }
    CallInfoTitleValue* passcodeRow() const { return m_passcode; }
    CallInfoTitleValue* webRow() const { return m_web; }
    CallInfoEncryption* encryptionRow() const { return m_encryption; }

    // "%1:%2" of an elapsed time: minutes and seconds up to an hour, then hours and minutes;
    // empty below one second.
    static QString durationText(int32_t elapsed);
    // The time label of a conference: start, and the end (time only on the same date).
    static QString timeText(const ZvManagementClientMessages::ConferenceInfo& info);

private Q_SLOTS:
    void updateDuration();
    void infoChanged();

private:
    Models::Call* m_call;
    ZvManagementClientMessages::ConferenceInfo m_info;
    QLabel* m_name;
    QLabel* m_time;
    QLabel* m_duration;
    CallInfoTitleValue* m_video;
    CallInfoTitleValue* m_phone;
    CallInfoTitleValue* m_callId;
    CallInfoTitleValue* m_passcode;
    CallInfoTitleValue* m_web;
    CallInfoEncryption* m_encryption;
    QTimer* m_timer;
};

} // namespace Ui
} // namespace PcClient
