// Calling a contact or joining their call: the call button of the home panes' headers and the
// contact pop-up that member lists and chat senders open on a person.
//
// How to use (UI thread):
// - HomeScreenCallButton: build it, setCall() once the pane has a call, and start or join the
//   call from its callPressed(CallParameters). It follows the active call, the active endpoint
//   and the endpoint list by itself.
// - HomeScreenContactPopupWindow: build it without parent, move it to a global point, exec() it
//   and delete it afterwards; popupClosing() tells when it closes.
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/widgets/toolbar.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class QAction;
class QCloseEvent;
class QLabel;
class QPushButton;

namespace PcClient {
namespace Ui {

class ConnectDeviceTopPanel;

// Calls or joins at once (the large button) or through a chosen place (the arrow's panel).
class HomeScreenCallButton : public QWidget
{
    Q_OBJECT
public:
    // shareOption goes to the connect-device panel; wide gives the larger minimum widths.
    HomeScreenCallButton(bool shareOption, bool wide, QWidget* parent);

    // The call the button stands for (not referenced: a guarded pointer, so a call released by
    // its owner reads as none).
    void setCall(Models::Call* call);
    // The call set, while it lives.
    Models::Call* call() const { return m_call.data(); }
    bool activeCallState() const { return m_isActiveCall; }
    QPushButton* callButton() const { return m_callButton; }
    QPushButton* methodButton() const { return m_methodButton; }

Q_SIGNALS:
    void callPressed(Models::CallParameters callParameters);
    void isActiveCall(bool activeCall);

public Q_SLOTS:
    void setActiveCallButton();
    void configureButton();
    void callPressed();
    void resourceChosen(Models::CallParameters callParameters);

private:
    void refreshButtons();

    QPushButton* m_callButton;
    QPushButton* m_methodButton;
    bool m_wide;
    bool m_isActiveCall;
    QPointer<Models::Call> m_call;
};

// Finds the last call of a call list whose contact is the given one.
class ContactCallFinder : public ClientCore::Models::ServerObjectListEnumerator
{
public:
    explicit ContactCallFinder(const ClientCore::Models::Contact* contact) : m_contact(contact) {}
    void object(ClientCore::Models::ServerObject* object) override;
    Models::Call* found() const { return m_call; }

private:
    const ClientCore::Models::Contact* m_contact;
    Models::Call* m_call = nullptr;
};

// A person's picture, name and buttons to chat with or call them.
class HomeScreenContactPopupWindow : public QMenu
{
    Q_OBJECT
public:
    HomeScreenContactPopupWindow(Models::Contact* contact, const QString& text, QWidget* parent);
    ~HomeScreenContactPopupWindow() override;

    QPushButton* chatButton() const { return m_chatButton; }
    HomeScreenCallButton* callButton() const { return m_callButton; }

Q_SIGNALS:
    void popupClosing();

public Q_SLOTS:
    void chatPressed();
    void callPressed(Models::CallParameters parameters);
    void actionTriggered();
    void closeEvent(QCloseEvent* e) override;
    void presenceChanged();
    void displayNameChanged();
    void connectionStatusChanged();

private:
    QLabel* m_pictureLabel;
    QLabel* m_nameLabel;
    Models::Contact* m_contact;
    QPushButton* m_chatButton;
    HomeScreenCallButton* m_callButton;
    QAction* m_closeAction;
};

} // namespace Ui
} // namespace PcClient
