// The home screen's new-call page: a conversation editor in which the user types the people or
// the conference address to call, and hints on what may be typed.
//
// How it works (UI thread):
// - The call button (or Return in the member list) asks the editor to start. The editor lets the
//   member list finish what is typed (a conference look-up may still be running), then joins the
//   conference found, or creates one call, invites every member and hands it to the main window.
// - After every start or join, and at sign-out, the page swaps the used editor for an empty one
//   and emits newCallDiscarded.
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_member_list.h"
#include "clients/pc/ui/home/home_pane.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QShowEvent;
class QVBoxLayout;

namespace PcClient {
namespace Ui {

class ConversationEditor;
class HintWindow;
class HomeScreenCallButton;

// A spacer of fixed height that shrinks by 19 pixels for each further row of the member list.
class PaddingWidget : public QWidget
{
    Q_OBJECT
public:
    PaddingWidget(int height, QWidget* parent);

public Q_SLOTS:
    // Base height minus 19 per row, never below 0.
    void changeSize(int numRows);

private:
    int m_baseHeight;
};

// One hint: a 14-pixel icon and its text.
class HintItem : public QWidget
{
    Q_OBJECT
public:
    HintItem(QString text, QString iconPath, QWidget* parent);
};

// The hints under the member list, shown as the user's permissions allow.
class HintWindow : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    explicit HintWindow(QWidget* parent);

    HintItem* hint(int index) const { return m_hints[index]; }

public Q_SLOTS:
    void userProfileReceived();

private:
    HintItem* m_hints[4];
};

class ConversationEditor : public SolidBackgroundWidget,
                           public HomeScreenInfoPane,
                           private MemberListEnumerator
{
    Q_OBJECT
public:
    // window: the main window, the parent of the member list's pop-ups.
    ConversationEditor(QWidget* window, QWidget* parent);
    // Releases the call the editor made.
    ~ConversationEditor() override;

    void scheduleDestroy() override;
    bool isEditor() const override { return true; }
    Models::Call* getCall() const override { return m_call; }

    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* notFoundLabel() const { return m_notFoundLabel; }
    QLabel* offlineLabel() const { return m_offlineLabel; }
    HomeScreenMemberListWidget* memberList() const { return m_memberList; }
    HomeScreenCallButton* callButton() const { return m_callButton; }
    HintWindow* hintWindow() const { return m_hintWindow; }
    PaddingWidget* upperPadding() const { return m_upperPadding; }
    PaddingWidget* lowerPadding() const { return m_lowerPadding; }

Q_SIGNALS:
    void discardConversationPressed();
    // 1 when the not-found label appears, 0 when it goes again.
    void conferenceNotFound(int shown);

public Q_SLOTS:
    void makeCall();
    void startMeetingPressed(Models::CallParameters callParameters);
    void conferenceStateChanged(bool hasConference);
    void lookupFinished();
    void userProfileReceived();
    void conferenceErrorVisibility(bool isConference);
    void connectionStatusChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void member(Models::Contact* contact, const ClientCore::Models::ContactMethod* method) override;

    QLabel* m_titleLabel;
    QLabel* m_notFoundLabel;
    QLabel* m_offlineLabel = nullptr;
    HomeScreenMemberListWidget* m_memberList;
    HomeScreenCallButton* m_callButton;
    HintWindow* m_hintWindow;
    PaddingWidget* m_upperPadding; // 48 pixels, above the not-found label
    PaddingWidget* m_lowerPadding; // 80 pixels, under the member list
    // The start waiting for the member list.
    Models::SipEndpoint* m_pendingEndpoint = nullptr;
    bool m_pendingPresentationOnly = false;
    bool m_pending = false;
    Models::Call* m_call = nullptr;
    std::vector<ClientCore::Models::CallParticipation*> m_participations;
};

class NewCallScreen : public QWidget
{
    Q_OBJECT
public:
    // window: the main window.
    NewCallScreen(QWidget* window, QWidget* parent);

    ConversationEditor* editor() const { return m_editor; }
    // The pane on view: the editor.
    HomeScreenInfoPane* currentPane() const { return m_editor; }

Q_SIGNALS:
    // The editor was replaced by an empty one.
    void newCallDiscarded();

public Q_SLOTS:
    void restoreConversationEditor();
    void xmppDisconnected(::Xmpp::DISCONNECT_REASON reason);

private:
    void createConversationEditor(QWidget* window);

    QVBoxLayout* m_layout;
    ConversationEditor* m_editor;
};

} // namespace Ui
} // namespace PcClient
