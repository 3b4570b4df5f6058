// The call's control centre (layouts, keypad and call information tabs) with its buttons, and the
// call information panel: the last page of the main window's side bar in a call. It finds its call
// through the window it is built in (a CallViewHolder).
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
