// A call's invitation menu, used as an invite button's menu: it builds the invitation text of
// the call's conference and offers to e-mail it, copy it, or copy the conference's web link.
//
// The text is the server's custom invitation template for the conference, filled with the
// conference's information, when the server has one; otherwise (no template, or a malformed one)
// it is composed from translated lines. The panel asks the call again whenever the call's
// information or custom text changes, and while the call says the server cannot be asked yet it
// asks again after the delay the call gives (one pending timer, restarted).
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/widgets/slightly_droopy_menu.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QString>

class QAction;
class QTimer;
class QWidgetAction;

namespace PcClient {
namespace Models {
class Call;
}

namespace Ui {

// One row of the invitation menu.
class InvitationListWidget : public ListDialogItem
{
    Q_OBJECT
public:
    InvitationListWidget(const QString& text, QWidget* parent);
};

class InvitationPanel : public SlightlyDroopyMenu
{
    Q_OBJECT
public:
    InvitationPanel(PcClient::Models::Call* call, QWidget* parent);
    ~InvitationPanel() override;

    // Whether the custom invitation text has settled (received or failed).
    bool inviteButtonCanBeEnabled() const;

    // The invitation built from translated lines for the conference's information.
    static QString defaultInvitationText(const ZvManagementClientMessages::ConferenceInfo& info);

    const QString& invitationText() const { return m_invitationText; }
    const QString& weblink() const { return m_weblink; }
    const QString& conferenceName() const { return m_conferenceName; }
    InvitationListWidget* weblinkEntry() const { return m_weblinkEntry; }
    InvitationListWidget* emailEntry() const { return m_emailEntry; }
    InvitationListWidget* copyEntry() const { return m_copyEntry; }
    // The pending retry, for tests: whether it runs and its interval.
    const QTimer* retryTimer() const { return m_retryTimer; }

Q_SIGNALS:
    // Plain text: the title and what was copied.
    void inviteCopiedNotification(QString title, QString content);
    // The invite button may now be enabled.
    void enableButton();

private Q_SLOTS:
    void processInformation();
    void emailPressed();
    void copyWeblinkPressed();
    void copyInvitationPressed();
    void actionTriggered();

private:
    InvitationListWidget* addEntry(const QString& text, QWidgetAction** actionOut);

    InvitationListWidget* m_weblinkEntry;
    QWidgetAction* m_weblinkAction;
    InvitationListWidget* m_emailEntry;
    InvitationListWidget* m_copyEntry;
    QAction* m_closeAction;
    QTimer* m_retryTimer;
    PcClient::Models::Call* m_call;
    QString m_weblink;
    QString m_conferenceName;
    QString m_invitationText;
    bool m_canEnable;
};

} // namespace Ui
} // namespace PcClient
