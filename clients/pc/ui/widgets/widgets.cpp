#include "clients/pc/ui/widgets/widgets.h"

#include "clients/pc/ui/startup/brand_style.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace PcClient {
namespace Ui {

namespace {

// A row's pictures are drawn at 32 x 32, check marks at 14 x 14.
const QSize rowIconSize(32, 32);
const QSize checkMarkSize(14, 14);

QIcon iconWithActiveMode(const QString& normal, const QString& active)
{
    QIcon icon(normal);
    icon.addFile(active, QSize(), QIcon::Active);
    return icon;
}

// The text a label shows, by the label's own choice of format.
QString shownText(const QLabel* label)
{
    const QString text = label->text();
    const Qt::TextFormat format = label->textFormat();
    const bool rich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

} // namespace

void showAsRichText(QLabel* label)
{
    label->setTextFormat(Qt::RichText);
    // A rich-text label's link handling would take the mouse release from the row.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
}

QLabel* richTextLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(parent);
    showAsRichText(label);
    label->setText(text);
    return label;
}

// ElidingLabel.

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    showAsRichText(this);
}

void ElidingLabel::setName(const QString& name)
{
    m_name = name;
    // Assistive technology reads the whole name, however much of it shows.
    setAccessibleName(name);
    updateGeometry();
    showFitting();
}

QSize ElidingLabel::sizeHint() const
{
    // The whole name's width, rounded up: the eliding below measures it to the fraction.
    const QMargins margins = contentsMargins();
    const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_name)));
    return QSize(width + margins.left() + margins.right() + 2 * margin() + 2,
                 QLabel::sizeHint().height());
}

QSize ElidingLabel::minimumSizeHint() const
{
    // Room for a few characters and the ellipsis.
    const QSize whole = sizeHint();
    return QSize(
        std::min(whole.width(), fontMetrics().horizontalAdvance(QStringLiteral("MMM\u2026"))),
        whole.height());
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showFitting();
}

void ElidingLabel::showFitting()
{
    const QString shown =
        fontMetrics().elidedText(m_name, Qt::ElideRight, std::max(0, contentsRect().width()));
    setText(labelText(shown));
    setToolTip(shown == m_name ? QString() : richToolTip(labelText(m_name)));
}

// SolidBackgroundWidget.

SolidBackgroundWidget::SolidBackgroundWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
}

void SolidBackgroundWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

std::function<void(QWidget*, const QString&, const QString&)> showMessage =
    [](QWidget* parent, const QString& title, const QString& text) {
        OrvikDialogBox box(title, text, OrvikDialogBox::tr("lan_button_close"), QString(),
                           OrvikDialogBox::ACCEPT_BUTTON_COLOUR_GREEN, parent);
        box.exec();
    };

// OrvikDialogBox.

OrvikDialogBox::OrvikDialogBox(const QString& title, const QString& text, const QString& rejectText,
                               const QString& acceptText, ACCEPT_BUTTON_COLOUR colour,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(title);
    setFixedSize(404, 168);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);

    // Callers fill in addresses and names as they are: never read as markup.
    auto* body = new QLabel(text, this);
    body->setTextFormat(Qt::PlainText);
    body->setObjectName("bodyTextLabel");
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    layout->addWidget(body);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->setAlignment(buttons, Qt::AlignHCenter);

    if (!rejectText.isEmpty()) {
        auto* reject = new QPushButton(rejectText, this);
        reject->setObjectName("greyButton");
        reject->setFixedSize(172, 32);
        connect(reject, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(reject);
    }
    if (!acceptText.isEmpty()) {
        auto* accept = new QPushButton(acceptText, this);
        if (colour == ACCEPT_BUTTON_COLOUR_RED)
            accept->setObjectName("redButton");
        else if (colour == ACCEPT_BUTTON_COLOUR_GREEN)
            accept->setObjectName("greenButton");
        accept->setFixedSize(172, 32);
        connect(accept, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(accept);
    }
}

// SearchBox.

SearchBox::SearchBox(bool dark, const QString& placeholder, QWidget* parent)
    : SolidBackgroundWidget(parent)
{
    setObjectName(dark ? "darkSearchBox" : "notDarkSearchBox");
    setFixedHeight(28);
    auto* layout = new QHBoxLayout(this);
    // The field keeps the height of a line of its text: the box's rounded ends are at the sides.
    layout->setContentsMargins(8, 4, 8, 4);

    auto* icon = new QLabel(this);
    icon->setObjectName("searchIcon");
    icon->setPixmap(QIcon(":/search.png").pixmap(QSize(16, 16)));
    layout->addWidget(icon);

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setMaxLength(40);
    m_lineEdit->setPlaceholderText(placeholder);
    layout->addWidget(m_lineEdit);

    m_clearButton = new QPushButton(this);
    m_clearButton->setObjectName("clearButton");
    m_clearButton->setIcon(QIcon(":/clear.png"));
    m_clearButton->setIconSize(QSize(14, 14));
    // Only its icon shows what it does: a screen reader says it by name.
    m_clearButton->setAccessibleName(tr("lan_search_clear"));
    m_clearButton->hide();
    layout->addWidget(m_clearButton);

    connect(m_lineEdit, &QLineEdit::returnPressed, this, &SearchBox::returnPressed);
    connect(m_lineEdit, &QLineEdit::textChanged, this, &SearchBox::textChanged);
    connect(m_lineEdit, &QLineEdit::textChanged, this, &SearchBox::maybeShowClear);
    connect(m_clearButton, &QPushButton::clicked, this, &SearchBox::clearPressed);
}

QString SearchBox::text() const
{
    return m_lineEdit->text();
}

void SearchBox::setNoLengthLimit()
{
    m_lineEdit->setMaxLength(32767);
}

void SearchBox::clear()
{
    m_lineEdit->clear();
}

void SearchBox::clearPressed()
{
    m_lineEdit->clear();
    m_lineEdit->setFocus(Qt::OtherFocusReason);
}

void SearchBox::maybeShowClear(QString text)
{
    m_clearButton->setVisible(!text.isEmpty());
}

void SearchBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        QWidget::keyPressEvent(event); // ignored here, so it reaches the parent
}

void SearchBox::focusInEvent(QFocusEvent*)
{
    m_lineEdit->setFocus(Qt::OtherFocusReason);
}

// DeleteButton.

DeleteButton::DeleteButton(QString text, QWidget* parent) : QToolButton(parent)
{
    setObjectName("unpressed");
    QToolButton::setIcon(QIcon(":/delete.png"));
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void DeleteButton::mousePressEvent(QMouseEvent*)
{
    QToolButton::setIcon(QIcon(":/delete-down.png"));
    setObjectName("pressed");
    setStyleSheet("");
}

void DeleteButton::mouseReleaseEvent(QMouseEvent*)
{
    QToolButton::setIcon(QIcon(":/delete.png"));
    setObjectName("unpressed");
    setStyleSheet("");
    Q_EMIT clicked(true);
}

// TitleWidget.

TitleWidget::TitleWidget(QString text, bool withBackButton, QWidget* parent)
    : SolidBackgroundWidget(parent), m_backButton(nullptr)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    if (withBackButton) {
        m_backButton = new QPushButton(this);
        m_backButton->hide();
        m_backButton->setIcon(iconWithActiveMode(":/arrow-left.png", ":/arrow-left-down.png"));
        m_backButton->setIconSize(QSize(12, 20));
        m_backButton->setAccessibleName(tr("lan_toolbar_back"));
        layout->addWidget(m_backButton, 0, Qt::AlignLeft);
        connect(m_backButton, &QPushButton::clicked, this, &TitleWidget::backClicked);
    }
    m_titleLabel = richTextLabel(this, text);
    layout->addWidget(m_titleLabel, 1, Qt::AlignCenter);
}

void TitleWidget::updateText(QString text)
{
    m_titleLabel->setText(text);
}

void TitleWidget::showBackButton(bool show)
{
    if (m_backButton)
        m_backButton->setVisible(show);
}

// ScrollArea.

ScrollArea::ScrollArea(bool allowSideways, QWidget* parent) : QScrollArea(parent)
{
    if (!allowSideways) {
        installEventFilter(this);
        // Wheel and trackpad events over the content reach the scroll area through its
        // viewport, never through the scroll area's own event path.
        viewport()->installEventFilter(this);
    }
}

bool ScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        if (std::abs(delta.x()) > std::abs(delta.y()))
            return true;
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right)
            return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

ScrollAreaHintChildSize::ScrollAreaHintChildSize(bool allowSideways, QWidget* parent)
    : ScrollArea(allowSideways, parent)
{
}

QSize ScrollAreaHintChildSize::sizeHint() const
{
    if (widget())
        return widget()->sizeHint();
    return QScrollArea::sizeHint();
}

// ListDialogItem and its family.

ListDialogItem::ListDialogItem(const QString& text, QWidget* parent)
    : QPushButton(parent), m_iconLabel(nullptr), m_subtextLabel(nullptr)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 0, 12, 0);
    m_textLabel = richTextLabel(this, text);
    m_layout->addWidget(m_textLabel, 1, Qt::AlignLeft);
    m_layout->addStretch(1);
}

ListDialogItem::ListDialogItem(const QString& iconPath, const QString& text, const QString& subText,
                               QWidget* parent)
    : QPushButton(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 0, 12, 0);
    m_layout->setSpacing(8);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setPixmap(QIcon(iconPath).pixmap(rowIconSize));
    m_layout->addWidget(m_iconLabel, 0);

    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    texts->addStretch(1);
    m_textLabel = richTextLabel(this, text);
    texts->addWidget(m_textLabel, 1, Qt::AlignLeft);
    m_subtextLabel = richTextLabel(this, subText);
    m_subtextLabel->setObjectName("subtext");
    m_subtextLabel->setVisible(!subText.isEmpty());
    texts->addWidget(m_subtextLabel, 1, Qt::AlignLeft);
    texts->addStretch(1);
    m_layout->addLayout(texts);
    m_layout->addStretch(1);
    setCheckable(true);
}

void ListDialogItem::setIcon(const QString& path)
{
    setIcon(QIcon(path));
}

void ListDialogItem::setIcon(const QIcon& icon)
{
    if (m_iconLabel)
        m_iconLabel->setPixmap(icon.pixmap(rowIconSize));
}

void ListDialogItem::setIcon(const QPixmap& pixmap)
{
    if (m_iconLabel)
        m_iconLabel->setPixmap(pixmap);
}

void ListDialogItem::setText(const QString& text)
{
    m_textLabel->setText(text);
    m_textLabel->setVisible(!text.isEmpty());
    // The row is a button without text of its own: screen readers name it by what it shows.
    setAccessibleName(shownText(m_textLabel));
}

QString ListDialogItem::getText() const
{
    return m_textLabel->text();
}

void ListDialogItem::setSubtext(const QString& text)
{
    if (!m_subtextLabel)
        return;
    m_subtextLabel->setText(text);
    m_subtextLabel->setVisible(!text.isEmpty());
}

QSize ListDialogItem::sizeHint() const
{
    return m_layout->sizeHint();
}

CheckableListDialogItem::CheckableListDialogItem(const QString& text, QWidget* parent)
    : ListDialogItem(text, parent)
{
    addCheckLabel();
}

CheckableListDialogItem::CheckableListDialogItem(const QString& iconPath, const QString& text,
                                                 const QString& subText, QWidget* parent)
    : ListDialogItem(iconPath, text, subText, parent)
{
    addCheckLabel();
}

void CheckableListDialogItem::addCheckLabel()
{
    m_checkLabel = new QLabel(this);
    m_checkLabel->setFixedSize(checkMarkSize);
    m_layout->addWidget(m_checkLabel, 1, Qt::AlignRight);
}

void CheckableListDialogItem::setIsChecked()
{
    // Blue on the light lists; on the dark side panel's rows a lighter blue that shows there.
    const QPixmap mark = QIcon(":/check.png").pixmap(checkMarkSize);
    m_checkLabel->setPixmap(
        objectName() == "sidebarItem" ? QPixmap::fromImage(recolourPixmap(mark, 0x52b8e9)) : mark);
}

void CheckableListDialogItem::setIsUnchecked()
{
    m_checkLabel->setPixmap(QPixmap());
}

ListDialogItemWithButton::ListDialogItemWithButton(const QString& iconPath, const QString& text,
                                                   const QString& subText, QWidget* parent)
    : ListDialogItem(iconPath, text, subText, parent)
{
}

QPushButton* ListDialogItemWithButton::addButton(const QString& iconPath,
                                                 const QString& activeIconPath,
                                                 const QString& toolTip, const QSize& buttonSize,
                                                 const QSize& iconSize)
{
    auto* button = new QPushButton(this);
    m_layout->addWidget(button, 1, Qt::AlignRight);
    button->setIcon(iconWithActiveMode(iconPath, activeIconPath));
    button->setToolTip(toolTip);
    button->setFixedSize(buttonSize);
    button->setIconSize(iconSize);
    return button;
}

ListDialogItemWithTextMoved::ListDialogItemWithTextMoved(const QString& text, int indent,
                                                         QWidget* parent)
    : ListDialogItem(text, parent)
{
    setText(text);
    if (indent != 0) {
        m_layout->setContentsMargins(indent, 0, 12, 0);
    } else {
        // Between two stretches the text sits in the middle.
        m_layout->removeWidget(m_textLabel);
        m_layout->addWidget(m_textLabel, 0);
        m_layout->addStretch(1);
    }
}

void loadSpinnerFrames(QPixmap frames[9])
{
    const qreal ratio =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1;
    for (int i = 0; i < 9; ++i) {
        if (ratio == 2) {
            frames[i] = QPixmap(QString(":/preloader-black-000%1@2x.png").arg(i + 1));
            frames[i].setDevicePixelRatio(2);
        } else {
            frames[i] = QPixmap(QString(":/preloader-black-000%1.png").arg(i + 1));
        }
    }
}

} // namespace Ui
} // namespace PcClient
