#include "clients/pc/ui/chat/chat_window.h"

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call_setup/contact_call.h"
#include "clients/pc/ui/startup/sounds.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace PcClient {
namespace Ui {

namespace {

const int SPINNER_INTERVAL_MS = 125;
// More than this apart, a message gets a new time header.
const long HEADER_GAP_SECONDS = 600;

QDate dateOf(long seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).date();
}

// A row of stretch, widget, stretch.
QWidget* centredRow(QLabel* label)
{
    QWidget* row = new QWidget();
    QHBoxLayout* layout = new QHBoxLayout(row);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    label->setParent(row);
    layout->addWidget(label);
    layout->addStretch();
    return row;
}

} // namespace

// Entries.

DisplayedMessage::DisplayedMessage(PcClient::Models::Contact* sender, long time, QWidget* content,
                                   const ZvGuid* guid, unsigned long long index)
    : m_sender(sender), m_time(time), m_content(content), m_guid(), m_index(index)
{
    if (guid)
        m_guid = *guid;
    if (m_sender)
        m_sender->reference(this, __FILE__, __LINE__);
}

DisplayedMessage::DisplayedMessage(const QString& senderName, long time, QWidget* content,
                                   const ZvGuid* guid, unsigned long long index)
    : m_sender(nullptr), m_senderName(senderName), m_time(time), m_content(content), m_guid(),
      m_index(index)
{
    if (guid)
        m_guid = *guid;
}

DisplayedMessage::DisplayedMessage(QWidget* content, unsigned long long index)
    : m_sender(nullptr), m_time(0), m_content(content), m_guid(), m_index(index)
{
    if (m_content)
        m_content->setObjectName("deletedLabel");
}

DisplayedMessage::~DisplayedMessage()
{
    delete m_nameHeader;
    delete m_timestampHeader;
    delete m_content;
    if (m_sender)
        m_sender->release(this, __FILE__, __LINE__);
}

MessageMatch::~MessageMatch() = default;

// Small widgets.

ScrollingArea::ScrollingArea(QWidget* parent) : QWidget(parent) {}

void ScrollingArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Q_EMIT resized();
}

MessageBoardTextEdit::MessageBoardTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setPlaceholderText(tr("lan_chat_enter_message_placeholder"));
}

void MessageBoardTextEdit::setHeightInLines(int lines, int least)
{
    m_lines = lines;
    m_least = least;
    fitHeight();
}

void MessageBoardTextEdit::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitHeight();
}

void MessageBoardTextEdit::fitHeight()
{
    if (m_lines <= 0)
        return;
    const QMargins margins = contentsMargins();
    const int height = m_lines * fontMetrics().lineSpacing() +
                       2 * int(document()->documentMargin()) + margins.top() + margins.bottom() +
                       2 * frameWidth();
    setFixedHeight(std::max(height, m_least));
}

void MessageBoardTextEdit::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT returnPressed();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

ClickableUserItem::ClickableUserItem(PcClient::Models::Contact* contact,
                                     PcClient::Models::Meetroom* meetroom, int offset,
                                     QWidget* parent)
    : QLabel(parent), m_contact(contact), m_meetroom(meetroom), m_offset(offset)
{
    setCursor(Qt::PointingHandCursor);
}

void ClickableUserItem::mousePressEvent(QMouseEvent*)
{
    if (!m_contact)
        return;
    QString description;
    if (m_meetroom)
        description = m_meetroom->isMember(m_contact) ? tr("lan_participant_list_detail_member")
                                                      : tr("lan_participant_list_detail_guest");
    HomeScreenContactPopupWindow* popup =
        new HomeScreenContactPopupWindow(m_contact, description, nullptr);
    popup->move(mapToGlobal(QPoint(0, 0)) + QPoint(0, m_offset));
    popup->exec();
    delete popup;
}

ClickableUserLabel::ClickableUserLabel(PcClient::Models::Contact* contact,
                                       PcClient::Models::Meetroom* meetroom, QWidget* parent)
    : ClickableUserItem(contact, meetroom, 24, parent)
{
}

ClickableUserPicture::ClickableUserPicture(PcClient::Models::Contact* contact,
                                           PcClient::Models::Meetroom* meetroom, QWidget* parent)
    : ClickableUserItem(contact, meetroom, 40, parent)
{
}

// The chat view.

ChatWindow::ChatWindow(bool canSend, bool sidebar, bool clickableSenders, QWidget* parent)
    : QWidget(parent), m_canSend(canSend), m_sidebar(sidebar),
      m_clickableSenders(clickableSenders && !sidebar)
{
    QVBoxLayout* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scrollArea = new QScrollArea(this);
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ChatWindow::scrollBarChanged);
    m_content = new ScrollingArea(m_scrollArea);
    connect(m_content, &ScrollingArea::resized, this, &ChatWindow::contentsResized);

    if (m_sidebar) {
        setObjectName("sidebar");
        TitleWidget* title = new TitleWidget(tr("lan_management_view_chat_button"), false, this);
        title->setObjectName("titleSidebar");
        title->setMinimumHeight(44);
        outer->addWidget(title);
    } else {
        setObjectName("NOTSidebar");
    }

    m_messagesLayout = new QVBoxLayout(m_content);
    m_spinner = new QLabel(m_content);
    m_spinner->setAlignment(Qt::AlignCenter);
    m_spinner->hide();
    m_messagesLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_messagesLayout->addStretch();
    loadSpinnerFrames(m_frames);
    m_spinner->setPixmap(m_frames[0]);
    m_spinnerTimer = startTimer(SPINNER_INTERVAL_MS);

    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setWidget(m_content);
    outer->addWidget(m_scrollArea, 1);

    m_input = new SolidBackgroundWidget(this);
    m_input->setObjectName("input");
    QVBoxLayout* inputLayout = new QVBoxLayout(m_input);
    m_cannotSendLabel = new QLabel(tr("lan_chat_messages_disabled_for_conversation"), m_input);
    m_cannotSendLabel->setObjectName("messageDisable");
    m_cannotSendLabel->setAlignment(Qt::AlignCenter);
    m_notSentLabel = new QLabel(tr("lan_chat_message_not_sent"), m_input);
    m_notSentLabel->setObjectName("messageNotSent");
    m_notSentLabel->setAlignment(Qt::AlignCenter);
    m_notSentLabel->hide();
    m_edit = new MessageBoardTextEdit(m_input);
    m_edit->setAcceptRichText(false);
    connect(m_edit, &MessageBoardTextEdit::returnPressed, this, &ChatWindow::sendPressed);
    if (m_sidebar) {
        inputLayout->setContentsMargins(8, 8, 8, 8);
        m_edit->setHeightInLines(1, 28);
        m_cannotSendLabel->setMinimumHeight(28);
    } else {
        inputLayout->setContentsMargins(64, 12, 64, 12);
        m_edit->setHeightInLines(2, 50);
        m_cannotSendLabel->setMinimumHeight(50);
    }
    inputLayout->addWidget(m_cannotSendLabel);
    inputLayout->addWidget(m_notSentLabel);
    inputLayout->addWidget(m_edit);
    outer->addWidget(m_input);
    // The box stays open while the connection is down: what the user types there is kept,
    // and a message sent then fails as any other, with the reason above the box.
    setCanSend(m_canSend);
}

ChatWindow::~ChatWindow()
{
    m_anchor = nullptr;
    qDeleteAll(m_messages);
    m_messages.clear();
}

bool ChatWindow::requestOlderMessage(unsigned) const
{
    return false;
}

PcClient::Models::Meetroom* ChatWindow::getMeetroom() const
{
    return nullptr;
}

void ChatWindow::setCanSend(bool canSend)
{
    m_canSend = canSend;
    m_edit->setVisible(canSend);
    m_cannotSendLabel->setVisible(!canSend);
}

DisplayedMessage* ChatWindow::findMessage(const ZvGuid* guid) const
{
    if (!guid)
        return nullptr;
    for (DisplayedMessage* entry : m_messages)
        if (zv_guids_equal(&entry->m_guid, guid))
            return entry;
    return nullptr;
}

int ChatWindow::layoutIndexOf(QWidget* widget) const
{
    return m_messagesLayout->indexOf(widget);
}

QList<DisplayedMessage*>::iterator ChatWindow::insertMessage(DisplayedMessage* message,
                                                             bool* atFront)
{
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    // Updates come back on in contentsResized, once the column has its new size.
    if (bar->minimum() != bar->maximum())
        setUpdatesEnabled(false);
    m_inserting = true;
    m_wasAtBottom = isAtBottom();
    if (m_anchor)
        m_anchorPending = true;

    int position = 0;
    for (; position < m_messages.size(); ++position) {
        const DisplayedMessage* entry = m_messages.at(position);
        if (entry->m_time > message->m_time || entry->m_index > message->m_index)
            break;
        if (entry == m_anchor)
            m_anchorPending = false;
    }
    const int layoutIndex = position < m_messages.size()
                                ? layoutIndexOf(m_messages.at(position)->m_content)
                                : m_messagesLayout->count() - 1;
    m_messages.insert(position, message);
    m_messagesLayout->insertWidget(layoutIndex, message->m_content);
    if (atFront)
        *atFront = position == 0;
    m_inserting = false;
    return m_messages.begin() + position;
}

void ChatWindow::recalculateHeaders(QList<DisplayedMessage*>::iterator at)
{
    recalculateHeadersAt(int(at - m_messages.begin()));
}

void ChatWindow::computeHeaders(const DisplayedMessage* previous, const DisplayedMessage* entry,
                                QWidget** timestamp, QWidget** name)
{
    *timestamp = maybeWriteTimestamp(previous ? previous->m_time : 0, entry->m_time);
    if (entry->m_sender) {
        const PcClient::Models::Contact* before =
            (*timestamp || !previous) ? nullptr : previous->m_sender;
        *name = maybeWriteName(before, entry->m_sender);
    } else {
        const QString before = (*timestamp || !previous) ? QString() : previous->m_senderName;
        *name = maybeWriteName(before, entry->m_senderName);
    }
}

void ChatWindow::replaceHeaders(DisplayedMessage* entry, QWidget* timestamp, QWidget* name)
{
    delete entry->m_timestampHeader;
    delete entry->m_nameHeader;
    entry->m_timestampHeader = timestamp;
    entry->m_nameHeader = name;
    if (timestamp)
        m_messagesLayout->insertWidget(layoutIndexOf(entry->m_content), timestamp);
    if (name)
        m_messagesLayout->insertWidget(layoutIndexOf(entry->m_content), name);
}

void ChatWindow::recalculateHeadersAt(int position)
{
    if (position < 0 || position >= m_messages.size())
        return;
    m_inserting = true;
    DisplayedMessage* entry = m_messages.at(position);
    const DisplayedMessage* previous = position > 0 ? m_messages.at(position - 1) : nullptr;
    QWidget* timestamp = nullptr;
    QWidget* name = nullptr;
    computeHeaders(previous, entry, &timestamp, &name);
    replaceHeaders(entry, timestamp, name);
    if (position + 1 < m_messages.size()) {
        DisplayedMessage* next = m_messages.at(position + 1);
        computeHeaders(entry, next, &timestamp, &name);
        replaceHeaders(next, timestamp, name);
    }
    m_inserting = false;
}

void ChatWindow::deleteMessages(const MessageMatch* match)
{
    int firstRemoved = -1;
    for (int i = 0; i < m_messages.size();) {
        DisplayedMessage* entry = m_messages.at(i);
        if (!match->matches(entry)) {
            ++i;
            continue;
        }
        if (firstRemoved < 0)
            firstRemoved = i;
        if (entry == m_anchor)
            m_anchor = nullptr;
        m_messages.removeAt(i);
        delete entry;
    }
    if (firstRemoved < 0)
        return;
    if (firstRemoved == 0) {
        addAllMessagesDeletedLabel(match->getDeleterName(), match->getTimestamp());
        // The notice sorts first; the entry after it gets its headers again.
        recalculateHeadersAt(1);
    } else {
        recalculateHeadersAt(firstRemoved - 1);
    }
}

void ChatWindow::addAllMessagesDeletedLabel(const char* deleterName, long long timestamp)
{
    const QString format = tr("lan_chat_timestamp_format_date_and_time");
    const QString when = QLocale().toString(QDateTime::fromSecsSinceEpoch(timestamp), format);
    QString text;
    if (deleterName) {
        // The name's "%" is written as an entity so that it cannot take the time's place.
        const QString name =
            labelText(QString::fromUtf8(deleterName)).replace('%', QLatin1String("&#37;"));
        text = tr("lan_chat_messages_deleted").arg(name).arg(labelText(when));
    } else {
        text = tr("lan_chat_messages_deleted_api").arg(labelText(when));
    }
    QLabel* label = richTextLabel(nullptr, text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    DisplayedMessage* entry = new DisplayedMessage(label, 0);
    recalculateHeaders(insertMessage(entry, nullptr));
}

QWidget* ChatWindow::writeMessage(const QString& text, PcClient::Models::Contact* sender)
{
    QWidget* row = new QWidget();
    QHBoxLayout* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_sidebar ? 12 : 8);
    QLabel* picture = m_clickableSenders && sender
                          ? new ClickableUserPicture(sender, getMeetroom(), row)
                          : new QLabel(row);
    picture->setAlignment(Qt::AlignTop);
    if (sender)
        picture->setPixmap(sender->getUserPicture(QSize(37, 37)));
    const bool local = sender && sender->isLocal();
    MessageLabel* message = new MessageLabel(text, local, this, row);
    if (local) {
        layout->addStretch();
        layout->addWidget(message, 1);
        layout->addWidget(picture, 0, Qt::AlignTop);
    } else {
        layout->addWidget(picture, 0, Qt::AlignTop);
        layout->addWidget(message, 1);
        layout->addStretch();
    }
    return row;
}

QWidget* ChatWindow::writeMessage(const QString& text, const QString& senderName)
{
    QWidget* row = new QWidget();
    QHBoxLayout* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_sidebar ? 12 : 8);
    QLabel* picture = new QLabel(row);
    if (senderName.isEmpty()) {
        picture->setPixmap(QPixmap(":/brand/icon.png")
                               .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        ZvManagementClientMessages::DirectoryServiceRecord record = {};
        const QByteArray name = senderName.toUtf8();
        qstrncpy(record.m_displayName, name.constData(), sizeof(record.m_displayName));
        picture->setPixmap(PcClient::Models::Contact::generateUserPicture(&record, QSize(32, 32)));
    }
    layout->addWidget(picture, 0, Qt::AlignTop);
    layout->addWidget(new MessageLabel(text, false, this, row), 1);
    layout->addStretch();
    return row;
}

QWidget* ChatWindow::callLine(const QString& text, const char* objectName)
{
    QLabel* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    return centredRow(label);
}

QWidget* ChatWindow::writeCallStart(bool incoming)
{
    return callLine(
        (incoming ? tr("lan_chat_incoming_call") : tr("lan_chat_outgoing_call")).toUpper(),
        "header");
}

QWidget* ChatWindow::writeCallEnd(long long seconds)
{
    QString text = tr("lan_chat_call_ended").toUpper();
    if (seconds > 0) {
        const QString length =
            seconds < 3600
                ? tr("lan_chat_mins_secs").arg(seconds / 60).arg(seconds % 60)
                : tr("lan_chat_hours_mins").arg(seconds / 3600).arg((seconds % 3600) / 60);
        // The length is a word of its own ("CALL ENDED 2 min 1 s"), whether or not its
        // translation starts with a space.
        if (!length.isEmpty() && !length.at(0).isSpace())
            text += QLatin1Char(' ');
        text += length;
    }
    return callLine(text, "header");
}

QWidget* ChatWindow::writeCallFailed(bool incoming)
{
    return callLine(
        (incoming ? tr("lan_chat_missed_call") : tr("lan_chat_unanswered_call")).toUpper(),
        "failedHeader");
}

QWidget* ChatWindow::maybeWriteTimestamp(long previous, long current)
{
    const bool sameDate = dateOf(previous) == dateOf(current);
    if (current - previous <= HEADER_GAP_SECONDS && sameDate)
        return nullptr;
    const QString format = sameDate ? tr("lan_chat_timestamp_format_time_no_seconds")
                                    : tr("lan_chat_timestamp_format_date_and_time_no_seconds");
    QLabel* label = new QLabel(QLocale().toString(QDateTime::fromSecsSinceEpoch(current), format));
    label->setTextFormat(Qt::PlainText);
    label->setObjectName("header");
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return centredRow(label);
}

QWidget* ChatWindow::maybeWriteName(const PcClient::Models::Contact* previous,
                                    PcClient::Models::Contact* sender)
{
    if (!sender || sender == previous)
        return nullptr;
    char name[256] = {};
    sender->getDisplayName(name, sizeof(name));
    QWidget* row = new QWidget();
    QHBoxLayout* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label =
        m_clickableSenders ? new ClickableUserLabel(sender, getMeetroom(), row) : new QLabel(row);
    label->setObjectName("name");
    showAsRichText(label);
    label->setText(labelTextFromCore(name, sizeof(name)));
    if (sender->isLocal()) {
        layout->addStretch();
        layout->addWidget(label);
    } else {
        layout->addWidget(label);
        layout->addStretch();
    }
    return row;
}

QWidget* ChatWindow::maybeWriteName(const QString& previous, const QString& sender)
{
    if (sender.isEmpty() || sender == previous)
        return nullptr;
    QWidget* row = new QWidget();
    QHBoxLayout* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Server-supplied names are escaped for the rich-text label.
    QLabel* label = richTextLabel(row, labelText(sender));
    label->setObjectName("name");
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch();
    return row;
}

bool ChatWindow::isAtBottom() const
{
    const QScrollBar* bar = m_scrollArea->verticalScrollBar();
    return bar->value() == bar->maximum();
}

void ChatWindow::goToBottom()
{
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ChatWindow::showSpinningLabel()
{
    m_frame = 0;
    m_spinner->setPixmap(m_frames[0]);
    killTimer(m_spinnerTimer);
    m_spinnerTimer = startTimer(SPINNER_INTERVAL_MS);
    m_spinner->show();
}

void ChatWindow::messageRequestCompleted()
{
    m_spinner->hide();
}

void ChatWindow::sendPressed()
{
    const QString text = m_edit->toPlainText();
    if (text.trimmed().isEmpty()) {
        m_edit->clear();
        return;
    }
    // A message that could not leave stays in the box, with the reason above it, for another
    // try.
    if (!sendMessage(text)) {
        postFailed();
        return;
    }
    m_notSentLabel->hide();
    playSound(SOUND_RESOURCE_MESSAGE_TX);
    goToBottom();
    m_edit->clear();
}

void ChatWindow::postFailed()
{
    printf("Chat: a message could not be sent; it stays in the box\n");
    m_notSentLabel->show();
}

void ChatWindow::contentsResized()
{
    if (m_wasAtBottom)
        goToBottom();
    if (m_anchor && m_anchorPending) {
        goToBottom();
        m_scrollArea->ensureWidgetVisible(m_anchor->m_content, 50, 50);
        m_anchorPending = false;
    }
    setUpdatesEnabled(true);
}

void ChatWindow::scrollBarChanged(int value)
{
    if (value == 0 && !m_inserting && requestOlderMessage(10)) {
        m_anchor = m_messages.isEmpty() ? nullptr : m_messages.first();
        if (m_anchor) {
            showSpinningLabel();
            m_scrollArea->ensureWidgetVisible(m_spinner, 50, 50);
        }
    }
    m_wasAtBottom = isAtBottom();
}

void ChatWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_wasAtBottom)
        goToBottom();
}

void ChatWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_spinnerTimer) {
        QWidget::timerEvent(event);
        return;
    }
    m_frame = (m_frame + 1) % 9;
    m_spinner->setPixmap(m_frames[m_frame]);
}

} // namespace Ui
} // namespace PcClient
