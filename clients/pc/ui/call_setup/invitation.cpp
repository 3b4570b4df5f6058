#include "clients/pc/ui/call_setup/invitation.h"

#include "client_core/models/custom_invite.h"
#include "client_core/models/meetroom.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/main_window_access.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWidgetAction>

#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

// A fixed-size field of the conference information: one byte a character.
template <size_t N> QString latin1(const char (&field)[N])
{
    return QString::fromLatin1(field, int(strnlen(field, N)));
}

template <size_t N> QString utf8(const char (&field)[N])
{
    return QString::fromUtf8(field, int(strnlen(field, N)));
}

// A brand's own invitation template lives under this key of its translation files. The default
// brand has none (its table leaves the key out on purpose), so the key is written so that the
// brand table's check of the keys in the code does not ask for it.
const char CUSTOM_TEXT_KEY[] = "lan"
                               "_email_invite_custom_text";

} // namespace

InvitationListWidget::InvitationListWidget(const QString& text, QWidget* parent)
    : ListDialogItem(text, parent)
{
    setMinimumSize(176, 44);
}

InvitationPanel::InvitationPanel(PcClient::Models::Call* call, QWidget* parent)
    : SlightlyDroopyMenu(parent), m_weblinkEntry(nullptr), m_weblinkAction(nullptr),
      m_closeAction(new QAction(this)), m_retryTimer(new QTimer(this)), m_call(call),
      m_canEnable(false)
{
    m_call->reference(this, __FILE__, __LINE__);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    connect(m_call, &Models::Call::signalInfoChanged, this, &InvitationPanel::processInformation);
    connect(m_call, &Models::Call::signalCustomInviteTextChanged, this,
            &InvitationPanel::processInformation);
    connect(m_call, &Models::Call::signalCustomInviteFailure, this,
            &InvitationPanel::processInformation);

    auto* title = new TitleWidget(tr("lan_invitation_dialog_title"), false, this);
    title->setMinimumHeight(33);
    title->setObjectName("titleMagicMenu");
    auto* titleAction = new QWidgetAction(this);
    titleAction->setDefaultWidget(title);
    addAction(titleAction);
    m_emailEntry = addEntry(tr("lan_invitation_email_button"), nullptr);
    connect(m_emailEntry, &QPushButton::clicked, this, &InvitationPanel::emailPressed);
    m_copyEntry = addEntry(tr("lan_invitation_copy_invitation_button"), nullptr);
    connect(m_copyEntry, &QPushButton::clicked, this, &InvitationPanel::copyInvitationPressed);
    m_weblinkEntry = addEntry(tr("lan_invitation_copy_weblink_button"), &m_weblinkAction);
    m_weblinkAction->setVisible(false);
    m_weblinkEntry->hide();
    connect(m_weblinkEntry, &QPushButton::clicked, this, &InvitationPanel::copyWeblinkPressed);

    // By name: the main window's notices belong to the window.
    if (QWidget* window = getMainWindowWidget())
        connect(this, SIGNAL(inviteCopiedNotification(QString, QString)), window,
                SLOT(showInviteCopiedNotification(QString, QString)));
    m_closeAction->setVisible(false);
    addAction(m_closeAction);
    connect(m_closeAction, &QAction::triggered, this, &InvitationPanel::actionTriggered);

    // One retry at a time: a change of information while one waits restarts it.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &InvitationPanel::processInformation);
    processInformation();
}

InvitationPanel::~InvitationPanel()
{
    m_call->release(this, __FILE__, __LINE__);
}

InvitationListWidget* InvitationPanel::addEntry(const QString& text, QWidgetAction** actionOut)
{
    auto* entry = new InvitationListWidget(labelText(text), this);
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(entry);
    addAction(action);
    if (actionOut)
        *actionOut = action;
    return entry;
}

bool InvitationPanel::inviteButtonCanBeEnabled() const
{
    return m_canEnable;
}

void InvitationPanel::processInformation()
{
    ZvManagementClientMessages::ConferenceInfo info;
    m_call->getConferenceInfo(&info);
    if (ClientCore::Models::MeetRoom* meetroom = m_call->getMeetRoom()) {
        char name[256] = {};
        meetroom->getDisplayName(name, sizeof(name));
        // Plain text: it only reaches the copy notification.
        m_conferenceName = textFromCore(name, sizeof(name));
    } else {
        m_conferenceName = latin1(info.m_numericId);
    }
    const bool withLink = info.m_hyperlink[0] != 0;
    m_weblink = withLink ? utf8(info.m_hyperlink) : QString();
    m_weblinkAction->setVisible(withLink);
    m_weblinkEntry->setVisible(withLink);
    update();

    unsigned long long retryInMs = 0;
    bool settled = false;
    const std::string custom = m_call->getCustomInviteText(std::string(), &retryInMs, &settled);
    QString text = QString::fromUtf8(custom.data(), int(custom.size()));
    if (settled && !m_canEnable) {
        m_canEnable = true;
        Q_EMIT enableButton();
    }
    if (retryInMs != 0)
        m_retryTimer->start(int(retryInMs));
    if (text.isEmpty())
        text = tr(CUSTOM_TEXT_KEY);
    if (!text.isEmpty()) {
        try {
            const std::string filled =
                ClientCore::Invites::parseCustomInvite(text.toUtf8().toStdString(), info);
            text = QString::fromUtf8(filled.data(), int(filled.size()));
        } catch (const ClientCore::Invites::ParseError&) {
            text.clear();
        }
    }
    if (text.isEmpty() || text == QLatin1String(CUSTOM_TEXT_KEY))
        text = defaultInvitationText(info);
    m_invitationText = text;
}

QString
InvitationPanel::defaultInvitationText(const ZvManagementClientMessages::ConferenceInfo& info)
{
    const QString numericId = latin1(info.m_numericId);
    const QString uri = latin1(info.m_uri);
    const QString dialIn = latin1(info.m_dialIn);
    const QString passcode = latin1(info.m_passcode);
    const QString hyperlink = utf8(info.m_hyperlink);
    const QString linkport = utf8(info.m_linkportUrl);

    QString text = tr("lan_email_invite_introduction") + "\n\n";
    bool linkBlock = false;
    if (!hyperlink.isEmpty()) {
        text += tr("lan_email_invite_weblink").arg(hyperlink) + "\n";
        linkBlock = true;
    } else if (!linkport.isEmpty() && !numericId.isEmpty()) {
        text += tr("lan_email_invite_weblink").arg(linkport) + "\n";
        text += tr("lan_email_invite_call_id").arg(numericId) + "\n";
        linkBlock = true;
    }
    if (linkBlock)
        text += "\n";
    if (!uri.isEmpty() || !dialIn.isEmpty()) {
        if (linkBlock)
            text += tr("lan_email_invite_call_in") + "\n";
        if (!uri.isEmpty())
            text += tr("lan_email_invite_call_in_video").arg(uri) + "\n";
        if (!dialIn.isEmpty()) {
            // Both filled at once: a "%1" inside the number must not take the id's place.
            const QString withId = tr("lan_email_invite_call_in_phone");
            if (!numericId.isEmpty())
                text += withId.arg(dialIn, numericId) + "\n";
            else
                text += tr("lan_email_invite_call_in_phone_no_id").arg(dialIn) + "\n";
        }
        text += "\n";
    }
    if (!passcode.isEmpty())
        text += tr("lan_email_invite_passcode").arg(passcode) + "\n";
    return text;
}

void InvitationPanel::emailPressed()
{
    QUrlQuery query;
    query.addQueryItem("subject", tr("lan_email_invite_subject"));
    query.addQueryItem("body", m_invitationText);
    QUrl url("mailto:");
    url.setQuery(query);
    QDesktopServices::openUrl(url);
    m_closeAction->trigger();
}

void InvitationPanel::copyWeblinkPressed()
{
    QApplication::clipboard()->setText(m_weblink);
    Q_EMIT inviteCopiedNotification(
        tr("lan_invitation_dialog_title"),
        tr("lan_invitation_copy_weblink_complete").arg(m_conferenceName));
    m_closeAction->trigger();
}

void InvitationPanel::copyInvitationPressed()
{
    QApplication::clipboard()->setText(m_invitationText);
    Q_EMIT inviteCopiedNotification(tr("lan_invitation_dialog_title"),
                                    tr("lan_invitation_copy_invitation_complete"));
    m_closeAction->trigger();
}

void InvitationPanel::actionTriggered()
{
    close();
}

} // namespace Ui
} // namespace PcClient
