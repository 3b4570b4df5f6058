// The participant and popup menus (see call_menus.h).
#include "clients/pc/ui/call/call_menus.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidgetAction>

#include <cstdio>

namespace PcClient {
namespace Ui {

namespace {

// Menu rows are at least this high; titles at least 33.
const int kRowHeight = 44;
const int kTitleHeight = 33;

QWidgetAction* hostRow(QMenu* menu, QWidget* row)
{
    QWidgetAction* action = new QWidgetAction(menu);
    action->setDefaultWidget(row);
    menu->addAction(action);
    return action;
}

TitleWidget* makeTitle(const QString& text, QWidget* parent)
{
    TitleWidget* title = new TitleWidget(text, false, parent);
    title->setObjectName("titleMagicMenu");
    title->setMinimumHeight(kTitleHeight);
    return title;
}

} // namespace

// Participant menu.

ParticipantMenu::ParticipantMenu(Models::CallParticipation* participant, bool withTitle,
                                 bool canRemove, bool canBlockAudio, bool canBlockVideo,
                                 QWidget* parent)
    : QMenu(parent), m_participant(participant)
{
    if (withTitle) {
        setMinimumWidth(240);
        char name[256] = {0};
        participant->getDisplayName(name, sizeof(name));
        addRow(makeTitle(labelTextFromCore(name, sizeof(name)), this));
    } else {
        setMinimumWidth(88);
    }
    const bool local = participant->isLocal();
    auto entry = [this](const QString& text) {
        auto* item = new ListDialogItemWithTextMoved(labelText(text), 0, this);
        item->setMinimumSize(88, kRowHeight);
        return item;
    };
    if (!local && participant->isMuted() && !participant->isAudioRemotelyBlocked()) {
        ListDialogItemWithTextMoved* info = entry(tr("lan_participant_list_is_audio_muted"));
        info->setObjectName("informationEntry");
        addRow(info);
    }
    if (canBlockAudio) {
        ListDialogItemWithTextMoved* item = nullptr;
        if (participant->isAudioRemotelyBlocked())
            item = entry(tr("lan_participant_list_unmute_audio"));
        else if (!local)
            item = entry(tr("lan_participant_list_mute_audio"));
        if (item) {
            connect(item, &QPushButton::clicked, this, &ParticipantMenu::muteAudioPressed);
            addRow(item);
        }
    }
    if (canBlockVideo) {
        ListDialogItemWithTextMoved* item = nullptr;
        if (participant->isVideoRemotelyBlocked())
            item = entry(tr("lan_participant_list_unmute_video"));
        else if (!local)
            item = entry(tr("lan_participant_list_mute_video"));
        if (item) {
            connect(item, &QPushButton::clicked, this, &ParticipantMenu::muteVideoPressed);
            addRow(item);
        }
    }
    if (canRemove && !local) {
        ListDialogItemWithTextMoved* item = entry(tr("lan_participant_list_button_remove"));
        item->setObjectName("removeButton");
        connect(item, &QPushButton::clicked, this, &ParticipantMenu::removePressed);
        addRow(item);
    }
}

void ParticipantMenu::addRow(QWidget* row)
{
    hostRow(this, row);
}

void ParticipantMenu::participantLeft(Models::CallParticipation* participant)
{
    if (participant == m_participant)
        close();
}

void ParticipantMenu::removePressed()
{
    Q_EMIT remove(m_participant);
    close();
}

void ParticipantMenu::focusPressed(bool checked)
{
    Q_EMIT focus(m_participant, checked);
    close();
}

void ParticipantMenu::muteAudioPressed()
{
    Q_EMIT audioMuteParticipant(m_participant);
    close();
}

void ParticipantMenu::muteVideoPressed()
{
    Q_EMIT videoMuteParticipant(m_participant);
    close();
}

// Popup menu entries.

PopupMenuEntry::PopupMenuEntry(QString text, QPoint position, QWidget* parent)
    : ListDialogItem(text, parent), m_point(position)
{
    setMinimumHeight(kRowHeight);
    // The text at the left, the rest of the row empty.
    m_layout->removeWidget(m_textLabel);
    m_layout->addWidget(m_textLabel);
    m_layout->addStretch(1);
}

void PopupMenuEntry::mouseReleaseEvent(QMouseEvent*)
{
    Q_EMIT entryPressed(m_point);
}

// Popup menu.

PopupMenu::PopupMenu(bool presentationWindowExists, Models::Call* call, Models::MediaStream* stream,
                     const client_side_compose_lookup_result* paneInfo, QPoint position,
                     QWidget* parent)
    : QMenu(parent), m_closeAction(nullptr), m_point(position), m_stream(stream), m_paneInfo(),
      m_popout(!presentationWindowExists)
{
    if (paneInfo)
        m_paneInfo = *paneInfo;
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setFixedWidth(176);
    hostRow(this, makeTitle(tr("lan_calls_popup_title"), this));

    const bool presentationPane = (m_paneInfo.pane_flags & 0x10) != 0;
    PopupMenuEntry* pop = nullptr;
    if (presentationWindowExists)
        pop = addEntry(tr("lan_calls_popup_button_popin"));
    else if (presentationPane && call && call->canRequestSeparatePresentation() && stream &&
             stream->getCurrentDisplayedLayout() == ZvMessages::LAYOUT_COMBINED)
        pop = addEntry(tr("lan_calls_popup_button_popout"));
    if (pop)
        connect(pop, &PopupMenuEntry::entryPressed, this, &PopupMenu::popButtonPressed);

    PopupMenuEntry* zoom = addEntry(tr("lan_calls_popup_zoom"));
    zoom->setEnabled(m_paneInfo.zoomable);
    connect(zoom, &PopupMenuEntry::entryPressed, this, &PopupMenu::zoomButtonPressed);

    const bool hit = m_paneInfo.kind == 1;
    if (stream && stream->canPoint() && hit) {
        PopupMenuEntry* point = addEntry("Point here");
        connect(point, &PopupMenuEntry::entryPressed, this,
                qOverload<>(&PopupMenu::pointButtonPressed));
    }
    if (stream && stream->annotationActive()) {
        PopupMenuEntry* annotate = addEntry("Annotate here");
        connect(annotate, &PopupMenuEntry::entryPressed, this,
                qOverload<>(&PopupMenu::annotateButtonPressed));
    } else if (stream && stream->canAnnotate()) {
        PopupMenuEntry* request = addEntry("Request annotation");
        connect(request, &PopupMenuEntry::entryPressed, this,
                &PopupMenu::requestAnnotationButtonPressed);
    }
    m_closeAction = new QAction(this);
    m_closeAction->setVisible(false);
    addAction(m_closeAction);
    connect(m_closeAction, &QAction::triggered, this, &PopupMenu::actionTriggered);
}

PopupMenuEntry* PopupMenu::addEntry(const QString& text)
{
    PopupMenuEntry* entry = new PopupMenuEntry(labelText(text), m_point, this);
    hostRow(this, entry);
    return entry;
}

void PopupMenu::popButtonPressed()
{
    Q_EMIT separateStreams(m_popout);
    m_closeAction->trigger();
}

void PopupMenu::zoomButtonPressed(QPoint position)
{
    Q_EMIT zoomPresentation(position);
    m_closeAction->trigger();
}

void PopupMenu::requestAnnotationButtonPressed()
{
    Q_EMIT requestAnnotationPressed(m_stream);
    m_closeAction->trigger();
}

void PopupMenu::pointButtonPressed()
{
    printf("Need to do correct coordinate mapping in %s\n", "pointButtonPressed");
    fflush(stdout);
    Q_EMIT pointButtonPressed(m_stream, m_paneInfo.uid, m_paneInfo.x, m_paneInfo.y);
    m_closeAction->trigger();
}

void PopupMenu::annotateButtonPressed()
{
    printf("Need to do correct coordinate mapping in %s\n", "annotateButtonPressed");
    fflush(stdout);
    Q_EMIT annotateButtonPressed(m_stream, m_paneInfo.uid, m_paneInfo.x, m_paneInfo.y);
    m_closeAction->trigger();
}

void PopupMenu::actionTriggered()
{
    close();
}

} // namespace Ui
} // namespace PcClient
