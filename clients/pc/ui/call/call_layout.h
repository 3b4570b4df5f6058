// Choosing what the main video display shows.
//
// StreamPicker and StreamFinder are plain enumerators over a call's streams (fed by
// ServerObject::enumerateMediaStreams, in the call's stream order): the picker chooses the main
// stream and its layout, the finder the last stream with video offering one layout.
// CallLayoutPicker is the panel of six layout buttons the call view hands out
// (CallView::createLayoutPicker); it enables the layouts the call's streams offer, checks the one
// in use and reports the user's choice with streamPicked.
// Everything runs on the UI thread.
#pragma once

#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/endpoint_bridges.h"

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

// Picks the main stream and layout: a valid user choice wins; else a presentation (Combined
// before Presentation) unless it is shown separately; else, in mode 2, the last stream offering
// a people layout (Overlaid, All equal, Speaker only in that order of preference).
class StreamPicker : public ClientCore::Models::MediaStreamListEnumerator
{
public:
    StreamPicker(ZvMessages::Layout preferredLayout, bool userChoice, bool separatePresentation,
                 Models::PARTICIPATION_MODE mode);

    void stream(ClientCore::Models::MediaStream* stream) override;
    Models::MediaStream* getStream() const { return m_stream; }
    ZvMessages::Layout getLayout() const { return m_layout; }
    // False when b is Combined; otherwise true unless b is Presentation and a is not.
    static bool isLayoutBetter(ZvMessages::Layout a, ZvMessages::Layout b);

private:
    void pick(Models::MediaStream* stream, ZvMessages::Layout layout);

    ZvMessages::Layout m_preferredLayout;
    bool m_userChoice;
    bool m_separatePresentation;
    Models::PARTICIPATION_MODE m_mode;
    Models::MediaStream* m_stream;
    ZvMessages::Layout m_layout;
};

// The last stream with video that offers the wanted layout, skipping the excluded one.
class StreamFinder : public ClientCore::Models::MediaStreamListEnumerator
{
public:
    StreamFinder(ZvMessages::Layout wantedLayout, Models::MediaStream* excluded);

    void stream(ClientCore::Models::MediaStream* stream) override;

    Models::MediaStream* m_found;
    ZvMessages::Layout m_foundLayout;
    ZvMessages::Layout m_wantedLayout;
    Models::MediaStream* m_excluded;
};

// Loads the seven layout icons; once, at UI start (CallView::loadIcons).
void loadLayoutIcons();

// True when the stream offers the layout (bit n of its layout set).
bool streamOffers(const ClientCore::Models::MediaStream* stream, ZvMessages::Layout layout);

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
