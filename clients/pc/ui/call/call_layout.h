// The user's choice of what the main video display shows.
//
// CallLayoutPicker is the panel of six layout buttons the call view hands out
// (CallView::createLayoutPicker, defined here beside the picker); it enables the layouts the
// call's streams offer, checks the one in use and reports the user's choice with streamPicked.
// The automatic choice is stream_choice.h's.
// Everything runs on the UI thread.
#pragma once

#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/ui/call/stream_choice.h"

#include "client_core/models/server_object.h"

#include <QList>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QMouseEvent;

namespace PcClient {
namespace Ui {

class CallView;
class CallLayoutPicker;

// Loads the seven layout icons; once, at UI start (CallView::loadIcons).
void loadLayoutIcons();

// One layout button of the picker.
class VideoStreamButton : public QToolButton
{
    Q_OBJECT
public:
    VideoStreamButton(CallLayoutPicker* picker, ZvMessages::Layout layout);

    // Text and icon by the layout (the automatic look while a video system is the endpoint).
    void updateIcon();
    bool matches(ZvMessages::Layout layout) const { return layout == m_layout; }
    ZvMessages::Layout layout() const { return m_layout; }

Q_SIGNALS:
    void streamChosen(ZvMessages::Layout layout);

private Q_SLOTS:
    void selfClicked();

private:
    ZvMessages::Layout m_layout;
};

class CallLayoutPicker : public QWidget, ClientCore::Models::MediaStreamListEnumerator
{
    Q_OBJECT
public:
    CallLayoutPicker(CallView* view, bool inMenu, QWidget* parent);

    QSize sizeHint() const override;
    // The six buttons in creation order: All equal, Overlaid, Speaker only, audio only,
    // Presentation, Combined.
    const QList<VideoStreamButton*>& buttons() const { return m_buttons; }
    // The hint line; null in a menu.
    QLabel* hint() const { return m_hint; }

Q_SIGNALS:
    void streamPicked(ZvMessages::Layout layout);
    void closeWidget();

public Q_SLOTS:
    void streamSet(Models::MediaStream* stream, ZvMessages::Layout layout);

private Q_SLOTS:
    void endpointChanged(Models::SipEndpoint* endpoint);
    void callViewDestroyed();
    void updateLayouts();
    void separateStreams(bool on);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void stream(ClientCore::Models::MediaStream* stream) override;
    void updateLabel(bool onEndpoint, ClientCore::Models::SIP_ENDPOINT_TYPE type,
                     const QString& name);

    QList<VideoStreamButton*> m_buttons;
    CallView* m_callView;
    QPointer<Models::SipEndpoint> m_endpoint;
    bool m_inMenu;
    QLabel* m_hint;
    bool m_separateStreams;
};

} // namespace Ui
} // namespace PcClient
