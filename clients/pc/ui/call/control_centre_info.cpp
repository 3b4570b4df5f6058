// The call information panel of the control centre.
#include "clients/pc/ui/call/control_centre.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QUrl>
#include <QVBoxLayout>

#include <ctime>

namespace PcClient {
namespace Ui {

namespace {

QDateTime timeOf(const ZvManagementClientMessages::DateTime& time)
{
    return QDateTime::fromTime_t(uint32_t(time.m_time));
}

QLabel* namedLabel(const char* name, QWidget* parent)
{
    QLabel* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

} // namespace

CallInfoTitleValue::CallInfoTitleValue(QString title, bool isLink, QWidget* parent)
    : QWidget(parent), m_isLink(isLink)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title = namedLabel("key", this);
    m_title->setText(title);
    m_title->setTextFormat(Qt::PlainText);
    m_value = namedLabel("value", this);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (m_isLink)
        m_value->setOpenExternalLinks(true);
    layout->addWidget(m_title);
    layout->addWidget(m_value);
}

void CallInfoTitleValue::setValue(QString value)
{
    const QUrl url(value, QUrl::StrictMode);
    const bool webLink = url.isValid() && (url.scheme() == QLatin1String("http") ||
                                           url.scheme() == QLatin1String("https"));
    if (m_isLink && webLink) {
        m_value->setTextFormat(Qt::RichText);
        const QString escaped = labelText(value);
        m_value->setText(QString("<a href=\"%1\" style=\"color: #34D6FF;\">%1</a>").arg(escaped));
    } else {
        // Anything else (and every other row) is shown as it is, never as markup.
        m_value->setTextFormat(Qt::PlainText);
        m_value->setText(value);
    }
    setVisible(!value.isEmpty());
}

CallInfoEncryptionEntry::CallInfoEncryptionEntry(Models::CallParticipation* participation,
                                                 QWidget* parent)
    : QWidget(parent), m_participation(participation)
{
    m_participation->reference(this, __FILE__, __LINE__);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* icon = new QLabel(this);
    icon->setPixmap(QPixmap(":/icon-unencrypted.png")
                        .scaled(12, 12, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_name = namedLabel("unencryptedParticipantName", this);
    showAsRichText(m_name);
    layout->addWidget(icon);
    layout->addWidget(m_name);
    layout->addStretch();
    infoChanged();
    connect(m_participation, &Models::CallParticipation::signalInformationChanged, this,
            &CallInfoEncryptionEntry::infoChanged);
}

CallInfoEncryptionEntry::~CallInfoEncryptionEntry()
{
    m_participation->release(this, __FILE__, __LINE__);
}

void CallInfoEncryptionEntry::infoChanged()
{
    char name[256] = {};
    m_participation->getDisplayName(name, sizeof(name));
    m_name->setText(labelTextFromCore(name, sizeof(name)));
    setVisible(!m_participation->isEncrypted());
}

CallInfoEncryption::CallInfoEncryption(QString title, Models::ParticipantList* list,
                                       QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* key = namedLabel("key", this);
    key->setText(title);
    key->setTextFormat(Qt::PlainText);
    m_value = namedLabel("value", this);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(key);
    layout->addWidget(m_value);
    layout->addSpacing(24);
    if (!list)
        return;
    list->enumerateParticipants(this);
    connect(list, &Models::ParticipantList::signalParticipantAdded, this,
            &CallInfoEncryption::addNewElement);
    connect(list, &Models::ParticipantList::signalParticipantJoined, this,
            &CallInfoEncryption::addNewElement);
    connect(list, &Models::ParticipantList::signalParticipantRemoved, this,
            &CallInfoEncryption::removeElement);
    connect(list, &Models::ParticipantList::signalParticipantLeft, this,
            &CallInfoEncryption::removeElement);
}

void CallInfoEncryption::participant(ClientCore::Models::CallParticipation* participation)
{
    addNewElement(static_cast<Models::CallParticipation*>(participation));
}

void CallInfoEncryption::setValue(bool anyUnencrypted)
{
    m_value->setText(anyUnencrypted ? tr("lan_encryption_status_unencrypted_participants")
                                    : tr("lan_encryption_status_all_encrypted"));
}

void CallInfoEncryption::addNewElement(Models::CallParticipation* participant)
{
    if (!participant)
        return;
    // A participant both added and joined keeps one entry.
    removeElement(participant);
    CallInfoEncryptionEntry* entry = new CallInfoEncryptionEntry(participant, this);
    m_entries.insert(participant, entry);
    layout()->addWidget(entry);
    entry->setVisible(!participant->isEncrypted());
}

void CallInfoEncryption::removeElement(Models::CallParticipation* participant)
{
    CallInfoEncryptionEntry* entry = m_entries.take(participant);
    if (entry) {
        entry->hide();
        entry->deleteLater();
    }
}

CallInfo::CallInfo(Models::Call* call, QWidget* parent)
    : QScrollArea(parent), m_call(call), m_info()
{
    m_info.clear();
    if (m_call)
        m_call->reference(this, __FILE__, __LINE__);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SolidBackgroundWidget* content = new SolidBackgroundWidget(this);
    content->setFixedWidth(270);
    QVBoxLayout* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 24, 16, 24);
    layout->setSpacing(24);
    QVBoxLayout* header = new QVBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    m_name = namedLabel("name", content);
    m_name->setTextFormat(Qt::PlainText);
    m_time = namedLabel("time", content);
    m_duration = namedLabel("duration", content);
    header->addWidget(m_name);
    header->addWidget(m_time);
    header->addWidget(m_duration);
    layout->addLayout(header);

    m_video = new CallInfoTitleValue(tr("lan_calls_info_video_title").toUpper(), false, content);
    m_phone = new CallInfoTitleValue(tr("lan_calls_info_phone_title").toUpper(), false, content);
    m_callId = new CallInfoTitleValue(tr("lan_calls_info_call_id_title").toUpper(), false, content);
    m_passcode =
        new CallInfoTitleValue(tr("lan_calls_info_passcode_title").toUpper(), false, content);
    m_web = new CallInfoTitleValue(tr("lan_calls_info_web_title").toUpper(), true, content);
    Models::ParticipantList* list =
        m_call ? static_cast<Models::ParticipantList*>(m_call->getParticipantList()) : nullptr;
    m_encryption =
        new CallInfoEncryption(tr("lan_encryption_status_title").toUpper(), list, content);
    for (QWidget* row : {static_cast<QWidget*>(m_video), static_cast<QWidget*>(m_phone),
                         static_cast<QWidget*>(m_callId), static_cast<QWidget*>(m_passcode),
                         static_cast<QWidget*>(m_web), static_cast<QWidget*>(m_encryption)})
        layout->addWidget(row);
    layout->addStretch();
    setWidget(content);

    infoChanged();
    if (m_call)
        connect(m_call, &Models::Call::signalInfoChanged, this, &CallInfo::infoChanged);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CallInfo::updateDuration);
    m_timer->start(1000);
}

CallInfo::~CallInfo()
{
    if (m_call)
        m_call->release(this, __FILE__, __LINE__);
}

void CallInfo::infoChanged()
{
    if (m_call)
        m_call->getConferenceInfo(&m_info);
    m_name->setText(textFromCore(m_info.m_name, sizeof(m_info.m_name)));
    if (m_info.m_startTimePresent) {
        m_time->setText(timeText(m_info));
    } else {
        m_duration->clear();
        m_time->clear();
    }
    m_video->setValue(textFromCore(m_info.m_uri, sizeof(m_info.m_uri)));
    m_phone->setValue(textFromCore(m_info.m_dialIn, sizeof(m_info.m_dialIn)));
    m_passcode->setValue(textFromCore(m_info.m_passcode, sizeof(m_info.m_passcode)));
    m_callId->setValue(textFromCore(m_info.m_numericId, sizeof(m_info.m_numericId)));
    m_web->setValue(textFromCore(m_info.m_hyperlink, sizeof(m_info.m_hyperlink)));
    m_encryption->setVisible(m_call && m_call->getConferenceEncryptionStatus());
    m_encryption->setValue(m_info.m_anyUnencrypted);
    updateDuration();
}

QString CallInfo::timeText(const ZvManagementClientMessages::ConferenceInfo& info)
{
    if (!info.m_startTimePresent)
        return QString();
    const QString dateAndTime = tr("lan_chat_timestamp_format_date_and_time_no_seconds");
    const QDateTime start = timeOf(info.m_startTime);
    QString text = QLocale().toString(start, dateAndTime);
    if (info.m_endTimePresent) {
        const QDateTime end = timeOf(info.m_endTime);
        const QString endFormat = end.date() == start.date()
                                      ? tr("lan_chat_timestamp_format_time_no_seconds")
                                      : dateAndTime;
        text += " - " + QLocale().toString(end, endFormat);
    }
    return text;
}

QString CallInfo::durationText(int32_t elapsed)
{
    const int32_t shown = elapsed <= 3600 ? elapsed : elapsed / 60;
    if (shown < 1)
        return QString();
    return QString("%1:%2").arg(shown / 60).arg(shown % 60, 2, 10, QLatin1Char('0'));
}

void CallInfo::updateDuration()
{
    if (!m_info.m_startTimePresent)
        return;
    const int32_t elapsed = int32_t(int64_t(time(nullptr)) - m_info.m_startTime.m_time);
    const QString text = durationText(elapsed);
    if (text.isEmpty()) {
        m_duration->hide();
    } else {
        m_duration->setText(text);
        m_duration->show();
    }
}

} // namespace Ui
} // namespace PcClient
