// The call view's drop-down menus: the participant menu (block or unblock a participant's audio
// and video, remove the participant, a line when the participant muted itself) and the popup
// menu of the presentation pane (pop the presentation out or in, zoom, point, annotate or ask
// to annotate). Both are QMenus of QWidgetAction rows built for one click; they only emit
// signals, which the call view turns into model calls.
// Everything runs on the UI thread.
#pragma once

#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/ui/widgets/widgets.h"

#include "media/video/client_side_compose/client_side_compose.h"

#include <QMenu>
#include <QPoint>

#include <cstdint>

class QAction;
class QMouseEvent;

namespace PcClient {
namespace Ui {

class ParticipantMenu : public QMenu
{
    Q_OBJECT
public:
    ParticipantMenu(Models::CallParticipation* participant, bool withTitle, bool canRemove,
                    bool canBlockAudio, bool canBlockVideo, QWidget* parent);

    Models::CallParticipation* participant() const { return m_participant; }

Q_SIGNALS:
    void remove(Models::CallParticipation* participant);
    void focus(Models::CallParticipation* participant, bool checked);
    void audioMuteParticipant(Models::CallParticipation* participant);
    void videoMuteParticipant(Models::CallParticipation* participant);

public Q_SLOTS:
    // Closes the menu when the participant is the menu's.
    void participantLeft(Models::CallParticipation* participant);

private Q_SLOTS:
    void removePressed();
    void focusPressed(bool checked);
    void muteAudioPressed();
    void muteVideoPressed();

private:
    void addRow(QWidget* row);

    Models::CallParticipation* m_participant; // not owned
};

// A popup row that reports the click position it was made with.
class PopupMenuEntry : public ListDialogItem
{
    Q_OBJECT
public:
    PopupMenuEntry(QString text, QPoint position, QWidget* parent);

Q_SIGNALS:
    void entryPressed(QPoint position);

private Q_SLOTS:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint m_point;
};

class PopupMenu : public QMenu
{
    Q_OBJECT
public:
    PopupMenu(bool presentationWindowExists, Models::Call* call, Models::MediaStream* stream,
              const client_side_compose_lookup_result* paneInfo, QPoint position, QWidget* parent);

Q_SIGNALS:
    void separateStreams(bool popout);
    void zoomPresentation(QPoint position);
    void pointButtonPressed(Models::MediaStream* stream, uint32_t paneId, float x, float y);
    void requestAnnotationPressed(Models::MediaStream* stream);
    void annotateButtonPressed(Models::MediaStream* stream, uint32_t paneId, float x, float y);

private Q_SLOTS:
    void popButtonPressed();
    void zoomButtonPressed(QPoint position);
    void requestAnnotationButtonPressed();
    void pointButtonPressed();
    void annotateButtonPressed();
    void actionTriggered();

private:
    PopupMenuEntry* addEntry(const QString& text);

    QAction* m_closeAction;
    QPoint m_point;
    Models::MediaStream* m_stream;
    client_side_compose_lookup_result m_paneInfo;
    bool m_popout;
};

} // namespace Ui
} // namespace PcClient
