#include "clients/pc/ui/call/video_display.h"

#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/settings/display_cpu_usage.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "clients/pc/ui/startup/ui_state.h"
#include "clients/pc/ui/widgets/widgets.h"
#include "common/session_description/zv_event_translator.h"
#include "common/text_utils/text_writer.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/videosurface/videosurface.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace PcClient {
namespace Ui {

namespace {

const int kTextWidth = 140;
const int kTextHeight = 40;
const int kLobbyTextWidth = 300;
const int kLobbyTextHeight = 100;

const unsigned kGrey = 0xbf595959;
const unsigned kTouchedTop = 0xff3f4a52;
const unsigned kTouchedBottom = 0xff414345;

QPixmap icon(const char* path)
{
    return QIcon(path).pixmap(32, 32, QIcon::Normal);
}

CallView* mainCallView()
{
    return getCallView();
}

// The self view's area from the configuration: 0 or absent gives 20000; kept in 10000..320000.
int configuredSelfViewArea()
{
    int area = 0;
    if (!zv_configfile_get_int_parameter("self_view_area", &area))
        area = 0;
    if (area == 0)
        return 20000;
    if (area < 10000)
        return 10000;
    if (area > 320000)
        return 320000;
    return area;
}

} // namespace

QImage VideoDisplayWindow::renderTextToImage(int width, int height, const QString& text)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QImage image(int(width * ratio), int(height * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // drawText takes plain text: names go in as they are.
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter | Qt::TextWordWrap, text);
    return image;
}

VideoDisplayWindow::VideoDisplayWindow(bool selfView, QWidget* parent)
    : ClientCore::QtUi::VideoDisplayWindow(parent, selfView ? "self" : "display", !selfView,
                                           selfView ? 0x4A5560 : 0x31373E),
      m_selfPreview(selfView)
{
    videoDisplays.insert(this, this);
    setDisplayCpuUsageHandler(&VideoDisplayWindow::setCpuUsage);
    m_cameraOffImage = renderTextToImage(kTextWidth, kTextHeight, tr("lan_self_view_camera_off"));
    m_cameraMutedImage =
        renderTextToImage(kTextWidth, kTextHeight, tr("lan_self_view_camera_muted"));

    const QPixmap hide = icon(":/selfview-hide.png");
    const QPixmap show = icon(":/selfview-show.png");
    setSelfVideoButton(0, 0, hide, kGrey, kGrey);
    setSelfVideoButton(0, 1, hide, kTouchedTop, kTouchedBottom);
    setSelfVideoButton(0, 2, hide, kTouchedTop, kTouchedBottom);
    setSelfVideoButton(0, 3, show, kGrey, kGrey);
    setSelfVideoButton(0, 4, show, kTouchedTop, kTouchedBottom);
    setSelfVideoButton(0, 5, show, kTouchedTop, kTouchedBottom);

    m_mutePixmap = icon(":/selfview-mute.png");
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    m_remotelyMutedPixmap = QPixmap(int(32 * ratio), int(45 * ratio));
    m_remotelyMutedPixmap.setDevicePixelRatio(ratio);
    m_remotelyMutedPixmap.fill(Qt::transparent);
    {
        QPainter painter(&m_remotelyMutedPixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(QRect(0, 8, 32, 32), m_mutePixmap);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 59, 48));
        painter.drawEllipse(QRect(16, 0, 16, 16));
        QFont font = painter.font();
        font.setPixelSize(10);
        font.setBold(false);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(16, 0, 16, 16), Qt::AlignCenter, "!");
    }
    setMuteIcon();
    setSelfVideoButton(2, 6, icon(":/selfview-mute-disabled.png"), kGrey, kGrey);

    if (m_selfPreview) {
        setSelfVideoStyle(1, 10, 40, 0, false);
        setSelfVideoEnabled(true);
        setSelfVideoButtonAutohideTime(0);
    } else {
        m_selfViewArea = configuredSelfViewArea();
        setSelfVideoStyle(0, 10, 40, m_selfViewArea, false);
    }
    refreshSelfView();
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalVideoMuteChanged, this,
            &VideoDisplayWindow::refreshSelfView);
}

VideoDisplayWindow::~VideoDisplayWindow()
{
    videoDisplays.remove(this);
    setRunning(false);
    if (m_stream)
        m_stream->release(this, __FILE__, __LINE__);
    m_stream = nullptr;
    if (m_selfViewActive)
        ClientCore::Media::decrementSelfViewCount();
}

void VideoDisplayWindow::setMuteIcon()
{
    bool remotelyMuted = false;
    if (!m_selfPreview) {
        CallView* view = mainCallView();
        if (view && view->call())
            remotelyMuted = view->call()->isVideoRemotelyBlocked(nullptr);
    }
    m_remotelyMuted = remotelyMuted;
    const QPixmap& pixmap = remotelyMuted ? m_remotelyMutedPixmap : m_mutePixmap;
    setSelfVideoButton(2, 0, pixmap, kGrey, kGrey);
    setSelfVideoButton(2, 1, pixmap, kTouchedTop, kTouchedBottom);
    setSelfVideoButton(2, 2, pixmap, kTouchedTop, kTouchedBottom);
    setSelfVideoButton(2, 3, pixmap, 0xff46cdf0, 0xff0e94b6);
    setSelfVideoButton(2, 4, pixmap, 0xff0f8cad, 0xff23a0bf);
    setSelfVideoButton(2, 5, pixmap, 0xff0f8cad, 0xff23a0bf);
}

QString VideoDisplayWindow::endpointName() const
{
    char name[256] = "";
    if (Models::SipEndpoint* endpoint = Models::getActiveEndpoint(nullptr))
        endpoint->getDisplayName(name, sizeof(name));
    return textFromCore(name);
}

void VideoDisplayWindow::setSelfOverlayText(const QString& text)
{
    m_overlayText[0] = text;
    refreshAccessibleText();
}

void VideoDisplayWindow::refreshAccessibleText()
{
    QStringList texts;
    for (int i = 1; i < 4; ++i)
        if (!m_overlayText[i].isEmpty())
            texts << m_overlayText[i];
    if (!m_overlayText[0].isEmpty())
        texts << m_overlayText[0];
    setAccessibleDescription(texts.join(QStringLiteral("; ")));
}

void VideoDisplayWindow::notePicture(bool self, bool pictured)
{
    // A source may give no picture for a moment between two: it counts as giving none only
    // after a while without any.
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    std::atomic<long long>& last = self ? m_selfPictureMs : m_streamPictureMs;
    if (pictured)
        last = now;
    else if (now - last.load() < kNoPictureMs)
        return;
    std::atomic<bool>& known = self ? m_selfPictured : m_streamPictured;
    if (known.exchange(pictured) == pictured)
        return;
    QMetaObject::invokeMethod(
        this, [this, self] { self ? refreshSelfView() : refreshLobby(); }, Qt::QueuedConnection);
}

void VideoDisplayWindow::refreshSelfView()
{
    CallView* view = mainCallView();
    const bool inCallVideo = view && view->isDoingVideo();
    printf("call view %p in call %u\n", static_cast<void*>(view), inCallVideo ? 1u : 0u);
    setMuteIcon();
    switch (Models::videoMuted()) {
    case ClientCore::Models::MUTE_STATE_MUTED:
        m_txEnabled = true;
        setSelfVideoTxButtonEnabled(true);
        setSelfVideoTxState(false);
        m_dimmed = true;
        setSelfVideoDimState(true);
        setSelfVideoOverlay(inCallVideo ? m_cameraMutedImage : m_cameraOffImage);
        setSelfOverlayText(inCallVideo ? tr("lan_self_view_camera_muted")
                                       : tr("lan_self_view_camera_off"));
        break;
    case ClientCore::Models::MUTE_STATE_UNMUTED: {
        m_txEnabled = true;
        setSelfVideoTxButtonEnabled(true);
        setSelfVideoTxState(true);
        // A self view without pictures (no camera, or one that gives none) says so rather
        // than showing an empty dark corner. It is dimmed too: the composition paints the
        // self view's note only over a dimmed picture.
        const bool noPictures = m_selfViewActive && !m_selfPictured;
        m_dimmed = noPictures;
        setSelfVideoDimState(noPictures);
        if (noPictures) {
            setSelfVideoOverlay(m_cameraOffImage);
            setSelfOverlayText(tr("lan_self_view_camera_off"));
        } else {
            clearSelfVideoOverlay();
            setSelfOverlayText(QString());
        }
        break;
    }
    case ClientCore::Models::MUTE_STATE_DISABLED_FOR_ENDPOINT: {
        m_txEnabled = false;
        setSelfVideoTxButtonEnabled(false);
        setSelfVideoTxState(false);
        m_dimmed = true;
        setSelfVideoDimState(true);
        const QString text = tr("lan_self_view_connected_to_endpoint").arg(endpointName());
        setSelfVideoOverlay(renderTextToImage(kTextWidth, kTextHeight, text));
        setSelfOverlayText(text);
        break;
    }
    default:
        break;
    }
}

void VideoDisplayWindow::connectView(CallView* view, bool withBlocking)
{
    m_callView = view;
    if (!view)
        return;
    // By name: the call view's display signals and slots belong to its own file.
    connect(view, SIGNAL(highlightPane(uint32_t)), this, SLOT(setHighlightedUID(uint32_t)));
    connect(view, SIGNAL(clearHighlightPane()), this, SLOT(clearHighlightedUID()));
    connect(this, SIGNAL(paneMouseOver(uint32_t, bool)), view,
            SLOT(displayPaneMouseOver(uint32_t, bool)));
    connect(this, SIGNAL(paneMouseOut(uint32_t, bool)), view,
            SLOT(displayPaneMouseOut(uint32_t, bool)));
    connect(this,
            SIGNAL(paneClicked(QMouseEvent*, Models::MediaStream*,
                               const client_side_compose_lookup_result*)),
            view,
            SLOT(displayPaneClicked(QMouseEvent*, Models::MediaStream*,
                                    const client_side_compose_lookup_result*)));
    connect(this, SIGNAL(displayHidden()), view, SIGNAL(displayHidden()));
    connect(view, &CallView::localParticipationChanged, this, &VideoDisplayWindow::refreshSelfView);
    if (withBlocking)
        connect(view, &CallView::videoBlockStatusChanged, this,
                &VideoDisplayWindow::refreshSelfView);
    if (Models::Call* call = view->call()) {
        connect(call, &Models::Call::signalInfoChanged, this, &VideoDisplayWindow::refreshLobby);
        if (auto* list = static_cast<Models::ParticipantList*>(call->getParticipantList())) {
            connect(list, &Models::ParticipantList::signalParticipantAdded, this,
                    &VideoDisplayWindow::refreshLobby);
            connect(list, &Models::ParticipantList::signalParticipantRemoved, this,
                    &VideoDisplayWindow::refreshLobby);
            connect(list, &Models::ParticipantList::signalParticipantJoined, this,
                    &VideoDisplayWindow::refreshLobby);
            connect(list, &Models::ParticipantList::signalParticipantLeft, this,
                    &VideoDisplayWindow::refreshLobby);
        }
    }
}

void VideoDisplayWindow::showStream(Models::MediaStream* stream, CallView* view)
{
    if (stream == m_stream && view == m_callView)
        return;
    clear();
    refreshSelfView();
    m_stream = stream;
    if (m_stream) {
        m_stream->setBitmapifierFormat(m_videoFormat ? ClientCore::Media::BITMAPIFIER_FORMAT_YUV420
                                                     : ClientCore::Media::BITMAPIFIER_FORMAT_RGB32);
        m_stream->reference(this, __FILE__, __LINE__);
    }
    connectView(view, true);
    m_resizeReporting = true;
    setMainVideoEnabled(true);
    m_streamPictured = false;
    m_streamPtsSeen = false;
    refreshLobby();
}

void VideoDisplayWindow::showLobby(CallView* view)
{
    clear();
    refreshSelfView();
    connectView(view, false);
    refreshLobby();
    setMainVideoEnabled(false);
}

void VideoDisplayWindow::showNothing()
{
    clear();
    refreshSelfView();
    setMainVideoEnabled(false);
}

void VideoDisplayWindow::clear()
{
    m_resizeReporting = false;
    if (m_stream)
        m_stream->release(this, __FILE__, __LINE__);
    m_stream = nullptr;
    for (int i = 0; i < 4; ++i)
        clearOverlay(i);
    for (int i = 1; i < 4; ++i)
        m_overlayText[i].clear();
    refreshAccessibleText();
    if (m_callView) {
        disconnect(m_callView, nullptr, this, nullptr);
        disconnect(this, nullptr, m_callView, nullptr);
        if (Models::Call* call = m_callView->call()) {
            disconnect(call, nullptr, this, nullptr);
            if (QObject* list = static_cast<Models::ParticipantList*>(call->getParticipantList()))
                disconnect(list, nullptr, this, nullptr);
        }
    }
    m_callView = nullptr;
}

void VideoDisplayWindow::setTextOverlay(int index, int width, int height, const QString& text)
{
    setOverlay(index, renderTextToImage(width, height, text));
    m_overlayText[index] = text;
    refreshAccessibleText();
}

void VideoDisplayWindow::setPictureOverlay(int index, const QImage& image)
{
    setOverlay(index, image);
    m_overlayText[index].clear();
    refreshAccessibleText();
}

void VideoDisplayWindow::clearLobbyOverlay(int index)
{
    clearOverlay(index);
    m_overlayText[index].clear();
    refreshAccessibleText();
}

void VideoDisplayWindow::refreshLobby()
{
    if (!m_callView)
        return;
    // A stream shows the call once it gives pictures; until then (the others send no video)
    // the display says who is there, as the lobby does.
    // A stream that stopped giving pictures leaves no frozen last picture behind the texts.
    if (m_stream)
        setMainVideoEnabled(m_streamPictured);
    if (m_stream && m_streamPictured) {
        for (int i = 1; i < 4; ++i)
            clearLobbyOverlay(i);
        return;
    }
    Models::Call* call = m_callView->call();
    if (!call)
        return;
    if (m_callView->isInConference() == Models::PARTICIPATION_MODE_JOIN) {
        setPictureOverlay(
            1, icon(":/info-screens-computer-presentation.png").toImage().scaled(48, 32));
        setTextOverlay(2, kLobbyTextWidth, kLobbyTextHeight,
                       tr("lan_starting_call_view_screen_share"));
        setTextOverlay(3, kLobbyTextWidth, kLobbyTextHeight,
                       tr("lan_starting_call_no_current_shareshare"));
        return;
    }
    if (Models::getActiveEndpoint(nullptr)) {
        setPictureOverlay(1, icon(":/info-screens-video-system.png").toImage().scaled(48, 32));
        setTextOverlay(2, kLobbyTextWidth, kLobbyTextHeight,
                       tr("lan_self_view_connected_to_endpoint").arg(endpointName()));
        clearLobbyOverlay(3);
        return;
    }
    if (auto* contact = static_cast<Models::Contact*>(call->getContact())) {
        setPictureOverlay(1, contact->getUserPicture(QSize(200, 200)).toImage());
        setTextOverlay(2, kLobbyTextWidth, kLobbyTextHeight,
                       QString::fromStdString(contact->getDisplayName()));
        return;
    }
    clearLobbyOverlay(1);
    unsigned participants = 0;
    if (ClientCore::Models::ParticipantList* list = call->getParticipantList())
        participants = list->enumerateParticipants(nullptr);
    if (participants < 2) {
        setTextOverlay(2, kLobbyTextWidth, kLobbyTextHeight,
                       call->isMeetRoomCall()
                           ? tr("lan_starting_call_no_other_participants_meetroom")
                           : tr("lan_starting_call_no_other_participants_call"));
    } else {
        char name[256] = "";
        call->getDisplayName(name, sizeof(name));
        setTextOverlay(2, kLobbyTextWidth, kLobbyTextHeight, textFromCore(name));
    }
    clearLobbyOverlay(3);
}

void VideoDisplayWindow::setQuality(int quality)
{
    m_videoQuality = quality;
    setVideoQuality(quality);
}

void VideoDisplayWindow::setCpuUsage(ClientCore::Media::CPU_USAGE usage)
{
    if (usage != ClientCore::Media::CPU_USAGE_LOW &&
        usage != ClientCore::Media::CPU_USAGE_BALANCED &&
        usage != ClientCore::Media::CPU_USAGE_HIGH)
        return;
    for (QWidget* widget : videoDisplays)
        static_cast<VideoDisplayWindow*>(widget)->setQuality(int(usage));
}

void VideoDisplayWindow::setDisplayDebug(bool on)
{
    ClientCore::QtUi::VideoDisplayWindow::setDefaultDebugLevel(on + 1);
    for (QWidget* widget : videoDisplays)
        static_cast<VideoDisplayWindow*>(widget)->setDebugLevel(on + 1);
}

void VideoDisplayWindow::writeDebug(TextWriter* writer)
{
    writer->printf("Video display %p\n", static_cast<void*>(this));
    if (m_callView)
        writer->printf("  Call: %p\n", static_cast<void*>(m_callView->call()));
    writer->printf("  Video stream %p\n", static_cast<void*>(m_stream));
    ClientCore::QtUi::VideoDisplayWindow::writeDebug(writer);
}

void VideoDisplayWindow::setRunning(bool on)
{
    if (on == m_isRunning)
        return;
    m_isRunning = on;
    ClientCore::QtUi::VideoDisplayWindow::setRunning(on);
}

void VideoDisplayWindow::showEvent(QShowEvent* event)
{
    printf("Video display shown\n");
    setRunning(true);
    ClientCore::QtUi::VideoDisplayWindow::showEvent(event);
}

void VideoDisplayWindow::hideEvent(QHideEvent* event)
{
    printf("Video display hidden\n");
    setRunning(false);
    ClientCore::QtUi::VideoDisplayWindow::hideEvent(event);
    Q_EMIT displayHidden();
}

void VideoDisplayWindow::enterEvent(QEvent* event)
{
    if (m_hovering)
        Q_EMIT paneMouseOver(m_hoveredUid, m_hoveredContent);
    ClientCore::QtUi::VideoDisplayWindow::enterEvent(event);
}

void VideoDisplayWindow::leaveEvent(QEvent* event)
{
    if (m_hovering)
        Q_EMIT paneMouseOut(m_hoveredUid, m_hoveredContent);
    ClientCore::QtUi::VideoDisplayWindow::leaveEvent(event);
}

void VideoDisplayWindow::setVideoFormat(bool yuv)
{
    m_videoFormat = yuv;
    const ClientCore::Media::BITMAPIFIER_FORMAT format =
        yuv ? ClientCore::Media::BITMAPIFIER_FORMAT_YUV420
            : ClientCore::Media::BITMAPIFIER_FORMAT_RGB32;
    if (m_selfViewActive)
        ClientCore::Media::setSelfViewBitmapifierFormat(format);
    if (m_stream)
        m_stream->setBitmapifierFormat(format);
    else
        ClientCore::Media::setSelfViewBitmapifierFormat(format);
}

videosurface* VideoDisplayWindow::getRxVideoSurface(unsigned long long timestamp, int width,
                                                    int height)
{
    if (!m_stream)
        return nullptr;
    // The media side's received picture is a video surface.
    videosurface* surface = m_stream->getRxVideoSurface(timestamp, width, height);
    // The media side hands the last picture again and again once the sender stops (a camera
    // turned off): only a new one counts as a picture.
    bool fresh = false;
    if (surface) {
        const unsigned long long pts = surface->metadata.sample_time;
        const bool first = !m_streamPtsSeen.exchange(true);
        fresh = m_streamPts.exchange(pts) != pts || first;
    }
    notePicture(false, fresh);
    return surface;
}

videosurface* VideoDisplayWindow::getSelfVideoSurface(unsigned long long timestamp, int width,
                                                      int height)
{
    videosurface* surface = ClientCore::Media::getSelfViewVideoSurface(timestamp, width, height);
    notePicture(true, surface != nullptr);
    return surface;
}

void VideoDisplayWindow::sendBackchannelMessage(unsigned char const* data, int length)
{
    if (m_stream)
        m_stream->sendBackchannelMessage(data, length);
}

void VideoDisplayWindow::resizeEvent(unsigned int width, unsigned int height)
{
    if (!m_stream)
        return;
    m_stream->resize(width, height);
    if (m_callView && m_callView->call())
        m_callView->call()->reconfigureStreams();
}

void VideoDisplayWindow::feedbackSelfVideoTxButtonClicked()
{
    const ClientCore::Models::MUTE_STATE state = Models::videoMuted();
    const bool sending = state == ClientCore::Models::MUTE_STATE_UNMUTED;
    Models::muteVideo(sending);
    Q_EMIT cameraStatusChanged(sending);
    fprintf(stderr, "\n\nSelf video clicked");
}

void VideoDisplayWindow::feedbackSelfVideoIsActive(bool active)
{
    if (active == m_selfViewActive)
        return;
    m_selfViewActive = active;
    // The self view's texts follow from here, not at once: the feedback comes with the
    // composition's layout locked. A shown self view that never gets a picture (no camera)
    // gives no change of pictures to refresh on, so it is looked at again once it had time
    // to give one; a hidden one starts over.
    if (active) {
        ClientCore::Media::setSelfViewBitmapifierFormat(
            m_videoFormat ? ClientCore::Media::BITMAPIFIER_FORMAT_YUV420
                          : ClientCore::Media::BITMAPIFIER_FORMAT_RGB32);
        ClientCore::Media::incrementSelfViewCount();
        QTimer::singleShot(int(kNoPictureMs), this, [this] {
            if (m_selfViewActive)
                refreshSelfView();
        });
    } else {
        ClientCore::Media::decrementSelfViewCount();
        m_selfPictured = false;
        QMetaObject::invokeMethod(this, &VideoDisplayWindow::refreshSelfView, Qt::QueuedConnection);
    }
}

void VideoDisplayWindow::feedbackUselessDisplay(bool useless)
{
    printf("display is %s\n", useless ? "useless" : "not useless");
    Q_EMIT displayBroken(useless);
}

void VideoDisplayWindow::mouseEvent(QMouseEvent* event, unsigned int code, unsigned short x,
                                    unsigned short y)
{
    const bool leftRelease =
        event && event->type() == QEvent::MouseButtonRelease && event->button() == Qt::LeftButton;
    if (m_stream) {
        client_side_compose_lookup_result result = {};
        lookup(x, y, &result);
        if (code == 0) {
            // A pointer move: follow the hovered pane.
            const bool onPane = result.kind == 1 && result.has_uid;
            if (m_hovering && (!onPane || result.uid != m_hoveredUid)) {
                Q_EMIT paneMouseOut(m_hoveredUid, m_hoveredContent);
                m_hovering = false;
            }
            if (onPane && !m_hovering) {
                m_hovering = true;
                m_hoveredUid = result.uid;
                m_hoveredContent = (result.pane_flags & 0x10) != 0;
                Q_EMIT paneMouseOver(m_hoveredUid, m_hoveredContent);
            }
        }
        if (result.kind == 1 && (result.has_uid || (result.pane_flags & 0x10)) && leftRelease)
            Q_EMIT paneClicked(event, m_stream, &result);
        if (m_control) {
            ZvEvent zv;
            ZvMouseEvent* mouse = zv_event_translator_construct_mouse_event(&zv);
            mouse->flags = code;
            mouse->x = x;
            mouse->y = y;
            m_stream->sendEvent(&zv);
        }
        return;
    }
    if (!event)
        return;
    if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton) {
        m_dragX = event->globalX();
        m_dragY = event->globalY();
        m_dragging = false;
    } else if (event->type() == QEvent::MouseMove && event->buttons() == Qt::LeftButton) {
        m_dragging = true;
        Q_EMIT dragged(event->globalX() - m_dragX, event->globalY() - m_dragY);
        m_dragX = event->globalX();
        m_dragY = event->globalY();
    } else if (leftRelease && !m_dragging) {
        Q_EMIT clicked();
    }
}

void VideoDisplayWindow::keyEvent(unsigned int flags, unsigned int key, unsigned char third)
{
    if (!m_control || !m_stream)
        return;
    ZvEvent zv;
    ZvKeyboardEvent* keyboard = zv_event_translator_construct_keyboard_event(&zv);
    keyboard->value1 = flags;
    keyboard->value2 = key;
    keyboard->value3 = third;
    m_stream->sendEvent(&zv);
}

void VideoDisplayWindow::synchronizeEvent(unsigned int value)
{
    if (!m_control || !m_stream)
        return;
    ZvEvent zv;
    zv_event_translator_construct_synchronize_event(&zv)->value = value;
    m_stream->sendEvent(&zv);
}

} // namespace Ui
} // namespace PcClient
