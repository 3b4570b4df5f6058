// The layout picker (see call_layout.h), and the call view's members that make one and load its
// icons.
#include "clients/pc/ui/call/call_layout.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/startup/ui_state.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

namespace PcClient {
namespace Ui {

namespace {

enum LAYOUT_ICON {
    LAYOUT_ICON_PRESENTATION = 0,
    LAYOUT_ICON_SPEAKER_LARGE = 1,
    LAYOUT_ICON_ALL_EQUAL = 2,
    LAYOUT_ICON_AUTOMATIC = 3,
    LAYOUT_ICON_SPEAKER_ONLY = 4,
    LAYOUT_ICON_PRESENTATION_VIDEO = 5,
    LAYOUT_ICON_AUDIO_ONLY = 6,
    LAYOUT_ICON_COUNT = 7,
};

// Normal, active (checked) and disabled pictures of each icon. The automatic icon's normal
// picture is named without the slash after the colon, which names the same resource.
const char* const layoutIconFiles[LAYOUT_ICON_COUNT][3] = {
    {":/layout-presentation-normal.png", ":/layout-presentation-active.png",
     ":/layout-presentation-disabled.png"},
    {":/layout-speakerlarge-normal.png", ":/layout-speakerlarge-active.png",
     ":/layout-speakerlarge-disabled.png"},
    {":/layout-allequal-normal.png", ":/layout-allequal-active.png",
     ":/layout-allequal-disabled.png"},
    {":layout-automatic-normal.png", ":/layout-automatic-active.png",
     ":/layout-automatic-disabled.png"},
    {":/layout-speakeronly-normal.png", ":/layout-speakeronly-active.png",
     ":/layout-speakeronly-disabled.png"},
    {":/layout-presentationvideo-normal.png", ":/layout-presentationvideo-active.png",
     ":/layout-presentationvideo-disabled.png"},
    {":/layout-audioonly-normal.png", ":/layout-audioonly-active.png",
     ":/layout-audioonly-disabled.png"},
};

// Live for the whole run (made once by loadLayoutIcons).
QIcon* layoutIcons[LAYOUT_ICON_COUNT];

QIcon layoutIcon(LAYOUT_ICON which)
{
    return layoutIcons[which] ? *layoutIcons[which] : QIcon();
}

bool endpointIsVideoSystem(const Models::SipEndpoint* endpoint)
{
    return endpoint && (endpoint->numScreens() == 1 || endpoint->numScreens() == 2);
}

} // namespace

void loadLayoutIcons()
{
    for (int i = 0; i < LAYOUT_ICON_COUNT; ++i) {
        if (layoutIcons[i])
            continue;
        QIcon* icon = new QIcon(layoutIconFiles[i][0]);
        icon->addFile(layoutIconFiles[i][1], QSize(), QIcon::Normal, QIcon::On);
        icon->addFile(layoutIconFiles[i][2], QSize(), QIcon::Disabled, QIcon::Off);
        layoutIcons[i] = icon;
    }
}

// The call view's pickers.

void CallView::loadIcons()
{
    loadLayoutIcons();
}

CallLayoutPicker* CallView::createLayoutPicker(bool inMenu, QWidget* parent)
{
    CallLayoutPicker* picker = new CallLayoutPicker(this, inMenu, parent);
    connect(picker, &CallLayoutPicker::streamPicked, this, &CallView::videoStreamChosenByUser);
    connect(this, &CallView::layoutChanged, picker, &CallLayoutPicker::streamSet);
    picker->streamSet(m_mainStream.stream, m_mainStream.layout);
    return picker;
}

// Layout buttons.

VideoStreamButton::VideoStreamButton(CallLayoutPicker* picker, ZvMessages::Layout layout)
    : QToolButton(picker), m_layout(layout)
{
    setIconSize(QSize(64, 44));
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setCheckable(true);
    connect(this, &QToolButton::clicked, this, &VideoStreamButton::selfClicked);
    updateIcon();
}

void VideoStreamButton::selfClicked()
{
    Q_EMIT streamChosen(m_layout);
}

void VideoStreamButton::updateIcon()
{
    QString text;
    LAYOUT_ICON icon;
    switch (m_layout) {
    case ZvMessages::LAYOUT_ALL_EQUAL:
        if (endpointIsVideoSystem(Models::getActiveEndpoint(nullptr))) {
            text = tr("lan_layout_automatic");
            icon = LAYOUT_ICON_AUTOMATIC;
        } else {
            text = tr("lan_layout_all_equal");
            icon = LAYOUT_ICON_ALL_EQUAL;
        }
        break;
    case ZvMessages::LAYOUT_SPEAKER_ONLY:
        text = tr("lan_layout_speaker");
        icon = LAYOUT_ICON_SPEAKER_ONLY;
        break;
    case ZvMessages::LAYOUT_OVERLAID:
        text = tr("lan_layout_telepresence");
        icon = LAYOUT_ICON_SPEAKER_LARGE;
        break;
    case ZvMessages::LAYOUT_PRESENTATION:
        text = tr("lan_layout_presentation");
        icon = LAYOUT_ICON_PRESENTATION;
        break;
    case ZvMessages::LAYOUT_COMBINED:
        text = tr("lan_layout_presentation_video");
        icon = LAYOUT_ICON_PRESENTATION_VIDEO;
        break;
    default:
        text = tr("lan_layout_audio");
        icon = LAYOUT_ICON_AUDIO_ONLY;
        break;
    }
    setText(text);
    setIcon(layoutIcon(icon));
}

// Layout picker.

CallLayoutPicker::CallLayoutPicker(CallView* view, bool inMenu, QWidget* parent)
    : QWidget(parent), m_callView(view), m_endpoint(nullptr), m_inMenu(inMenu), m_hint(nullptr),
      m_separateStreams(false)
{
    setFixedWidth(270);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QGridLayout* grid = new QGridLayout();
    grid->setContentsMargins(0, 19, 0, 0);
    grid->setVerticalSpacing(35);
    layout->addLayout(grid);
    struct Cell
    {
        ZvMessages::Layout layout;
        int row;
        int column;
    };
    const Cell cells[] = {
        {ZvMessages::LAYOUT_ALL_EQUAL, 0, 0},    {ZvMessages::LAYOUT_OVERLAID, 0, 1},
        {ZvMessages::LAYOUT_SPEAKER_ONLY, 1, 0}, {ZvMessages::LAYOUT_NONE, 1, 1},
        {ZvMessages::LAYOUT_PRESENTATION, 2, 0}, {ZvMessages::LAYOUT_COMBINED, 2, 1},
    };
    for (const Cell& cell : cells) {
        VideoStreamButton* button = new VideoStreamButton(this, cell.layout);
        m_buttons.append(button);
        grid->addWidget(button, cell.row, cell.column);
        connect(button, &VideoStreamButton::streamChosen, this, &CallLayoutPicker::streamPicked);
        if (inMenu)
            connect(button, &VideoStreamButton::streamChosen, this, &CallLayoutPicker::closeWidget);
    }
    layout->addStretch(1);
    if (!inMenu) {
        m_hint = richTextLabel(this);
        layout->addWidget(m_hint, 0, Qt::AlignHCenter | Qt::AlignVCenter);
        layout->addSpacing(64);
    }
    m_endpoint = Models::getActiveEndpoint(nullptr);
    if (m_endpoint)
        connect(m_endpoint, &Models::SipEndpoint::signalConnectionStatusChanged, this,
                &CallLayoutPicker::updateLayouts);
    updateLayouts();
    if (view) {
        if (Models::Call* call = view->call()) {
            connect(call, &Models::Call::signalMediaStreamsChanged, this,
                    &CallLayoutPicker::updateLayouts);
            connect(call, &Models::Call::signalStateChanged, this,
                    &CallLayoutPicker::updateLayouts);
        }
        connect(view, &CallView::localParticipationChanged, this, &CallLayoutPicker::updateLayouts);
        connect(view, &QObject::destroyed, this, &CallLayoutPicker::callViewDestroyed);
        if (!inMenu)
            connect(view, &CallView::presentationWindowActive, this,
                    &CallLayoutPicker::separateStreams);
    }
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &CallLayoutPicker::endpointChanged);
}

QSize CallLayoutPicker::sizeHint() const
{
    return QWidget::sizeHint().expandedTo(QSize(270, 328));
}

void CallLayoutPicker::mousePressEvent(QMouseEvent*) {}

void CallLayoutPicker::mouseReleaseEvent(QMouseEvent*) {}

void CallLayoutPicker::stream(ClientCore::Models::MediaStream* stream)
{
    const bool presentationOnly =
        m_callView && m_callView->isInConference() == Models::PARTICIPATION_MODE_JOIN;
    for (VideoStreamButton* button : m_buttons) {
        if (!streamOffers(stream, button->layout()))
            continue;
        if (presentationOnly && button->layout() != ZvMessages::LAYOUT_PRESENTATION)
            continue;
        button->setEnabled(true);
    }
}

void CallLayoutPicker::updateLayouts()
{
    for (VideoStreamButton* button : m_buttons) {
        button->setEnabled(false);
        button->updateIcon();
    }
    if (!m_callView || !m_callView->call())
        return;
    Models::Call* call = m_callView->call();
    Models::SipEndpoint* endpoint = Models::getActiveEndpoint(nullptr);
    if (call->getCallState() == ClientCore::Models::Call::CALL_STATE_IN_CALL) {
        if (m_callView->isInConference() != Models::PARTICIPATION_MODE_JOIN &&
            !Models::currentPresentingStream())
            m_buttons[3]->setEnabled(!endpoint || !endpoint->isConnected());
        call->enumerateMediaStreams(this);
    }
    bool keepPresentation;
    if (endpoint && endpoint->isConnected()) {
        const ClientCore::Models::SIP_ENDPOINT_TYPE type = endpoint->numScreens();
        if (type == 2)
            keepPresentation = false;
        else if (type != 0)
            keepPresentation = true;
        else
            keepPresentation = !m_inMenu;
        char name[256] = {0};
        endpoint->getDisplayName(name, sizeof(name));
        if (m_hint)
            updateLabel(true, type, labelTextFromCore(name, sizeof(name)));
    } else {
        keepPresentation = m_inMenu ? false : !m_separateStreams;
        if (m_hint)
            updateLabel(false, 0, QString());
    }
    if (!keepPresentation) {
        m_buttons[4]->setEnabled(false);
        m_buttons[5]->setEnabled(false);
    }
}

void CallLayoutPicker::updateLabel(bool onEndpoint, ClientCore::Models::SIP_ENDPOINT_TYPE type,
                                   const QString& name)
{
    if (onEndpoint && (type == 1 || type == 2)) {
        m_hint->setText(tr("lan_in_call_layouts_video_endpoint_hint").arg(name));
        m_hint->setWordWrap(true);
        m_hint->setAlignment(Qt::AlignCenter);
    } else {
        m_hint->setText(
            tr("lan_in_call_layouts_this_device_hint").arg(labelText(getDeviceString())));
    }
}

void CallLayoutPicker::streamSet(Models::MediaStream* stream, ZvMessages::Layout layout)
{
    printf("Stream set stream %p layout %u\n", static_cast<void*>(stream), unsigned(layout));
    fflush(stdout);
    const bool presentationOnly =
        m_callView && m_callView->isInConference() == Models::PARTICIPATION_MODE_JOIN;
    for (VideoStreamButton* button : m_buttons)
        button->setChecked(presentationOnly ? button->matches(ZvMessages::LAYOUT_PRESENTATION)
                                            : button->matches(layout));
}

void CallLayoutPicker::endpointChanged(Models::SipEndpoint* endpoint)
{
    if (m_endpoint) {
        disconnect(m_endpoint, nullptr, this, nullptr);
        Q_EMIT streamPicked(ZvMessages::LAYOUT_COMBINED);
    }
    m_endpoint = endpoint;
    if (m_endpoint) {
        connect(m_endpoint, &Models::SipEndpoint::signalConnectionStatusChanged, this,
                &CallLayoutPicker::updateLayouts);
        Q_EMIT streamPicked(ZvMessages::LAYOUT_ALL_EQUAL);
    }
    updateLayouts();
}

void CallLayoutPicker::separateStreams(bool on)
{
    m_separateStreams = on;
    updateLayouts();
}

void CallLayoutPicker::callViewDestroyed()
{
    m_callView = nullptr;
    deleteLater();
}

} // namespace Ui
} // namespace PcClient
