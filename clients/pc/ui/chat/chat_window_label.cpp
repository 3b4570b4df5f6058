// The message bubble: its rich text and the picture its text names.
#include "clients/pc/ui/chat/chat_window.h"

#include "clients/pc/ui/startup/file_cache.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QImage>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cassert>

namespace PcClient {
namespace Ui {

namespace {

const int SIDEBAR_LIMIT = 185;
const int FULL_LIMIT = 800;

const char* const SIDEBAR_LINK_STYLE = "<style type=text/css>a:link {color:#34D6FF}</style>";
const char* const FULL_LINK_STYLE = "<style type=text/css>a:link {color:#00abe4}</style>";

} // namespace

MessageLabel::MessageLabel(const QString& text, bool local, ChatWindow* chat, QWidget* parent)
    : SolidBackgroundWidget(parent), m_chat(chat), m_sidebar(chat && chat->isSidebar())
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    if (m_sidebar) {
        setObjectName("sidebar");
    } else {
        setObjectName(local ? "local" : "others");
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(10);
    }
    displayText(text);
    // Pictures come only over https, through the cache (which caps their size).
    if (m_pictureUrl.isValid() && m_pictureUrl.scheme() == QLatin1String("https")) {
        m_downloadPending = true;
        // A cached file arrives before getFile returns.
        if (getFileCache()->getFile(m_pictureUrl.toString(), this))
            m_downloadPending = false;
    } else {
        m_pictureUrl = QUrl();
    }
    if (maximumWidth() > contentLimit())
        setMaximumWidth(contentLimit());
}

MessageLabel::~MessageLabel()
{
    if (m_downloadPending)
        getFileCache()->cancelRequest(this);
}

int MessageLabel::contentLimit() const
{
    return m_sidebar ? SIDEBAR_LIMIT : FULL_LIMIT;
}

int MessageLabel::frameWidth() const
{
    return m_sidebar ? 18 : 22;
}

void MessageLabel::widen(int width)
{
    if (width > m_widest) {
        m_widest = width;
        setMaximumWidth(width + frameWidth());
    }
}

void MessageLabel::displayText(const QString& text)
{
    assert(!m_textLabel && "!m_textLabel");
    if (m_textLabel)
        return;
    m_textLabel = new QLabel(this);
    layout()->addWidget(m_textLabel);
    m_textLabel->setTextFormat(Qt::RichText);
    m_textLabel->setWordWrap(true);
    m_textLabel->setOpenExternalLinks(true);
    m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                         Qt::LinksAccessibleByKeyboard);

    const QString picture = messageLabelPictureAddress(text);
    if (!picture.isEmpty() && !m_notAPicture)
        m_pictureUrl = QUrl(picture);

    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPixelSize(15);
    document.setDefaultFont(font);
    document.setPlainText(text);
    widen(qMin(int(document.idealWidth()), contentLimit()));

    m_textLabel->setText(QLatin1String(m_sidebar ? SIDEBAR_LINK_STYLE : FULL_LINK_STYLE) +
                         messageLabelMarkup(text));
}

void MessageLabel::fileLoaded(const QByteArray& data)
{
    const bool atBottom = m_chat && m_chat->isAtBottom();
    QImage image;
    if (!image.loadFromData(data) || image.width() == 0 || image.height() == 0) {
        m_notAPicture = true;
        m_downloadPending = false;
        return;
    }
    if (image.width() > contentLimit())
        image = image.scaledToWidth(contentLimit(), Qt::SmoothTransformation);
    m_pictureLabel = new QLabel(this);
    m_pictureLabel->setPixmap(QPixmap::fromImage(image));
    layout()->addWidget(m_pictureLabel);
    // The bubble makes room for the picture and its margins, also where the text alone was
    // already as wide (the construction's cap left no room for them).
    m_widest = qMax(m_widest, image.width());
    setMaximumWidth(m_widest + frameWidth());
    m_downloadPending = false;
    if (atBottom)
        m_chat->goToBottom();
}

void MessageLabel::fileFailed()
{
    m_pictureUrl = QUrl();
    m_downloadPending = false;
}

// Every bubble has a text label, so these only pass the events on; a picture-only bubble would
// act as the picture's link.
void MessageLabel::enterEvent(QEvent* event)
{
    SolidBackgroundWidget::enterEvent(event);
}

void MessageLabel::leaveEvent(QEvent* event)
{
    SolidBackgroundWidget::leaveEvent(event);
}

void MessageLabel::mouseReleaseEvent(QMouseEvent* event)
{
    SolidBackgroundWidget::mouseReleaseEvent(event);
}

} // namespace Ui
} // namespace PcClient
