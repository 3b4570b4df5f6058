#include "clients/pc/ui/home/home_group_editor.h"

#include "client_core/models/message_board.h"
#include "client_core/qt_ui/qt_ui.h"
#include "clients/pc/ui/home/home_group_members.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

QEvent::Type hintEventType = QEvent::None;

// Guards every handler's target. Created by the first handler (UI thread), never destroyed.
ZvMutex* hintResponseMutex = nullptr;

QFrame* makeGreyLine(QWidget* parent)
{
    QFrame* line = new QFrame(parent);
    line->setObjectName("lineOnLightGrey");
    line->setFrameShape(QFrame::HLine);
    return line;
}

// Renames the widget and lets the style sheet apply again under the new name.
void restyleAs(QWidget* widget, const char* name)
{
    widget->setObjectName(name);
    widget->setStyleSheet(QString());
}

QHBoxLayout* fieldRow(EditFieldWithHint* field)
{
    QHBoxLayout* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field->getEditField(), 0);
    row->addWidget(field->getHintText(), 1);
    return row;
}

// Whether the board holds at least one message.
bool boardHasMessage(const ClientCore::Models::MessageBoard* board)
{
    return board && board->enumerateNewestMessage(nullptr);
}

} // namespace

void copyUtf8Field(char* out, unsigned size, const QString& text)
{
    if (size == 0)
        return;
    const QByteArray bytes = text.toUtf8();
    unsigned length = unsigned(bytes.size());
    if (length > size - 1) {
        length = size - 1;
        // Back to the start of the character the cut falls in.
        while (length > 0 && (uint8_t(bytes[int(length)]) & 0xC0) == 0x80)
            --length;
    }
    memcpy(out, bytes.constData(), length);
    out[length] = 0;
}

void copyPasscodeField(char* out, unsigned size, const QString& text)
{
    QString ascii;
    ascii.reserve(text.size());
    for (QChar c : text) {
        // Digits of other scripts are accepted by the validator; saved as the ASCII digit they
        // stand for instead of the "?" of the Latin-1 conversion.
        if (c.unicode() >= 0x80 && c.category() == QChar::Number_DecimalDigit)
            ascii.append(QChar('0' + c.digitValue()));
        else
            ascii.append(c);
    }
    const QByteArray bytes = ascii.toLatin1();
    zv_string_copy(out, size, bytes.constData(), unsigned(bytes.size()));
}

QValidator::State PassCodeValidator::validate(QString& input, int&) const
{
    for (QChar c : input) {
        const bool ascii = c >= QChar('0') && c <= QChar('9');
        const bool other = c.unicode() >= 0x80 && c.category() == QChar::Number_DecimalDigit;
        if (!ascii && !other)
            return Invalid;
    }
    return Acceptable;
}

EditFieldWithHint::EditFieldWithHint(QString text, QString placeholder, QString hint,
                                     const QValidator* validator, QWidget* parent)
    : QWidget(nullptr)
{
    m_edit = new QLineEdit(text, parent);
    m_edit->setMinimumHeight(32);
    m_edit->setMinimumWidth(200);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setValidator(validator);
    m_hint = new QLabel(hint, parent);
    m_hint->setWordWrap(true);
}

void EditFieldWithHint::setVisible(bool visible)
{
    // The holder itself is never shown: it has no parent and would become a window.
    m_edit->setVisible(visible);
    m_hint->setVisible(visible);
}

GroupEditorExtraInfo::GroupEditorExtraInfo(const ZvManagementClientMessages::ConferenceInfo* info,
                                           QWidget* parent)
    : SolidBackgroundWidget(parent), m_shown(false)
{
    QFormLayout* layout = new QFormLayout(this);
    layout->setHorizontalSpacing(16);
    m_videoTitle = new QLabel(tr("lan_meetrooms_video_address"), this);
    m_videoTitle->setObjectName("title");
    // Addresses come from the server: shown as plain text.
    m_video = new QLabel(this);
    m_video->setTextFormat(Qt::PlainText);
    m_video->setObjectName("video");
    m_webTitle = new QLabel(tr("lan_meetrooms_web_address"), this);
    m_webTitle->setObjectName("title");
    m_web = new QLabel(this);
    m_web->setTextFormat(Qt::PlainText);
    m_web->setObjectName("weblink");
    layout->addRow(m_videoTitle, m_video);
    layout->addRow(m_webTitle, m_web);
    m_video->setText(textFromCore(info->m_uri, sizeof(info->m_uri)));
    m_web->setText(textFromCore(info->m_hyperlink, sizeof(info->m_hyperlink)));
    showLabels();
}

void GroupEditorExtraInfo::setVideoLabelText(const QString& text)
{
    m_video->setText(text);
}

void GroupEditorExtraInfo::setWebLabelText(const QString& text)
{
    m_web->setText(text);
}

QString GroupEditorExtraInfo::videoText() const
{
    return m_video->text();
}

QString GroupEditorExtraInfo::webText() const
{
    return m_web->text();
}

void GroupEditorExtraInfo::showLabels()
{
    const bool video = !m_video->text().isEmpty();
    const bool web = !m_web->text().isEmpty();
    m_shown = video || web;
    m_videoTitle->setVisible(video);
    m_video->setVisible(video);
    m_webTitle->setVisible(web);
    m_web->setVisible(web);
}

// ---- Answers -------------------------------------------------------------------------------

HintResponseHandler::HintResponseHandler(GroupEditor* editor) : m_target(editor)
{
    if (!hintResponseMutex)
        hintResponseMutex = zv_mutex_create("hintResponseMutex", __FILE__, __LINE__);
}

void HintResponseHandler::cancel()
{
    zv_mutex_lock(hintResponseMutex, __FILE__, __LINE__);
    m_target = nullptr;
    zv_mutex_unlock(hintResponseMutex, __FILE__, __LINE__);
}

void HintResponseHandler::gotResponse()
{
    zv_mutex_lock(hintResponseMutex, __FILE__, __LINE__);
    if (!m_target) {
        zv_mutex_unlock(hintResponseMutex, __FILE__, __LINE__);
        delete this;
        return;
    }
    ZvMeetroomMessages::UriQueryResponse response = {};
    const bool success = getResponse(&response) == ::Xmpp::ERROR_CONDITION_NONE;
    // From here on the event owns the handler; nothing of this object is touched again.
    ClientCore::QtUi::postEvent(new EventHintResponse(response, success, this), m_target);
    zv_mutex_unlock(hintResponseMutex, __FILE__, __LINE__);
}

EventHintResponse::EventHintResponse(const ZvMeetroomMessages::UriQueryResponse& response,
                                     bool success, HintResponseHandler* handler)
    : QEvent(eventType()), m_response(response), m_success(success), m_handler(handler)
{
}

EventHintResponse::~EventHintResponse()
{
    delete m_handler;
}

QEvent::Type EventHintResponse::eventType()
{
    return hintEventType;
}

HintResponseHandler* EventHintResponse::takeHandler()
{
    HintResponseHandler* handler = m_handler;
    m_handler = nullptr;
    return handler;
}

// ---- The editor ----------------------------------------------------------------------------

void GroupEditor::init()
{
    if (hintEventType == QEvent::None)
        hintEventType = QEvent::Type(QEvent::registerEventType());
}

GroupEditor::GroupEditor(Models::Meetroom* meetroom, QWidget* parent)
    : SolidBackgroundWidget(parent), m_meetroom(meetroom), m_cancelButton(nullptr),
      m_leaveButton(nullptr), m_deleteButton(nullptr), m_deleteMessagesButton(nullptr),
      m_pending(nullptr), m_uriExact(false), m_lastQuery(LAST_QUERY_NONE),
      m_nextQuery(NEXT_QUERY_NONE)
{
    if (m_meetroom)
        m_meetroom->reference(this, __FILE__, __LINE__);
    const ZvManagementClientMessages::ConferenceInfo info = conferenceInfo();

    setObjectName("HomeScreenInfoPaneBody");
    QVBoxLayout* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QVBoxLayout* content = new QVBoxLayout();
    content->setContentsMargins(40, 12, 40, 0);
    content->setSpacing(12);
    outer->addLayout(content);

    m_nameField = new QLineEdit(this);
    m_nameField->setMaxLength(256);
    m_nameField->setMinimumHeight(32);
    m_nameField->setPlaceholderText(tr("lan_meetrooms_name_entry_placeholder"));
    connect(m_nameField, &QLineEdit::textEdited, this, &GroupEditor::nameChanged);
    if (m_meetroom) {
        char name[256] = {};
        m_meetroom->getDisplayName(name, sizeof(name));
        m_nameField->setText(textFromCore(name, sizeof(name)));
        if (!m_meetroom->canChangeMeetRoomName()) {
            m_nameField->setReadOnly(true);
            restyleAs(m_nameField, "notEditable");
        }
    }
    content->addWidget(m_nameField);

    m_memberList = new GroupMemberList(m_meetroom, false, true, getMainWindowWidget(), this);
    if (m_meetroom) {
        m_meetroom->enumerateParticipants(static_cast<MeetRoomParticipantsEnumerator*>(this));
        m_memberList->setVisible(m_meetroom->canAddRemoveMembers());
    } else {
        m_memberList->addContact(Models::getSelfContact());
    }
    connect(m_memberList, &HomeScreenMemberListWidget::membersChanged, this,
            &GroupEditor::numGroupMembersChanged);
    if (m_meetroom) {
        connect(m_meetroom, &Models::Meetroom::signalMemberRemoved, this,
                &GroupEditor::memberRemoved);
        connect(m_meetroom, &Models::Meetroom::signalMemberAdded, this, &GroupEditor::memberAdded);
    }
    content->addWidget(m_memberList);

    PassCodeValidator* validator = new PassCodeValidator(this);
    m_passcode = new EditFieldWithHint(textFromCore(info.m_passcode, sizeof(info.m_passcode)),
                                       tr("lan_meetrooms_passcode_entry_placeholder"),
                                       tr("lan_meetrooms_passcode_entry_hint"), validator, this);
    content->addLayout(fieldRow(m_passcode));
    if (m_meetroom)
        m_passcode->setVisible(m_meetroom->canChangeMeetRoomPasscode());

    m_uri = new EditFieldWithHint(QString(), tr("lan_meetrooms_address_snippet_placeholder"),
                                  tr("lan_meetrooms_customise_address"), nullptr, this);
    // Its hints quote server texts: plain text, never markup.
    m_uri->getHintText()->setTextFormat(Qt::PlainText);
    content->addLayout(fieldRow(m_uri));
    connect(m_uri->getEditField(), &QLineEdit::textEdited, this, &GroupEditor::hintEdited);
    connect(m_uri->getEditField(), &QLineEdit::editingFinished, this,
            &GroupEditor::hintEditingFinished);

    m_separator = makeGreyLine(this);
    content->addWidget(m_separator);
    m_extraInfo = new GroupEditorExtraInfo(&info, nullptr);
    content->addWidget(m_extraInfo);
    if (m_meetroom) {
        const bool uri = m_meetroom->canChangeMeetRoomUri();
        m_uri->setVisible(uri);
        m_extraInfo->setVisible(uri);
        m_separator->setVisible(uri && m_extraInfo->anyInformationShown());
    } else {
        m_separator->setVisible(m_extraInfo->anyInformationShown());
    }
    content->addWidget(makeGreyLine(this));
    outer->addSpacing(12);

    QHBoxLayout* actions = new QHBoxLayout();
    actions->setContentsMargins(0, 12, 0, 12);
    content->addLayout(actions);
    if (m_meetroom) {
        m_leaveButton = new DeleteButton(tr("lan_meetrooms_leave_button"), this);
        connect(m_leaveButton, &QToolButton::clicked, this, &GroupEditor::leavePressed);
        m_leaveButton->setVisible(m_meetroom->canLeaveMeetRoom());
        actions->addWidget(m_leaveButton);
        m_deleteButton = new DeleteButton(tr("lan_meetrooms_delete_meetroom_button"), this);
        connect(m_deleteButton, &QToolButton::clicked, this, &GroupEditor::deletePressed);
        m_deleteButton->setVisible(m_meetroom->canDestroyMeetRoom());
        actions->addWidget(m_deleteButton);
        const ClientCore::Models::MessageBoard* board = m_meetroom->getMessageBoard();
        if (board && board->canDeleteAllMessages() && boardHasMessage(board)) {
            m_deleteMessagesButton =
                new DeleteButton(tr("lan_meetrooms_delete_messages_button"), this);
            connect(m_deleteMessagesButton, &QToolButton::clicked, this,
                    &GroupEditor::deleteMessagesPressed);
            actions->addWidget(m_deleteMessagesButton);
        }
    }
    actions->addStretch(1);
    const bool anyAction = (m_leaveButton && !m_leaveButton->isHidden()) ||
                           (m_deleteButton && !m_deleteButton->isHidden()) ||
                           m_deleteMessagesButton;
    if (m_meetroom && anyAction)
        content->addWidget(makeGreyLine(this));

    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 12, 0, 12);
    content->addLayout(buttons);
    buttons->addStretch(1);
    if (m_meetroom) {
        m_cancelButton = new QPushButton(tr("lan_button_cancel"), this);
        connect(m_cancelButton, &QPushButton::clicked, this, &GroupEditor::cancelPressed);
    } else {
        m_cancelButton = new QPushButton(tr("lan_button_discard"), this);
        connect(m_cancelButton, &QPushButton::clicked, this, &GroupEditor::deletePressed);
    }
    m_doneButton = new QPushButton(tr("lan_button_done"), this);
    connect(m_doneButton, &QPushButton::clicked, this, &GroupEditor::invitePressed);
    for (QPushButton* button : {m_cancelButton, m_doneButton}) {
        button->setObjectName("greyButton");
        button->setMinimumWidth(124);
        buttons->addWidget(button, 0, Qt::AlignRight);
    }
    m_doneButton->setEnabled(m_meetroom != nullptr);
    outer->addStretch(1);

    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &GroupEditor::discardGroupPressed);
}

GroupEditor::~GroupEditor()
{
    // The answer in flight finds no target and deletes its handler itself; an answer already
    // posted goes with its event.
    if (m_pending)
        m_pending->cancel();
    if (m_meetroom)
        m_meetroom->release(this, __FILE__, __LINE__);
    delete m_uri;
    delete m_passcode;
}

void GroupEditor::scheduleDestroy()
{
    deleteLater();
}

QLineEdit* GroupEditor::uriField() const
{
    return m_uri->getEditField();
}

QLabel* GroupEditor::uriHint() const
{
    return m_uri->getHintText();
}

QLineEdit* GroupEditor::passcodeField() const
{
    return m_passcode->getEditField();
}

ZvManagementClientMessages::ConferenceInfo GroupEditor::conferenceInfo() const
{
    ZvManagementClientMessages::ConferenceInfo info;
    info.clear();
    if (m_meetroom)
        if (const ClientCore::Models::Call* call = m_meetroom->getCall())
            call->getConferenceInfo(&info);
    return info;
}

void GroupEditor::participant(ClientCore::Models::MeetRoomParticipant* participant)
{
    Models::Contact* contact = static_cast<Models::Contact*>(participant->getContact());
    if (!contact)
        return;
    m_currentMembers[contact] = static_cast<Models::MeetroomMember*>(participant);
    m_memberList->addContact(contact);
}

void GroupEditor::memberAdded(Models::MeetroomMember* member)
{
    Models::Contact* contact = static_cast<Models::Contact*>(member->getContact());
    if (contact && !m_currentMembers.count(contact))
        m_currentMembers[contact] = member;
}

void GroupEditor::memberRemoved(Models::MeetroomMember* member)
{
    for (auto at = m_currentMembers.begin(); at != m_currentMembers.end(); ++at)
        if (at->second == member) {
            m_currentMembers.erase(at);
            return;
        }
}

bool GroupEditor::mayBeDone() const
{
    return !m_nameField->text().isEmpty() && m_memberList->enumerateMembers(nullptr) > 0;
}

void GroupEditor::numGroupMembersChanged(uint numMembers)
{
    m_doneButton->setEnabled(!m_nameField->text().isEmpty() && numMembers != 0);
}

void GroupEditor::groupStatechanged(ClientCore::Models::MeetRoom::MEETROOM_STATE state)
{
    if (state == ClientCore::Models::MeetRoom::MEETROOM_STATE_CREATE_FAILED)
        Q_EMIT discardGroupPressed();
}

// ---- Address questions ---------------------------------------------------------------------

void GroupEditor::sendQuery(bool byName, const QString& text)
{
    m_pending = new HintResponseHandler(this);
    const QByteArray utf8 = text.toUtf8();
    const bool sent = byName ? Models::queryMeetroomName(utf8.constData(), m_meetroom, m_pending)
                             : Models::queryMeetroomUri(utf8.constData(), m_meetroom, m_pending);
    if (sent) {
        m_lastQuery = byName ? LAST_QUERY_NAME : LAST_QUERY_URI;
        return;
    }
    m_uri->getHintText()->setText(tr("lan_meetrooms_customise_address"));
    delete m_pending;
    m_pending = nullptr;
    m_lastQuery = LAST_QUERY_NONE;
}

void GroupEditor::nameChanged(QString text)
{
    m_doneButton->setEnabled(!text.isEmpty() && m_memberList->enumerateMembers(nullptr) > 0);
    if (m_meetroom)
        return;
    QLineEdit* uri = m_uri->getEditField();
    if (text.isEmpty() || (!uri->text().isEmpty() && uri->isModified()))
        return;
    if (m_pending) {
        m_nextQuery = NEXT_QUERY_NAME;
        return;
    }
    m_nextQuery = NEXT_QUERY_NONE;
    sendQuery(true, text);
}

void GroupEditor::hintEdited(QString text)
{
    if (!text.isEmpty()) {
        if (m_pending) {
            m_nextQuery = NEXT_QUERY_URI;
            return;
        }
        m_nextQuery = NEXT_QUERY_NONE;
        m_doneButton->setEnabled(false);
        sendQuery(false, text);
        return;
    }
    setUriState("blank", tr("lan_meetrooms_customise_address"));
    const ZvManagementClientMessages::ConferenceInfo info = conferenceInfo();
    m_extraInfo->setVideoLabelText(textFromCore(info.m_uri, sizeof(info.m_uri)));
    m_extraInfo->setWebLabelText(textFromCore(info.m_hyperlink, sizeof(info.m_hyperlink)));
    m_extraInfo->showLabels();
    refreshSeparator();
    m_nextQuery = NEXT_QUERY_DROP;
}

void GroupEditor::hintEditingFinished()
{
    if (m_uri->getEditField()->text().isEmpty())
        nameChanged(m_nameField->text());
}

void GroupEditor::setUriState(const char* objectName, const QString& hint)
{
    restyleAs(m_uri->getEditField(), objectName);
    m_uri->getHintText()->setText(hint);
}

void GroupEditor::refreshSeparator()
{
    m_separator->setVisible(m_extraInfo->anyInformationShown());
}

bool GroupEditor::event(QEvent* e)
{
    if (e->type() != EventHintResponse::eventType() || hintEventType == QEvent::None)
        return SolidBackgroundWidget::event(e);
    EventHintResponse* answer = static_cast<EventHintResponse*>(e);
    // The handler is ours from here; it is deleted as the pending one (never twice).
    HintResponseHandler* handler = answer->takeHandler();
    if (handler != m_pending)
        delete handler;
    handleAnswer(answer);
    return true;
}

void GroupEditor::handleAnswer(EventHintResponse* answer)
{
    if (m_nextQuery == NEXT_QUERY_DROP) {
        delete m_pending;
        m_pending = nullptr;
        m_nextQuery = NEXT_QUERY_NONE;
        return;
    }
    const ZvMeetroomMessages::UriQueryResponse& response = answer->m_response;
    m_uriExact = answer->m_success && response.m_count == 1;
    if (!m_uriExact) {
        m_uri->getHintText()->setText(tr("lan_meetrooms_customise_address"));
        m_doneButton->setEnabled(mayBeDone());
    } else {
        const ZvMeetroomMessages::UriQueryAnswer& result = response.m_slots[0];
        const QString snippetBase =
            textFromCore(result.m_snippetBase, sizeof(result.m_snippetBase));
        switch (result.m_status) {
        case ZvMeetroomMessages::URI_STATUS_AVAILABLE: {
            setUriState("UriAvailable", tr("lan_meetrooms_customise_address"));
            m_extraInfo->setVideoLabelText(
                textFromCore(result.m_sipAddress, sizeof(result.m_sipAddress)));
            m_extraInfo->setWebLabelText(
                textFromCore(result.m_hyperlink, sizeof(result.m_hyperlink)));
            QLineEdit* uri = m_uri->getEditField();
            if (m_lastQuery == LAST_QUERY_NAME && (uri->text().isEmpty() || !uri->isModified())) {
                uri->setText(textFromCore(result.m_snippet, sizeof(result.m_snippet)));
                if (strncmp(result.m_snippet, result.m_snippetBase, sizeof(result.m_snippet)))
                    m_uri->getHintText()->setText(
                        tr("lan_meetrooms_address_in_use").arg(snippetBase));
            }
            m_doneButton->setEnabled(mayBeDone());
            break;
        }
        case ZvMeetroomMessages::URI_STATUS_INVALID:
        case ZvMeetroomMessages::URI_STATUS_CLASH_SAME_MEETROOM:
        case ZvMeetroomMessages::URI_STATUS_CLASH_OTHER_MEETROOM:
            if (result.m_status == ZvMeetroomMessages::URI_STATUS_INVALID)
                setUriState("UriInvalid", tr("lan_meetrooms_address_invalid"));
            else if (result.m_status == ZvMeetroomMessages::URI_STATUS_CLASH_SAME_MEETROOM)
                setUriState("ClashSameMeetRoom",
                            tr("lan_meetrooms_address_already_used_in_meetroom"));
            else
                setUriState("ClashOtherMeetRoom",
                            tr("lan_meetrooms_address_in_use").arg(snippetBase));
            m_extraInfo->setVideoLabelText(QString());
            m_extraInfo->setWebLabelText(QString());
            m_doneButton->setEnabled(false);
            break;
        default:
            break;
        }
    }
    m_extraInfo->showLabels();
    refreshSeparator();
    delete m_pending;
    m_pending = nullptr;
    const int next = m_nextQuery;
    m_nextQuery = NEXT_QUERY_NONE;
    if (next == NEXT_QUERY_NAME)
        sendQuery(true, m_nameField->text());
    else if (next == NEXT_QUERY_URI)
        sendQuery(false, m_uri->getEditField()->text());
}

// ---- Saving --------------------------------------------------------------------------------

void GroupEditor::invitePressed()
{
    const QString uri = m_uri->getEditField()->text();
    if (m_meetroom) {
        ClientCore::Models::MeetRoom::EditParameters params = {};
        copyUtf8Field(params.name, sizeof(params.name), m_nameField->text());
        params.uriGiven = !uri.isEmpty();
        copyUtf8Field(params.uri, sizeof(params.uri), uri);
        copyPasscodeField(params.passcode, sizeof(params.passcode),
                          m_passcode->getEditField()->text());
        m_meetroom->edit(&params);
    } else {
        ClientCore::Models::MeetRoomCreateParameters params = {};
        copyUtf8Field(params.name, sizeof(params.name), m_nameField->text());
        copyUtf8Field(params.uri, sizeof(params.uri), uri);
        copyPasscodeField(params.passcode, sizeof(params.passcode),
                          m_passcode->getEditField()->text());
        params.uriFlag = m_uriExact;
        m_meetroom = Models::createMeetroom({this, __FILE__, __LINE__}, &params);
        if (!m_meetroom)
            return;
        connect(m_meetroom, &Models::Meetroom::signalStateChanged, this,
                &GroupEditor::groupStatechanged);
    }
    m_memberList->enumerateMembers(this);
    // Whoever is left was removed by the user (leaving, for the user's own membership).
    std::map<Models::Contact*, Models::MeetroomMember*> removed;
    removed.swap(m_currentMembers);
    for (const auto& dropped : removed)
        dropped.second->removeFromMeetRoom();
    Q_EMIT showGroup(m_meetroom);
}

void GroupEditor::member(Models::Contact* contact, const ClientCore::Models::ContactMethod*)
{
    if (!contact)
        return;
    auto at = m_currentMembers.find(contact);
    if (at != m_currentMembers.end()) {
        m_currentMembers.erase(at);
        return;
    }
    const ClientCore::Models::MeetRoomParticipantInvitation invitation = {contact, false};
    m_meetroom->invite(&invitation, nullptr, 1);
}

void GroupEditor::cancelPressed()
{
    Q_EMIT showGroup(m_meetroom);
}

void GroupEditor::deletePressed()
{
    if (m_meetroom &&
        confirmMeetroomChange(m_meetroom, tr("lan_meetrooms_delete_meetroom_title"),
                              tr("lan_meetrooms_delete_meetroom_body"), tr("lan_button_cancel"),
                              tr("lan_meetrooms_delete_meetroom_button")))
        m_meetroom->deleteMeetroom();
    Q_EMIT discardGroupPressed();
}

void GroupEditor::leavePressed()
{
    if (!m_meetroom ||
        !confirmMeetroomChange(m_meetroom, tr("lan_meetrooms_confirm_leave_title"),
                               tr("lan_meetrooms_confirm_leave_body"), tr("lan_button_cancel"),
                               tr("lan_meetrooms_leave_button")))
        return;
    Models::Contact* self = Models::getSelfContact();
    if (ClientCore::Models::MeetRoomParticipant* membership =
            self ? self->getMeetroomMembership(m_meetroom) : nullptr)
        membership->removeFromMeetRoom();
}

void GroupEditor::deleteMessagesPressed()
{
    if (!m_meetroom ||
        !confirmMeetroomChange(m_meetroom, tr("lan_meetrooms_delete_messages_title"),
                               tr("lan_meetrooms_delete_messages_body"), tr("lan_button_cancel"),
                               tr("lan_meetrooms_delete_messages_button")))
        return;
    printf("All messages deleted \n");
    fflush(stdout);
    if (ClientCore::Models::MessageBoard* board = m_meetroom->getMessageBoard())
        board->deleteAllMessages();
}

} // namespace Ui
} // namespace PcClient
