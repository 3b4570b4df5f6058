// The pane of one contact: a header with picture, name, the contact method to call with and the
// info, edit (or add) and call buttons; the contact's details below it, shown by the info button;
// and the contact's chat when the user may chat.
//
// How to use (UI thread): a page makes ContactInfo(contact, page) for the chosen contact and
// connects contactEdited to its editor slot. The pane references the contact for its lifetime and
// follows its info, presence, the call list and the XMPP connection by itself.
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_pane.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QList>
#include <QScrollArea>
#include <QSet>

#include <string>

class QFormLayout;
class QFrame;
class QLabel;
class QMouseEvent;
class QPushButton;
class QVBoxLayout;
class QWidgetAction;

namespace PcClient {
namespace Ui {

class HomeScreenCallButton;
class SlightlyDroopyMenu;

// The label cell of a form row: an optional widget on the left, one on the right.
class RowLabelWidget : public QWidget
{
    Q_OBJECT
public:
    RowLabelWidget(QWidget* left, QWidget* right, QWidget* parent);
    // The current right widget is deleted.
    void setRightWidget(QWidget* widget);
    QWidget* leftWidget() const { return m_left; }
    QWidget* rightWidget() const { return m_right; }
    QSize sizeHint() const override;

private:
    QWidget* m_left;
    QWidget* m_right;
};

// A contact method in the details: its address and a check mark while it is the chosen one.
class ContactMethodButton : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    ContactMethodButton(const ClientCore::Models::ContactMethod* method, QWidget* parent);
    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }
    const ClientCore::Models::ContactMethod* getMethod() const { return m_method; }
    QString text() const;

Q_SIGNALS:
    void pushed(const ClientCore::Models::ContactMethod* method);

public Q_SLOTS:
    void mousePressEvent(QMouseEvent* event) override;

private:
    const ClientCore::Models::ContactMethod* m_method;
    bool m_checked = false;
    QLabel* m_text;
    QLabel* m_check;
};

// An entry of the header's method menu.
class ContactMethodAction : public ListDialogItem
{
    Q_OBJECT
public:
    ContactMethodAction(const ClientCore::Models::ContactMethod* method, QWidget* parent);
    const ClientCore::Models::ContactMethod* getMethod() const { return m_method; }

Q_SIGNALS:
    void contactMethodChosen(const ClientCore::Models::ContactMethod* method);

public Q_SLOTS:
    void selfClicked();

private:
    const ClientCore::Models::ContactMethod* m_method;
};

// The contact's names and methods.
class ContactExtraInfo : public QScrollArea, private ClientCore::Models::ContactMethodEnumerator
{
    Q_OBJECT
public:
    ContactExtraInfo(Models::Contact* contact, QWidget* parent);
    void populateData();
    // Null: the contact's preferred method.
    void setCheckedMethod(const ClientCore::Models::ContactMethod* method);
    QSize sizeHint() const override;

    // The method buttons in form order, top to bottom.
    QList<ContactMethodButton*> methodButtons() const;
    QLabel* valueLabel(int row) const { return m_values[row]; }
    QFormLayout* form() const { return m_form; }

Q_SIGNALS:
    void contactEdited(Models::Contact* contact);
    void contactMethodChosen(const ClientCore::Models::ContactMethod* method);

public Q_SLOTS:
    void methodButtonPressed(const ClientCore::Models::ContactMethod* method);

private:
    struct Section
    {
        QFrame* line = nullptr;
        RowLabelWidget* label = nullptr;
        QWidget* field = nullptr; // a holder of the first button
        bool used = false;
    };
    void contactMethod(ClientCore::Models::ContactMethod* method) override;

    Models::Contact* m_contact;
    SolidBackgroundWidget* m_body;
    QFormLayout* m_form;
    QLabel* m_values[4];
    RowLabelWidget* m_nameLabels[4];
    Section m_sections[4]; // XMPP, SIP, phone, e-mail
    QSet<ContactMethodButton*> m_buttons;
};

class ContactHeader : public QWidget, private ClientCore::Models::ContactMethodEnumerator
{
    Q_OBJECT
public:
    ContactHeader(Models::Contact* contact, QWidget* parent);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subLabel() const { return m_subTitle; }
    QPushButton* arrowButton() const { return m_arrow; }
    SlightlyDroopyMenu* methodMenu() const { return m_menu; }
    // The entries of the latest rebuild of the menu.
    QList<ContactMethodAction*> menuEntries() const;
    QPushButton* infoButton() const { return m_info; }
    QPushButton* editButton() const { return m_edit; }
    HomeScreenCallButton* callButton() const { return m_call; }
    ContactExtraInfo* details() const { return m_details; }
    // Null: the contact's preferred method.
    const ClientCore::Models::ContactMethod* chosenMethod() const { return m_method; }

Q_SIGNALS:
    void contactEdited(Models::Contact* contact);

public Q_SLOTS:
    void contactMethodChosen(const ClientCore::Models::ContactMethod* method);
    void infoPressed(bool checked);
    void editPressed();
    void callPressed(Models::CallParameters callParameters);
    void updateCallButton();
    void contactInfoChanged();
    void contactPresenceChanged();
    void xmppConnected();
    void xmppDisconnected();

private:
    void contactMethod(ClientCore::Models::ContactMethod* method) override;
    void showSubTitle();

    Models::Contact* m_contact;
    // The chosen method, found again by type and address after each info change: the contact
    // may have replaced its method objects.
    const ClientCore::Models::ContactMethod* m_method;
    ClientCore::Models::CONTACT_METHOD_TYPE m_methodType;
    std::string m_methodAddress;
    QVBoxLayout* m_layout;
    QLabel* m_avatar;
    QLabel* m_title;
    QLabel* m_subTitle;
    QPushButton* m_arrow;
    SlightlyDroopyMenu* m_menu;
    QList<QWidgetAction*> m_entries;
    QPushButton* m_info;
    QPushButton* m_edit;
    HomeScreenCallButton* m_call;
    QFrame* m_line;
    ContactExtraInfo* m_details;
};

class ContactInfo : public SolidBackgroundWidget, public HomeScreenInfoPane
{
    Q_OBJECT
public:
    ContactInfo(Models::Contact* contact, QWidget* parent);
    ~ContactInfo() override;

    Models::Contact* getContact() const override { return m_contact; }
    void scheduleDestroy() override;
    ContactHeader* header() const { return m_header; }
    QWidget* chatWindow() const { return m_chat; }

Q_SIGNALS:
    void contactEdited(Models::Contact* contact);
    void addContactToMeeting(Models::Contact* contact);

private:
    Models::Contact* m_contact;
    ContactHeader* m_header;
    QWidget* m_chat = nullptr;
};

// The address a method shows: an XMPP address unescaped and demangled by the brand's rules, any
// other as stored. Plain text: a rich-text label needs labelText() on it.
QString contactMethodText(const ClientCore::Models::ContactMethod* method);
// The icon of a contact method's type (video, phone or e-mail), or "" for none.
QString contactMethodIconPath(ClientCore::Models::CONTACT_METHOD_TYPE type);

} // namespace Ui
} // namespace PcClient
