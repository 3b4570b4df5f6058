#include "look_check.h"

#include "painted_text.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace uitest {

namespace {

const double TEXT_RATIO = 4.5;
const double LARGE_TEXT_RATIO = 3.0;
const double GRAPHIC_RATIO = 3.0;

std::mutex g_messagesLock;
std::vector<std::string> g_messages;
QtMessageHandler g_previousHandler = nullptr;

void catchMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        std::lock_guard<std::mutex> lock(g_messagesLock);
        g_messages.push_back(text.toStdString());
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// Warnings of the style or the style sheet's parser: something drawn wrong or not at all.
bool aboutStyle(const std::string& message)
{
    const QString text = QString::fromStdString(message);
    return text.contains("style", Qt::CaseInsensitive) || text.contains("Could not parse") ||
           text.contains("Unknown property");
}

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb colour)
{
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

std::string hex(QRgb colour)
{
    char text[8];
    std::snprintf(text, sizeof(text), "#%06X", unsigned(colour & 0xffffff));
    return text;
}

std::string ratioText(double ratio)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%.2f:1", ratio);
    return text;
}

// Text large enough for the lower ratio: 18 pt, or 14 pt bold (24 and 18.7 pixels).
bool largeText(const QWidget* widget)
{
    const QFontInfo info(widget->font());
    return info.pixelSize() >= 24 || (info.bold() && info.pixelSize() >= 19);
}

QString shownText(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (auto* edit = qobject_cast<const QTextEdit*>(widget))
        if (!edit->isReadOnly())
            return edit->toPlainText().isEmpty() ? edit->placeholderText() : edit->toPlainText();
    return QString();
}

// Text as painted: mnemonic marks gone.
QString plain(QString text)
{
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// An icon: a button's, or a label's picture of icon size. Larger pictures (avatars, logos,
// illustrations beside their names) carry no meaning of their own.
bool hasIcon(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        const QPixmap picture = label->pixmap(Qt::ReturnByValue);
        return !picture.isNull() && picture.width() / picture.devicePixelRatio() <= 24 &&
               picture.height() / picture.devicePixelRatio() <= 24;
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return !button->icon().isNull();
    return false;
}

bool anyTextInside(const QWidget* widget)
{
    if (!shownText(widget).trimmed().isEmpty())
        return true;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisibleTo(widget) && !label->text().trimmed().isEmpty())
            return true;
    return false;
}

QStyleOptionButton buttonOption(const QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (auto* push = qobject_cast<const QPushButton*>(button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->menu())
            option.features |= QStyleOptionButton::HasMenu;
    }
    if (button->isChecked())
        option.state |= QStyle::State_On;
    return option;
}

// The part of the widget that holds its text or picture, in its own coordinates.
QRect contentArea(const QWidget* widget)
{
    QStyle* style = widget->style();
    if (auto* check = qobject_cast<const QCheckBox*>(widget)) {
        const QStyleOptionButton option = buttonOption(check);
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, widget);
    }
    if (auto* radio = qobject_cast<const QRadioButton*>(widget)) {
        const QStyleOptionButton option = buttonOption(radio);
        return style->subElementRect(QStyle::SE_RadioButtonContents, &option, widget);
    }
    if (auto* push = qobject_cast<const QPushButton*>(widget)) {
        const QStyleOptionButton option = buttonOption(push);
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, widget);
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth =
            edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        return style->subElementRect(QStyle::SE_LineEditContents, &option, widget)
            .marginsRemoved(edit->textMargins());
    }
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                     widget);
    }
    return widget->contentsRect();
}

QRect inWindow(const QWidget* window, const QWidget* widget, const QRect& area)
{
    return area.translated(widget->mapTo(window, QPoint(0, 0)));
}

QImage grabArea(QWidget* window, const QRect& area)
{
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels where two pictures of one area differ by at least the ratio.
int changedPixels(const QImage& a, const QImage& b, const QRect& area, double ratio)
{
    int count = 0;
    const QRect inside = area.intersected(a.rect()).intersected(b.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (contrastRatio(a.pixel(x, y), b.pixel(x, y)) >= ratio)
                ++count;
    return count;
}

// The checked state of every button of the window, to put back after a state is tried.
struct CheckedStates
{
    explicit CheckedStates(QWidget* window)
    {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->isCheckable())
                m_states.emplace_back(button, button->isChecked());
    }
    void restore() const
    {
        // Unchecked first: an exclusive group refuses to leave all of its buttons off.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& state : m_states) {
                if (state.second != (pass == 1) || state.first->isChecked() == state.second)
                    continue;
                const bool blocked = state.first->blockSignals(true);
                state.first->setChecked(state.second);
                state.first->blockSignals(blocked);
            }
    }
    std::vector<std::pair<QAbstractButton*, bool>> m_states;
};

// The first parent (up to the window) that cuts part of the widget off, where no scroll bar
// reaches the rest; null when the widget shows whole.
const QWidget* clippedBy(const QWidget* widget)
{
    QRect area = widget->rect();
    const QWidget* inner = widget;
    for (const QWidget* up = widget->parentWidget(); up; inner = up, up = up->parentWidget()) {
        area.translate(inner->pos());
        const QRect shown = area.intersected(up->rect());
        if (shown != area) {
            const auto* scroll = up->parentWidget()
                                     ? qobject_cast<const QAbstractScrollArea*>(up->parentWidget())
                                     : nullptr;
            const QRect bounds = up->rect();
            const bool sideways = area.left() < bounds.left() || area.right() > bounds.right();
            const bool upright = area.top() < bounds.top() || area.bottom() > bounds.bottom();
            const bool scrolls =
                scroll && scroll->viewport() == up &&
                (!sideways || scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) &&
                (!upright || scroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
            if (!scrolls)
                return up;
            if (shown.isEmpty())
                return nullptr; // scrolled out of sight
            // The rest of the way the widget is seen through the viewport.
            area = shown;
        }
        if (up->isWindow())
            break;
    }
    return nullptr;
}

} // namespace

double contrastRatio(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb dominantColour(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0xff000000u;
    int most = -1;
    for (const auto& count : counts)
        if (count.second > most) {
            best = count.first;
            most = count.second;
        }
    return best;
}

double inkContrast(const QImage& image, const QRect& area, QRgb background)
{
    double best = 1.0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrastRatio(image.pixel(x, y), background));
    return best;
}

LookCheck::LookCheck(const std::string& folder) : m_folder(folder)
{
    QDir().mkpath(QString::fromStdString(folder));
    g_previousHandler = qInstallMessageHandler(catchMessage);
}

LookCheck::~LookCheck()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

void LookCheck::takeMessages()
{
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> lock(g_messagesLock);
        messages.swap(g_messages);
    }
    for (const std::string& message : messages) {
        if (aboutStyle(message))
            m_faults.push_back(m_screen + ": Qt style warning: " + message);
        else
            m_otherMessages.push_back(m_screen + ": " + message);
    }
}

void LookCheck::fault(QWidget* widget, const std::string& what)
{
    QString name = widget->accessibleName();
    if (name.isEmpty())
        name = plain(shownText(widget));
    if (name.isEmpty())
        name = widget->toolTip();
    if (name.isEmpty())
        name = widget->objectName();
    m_faults.push_back(m_screen + ": '" + name.toStdString() + "' (" +
                       widget->metaObject()->className() + "): " + what);
}

void LookCheck::screen(const std::string& name, QWidget* window)
{
    m_screen = name;
    m_screens.push_back(name);
    // The window a person works in is the active one: its focus comes from the keyboard.
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    takeMessages();
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::string file = name;
    std::replace(file.begin(), file.end(), '/', '-');
    std::replace(file.begin(), file.end(), ' ', '_');
    shot.save(QString::fromStdString(m_folder + "/" + file + ".png"));
    takeMessages();

    std::vector<QWidget*> widgets;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != window)
            continue;
        // A text cut off by the window or a panel too small for it, where nothing scrolls to it.
        const bool text = !shownText(widget).trimmed().isEmpty();
        if (text)
            if (const QWidget* by = clippedBy(widget))
                fault(widget, "cut off by its " + std::string(by->metaObject()->className()) + " " +
                                  by->objectName().toStdString());
        if (!widget->visibleRegion().isEmpty())
            widgets.push_back(widget);
    }
    for (QWidget* widget : widgets)
        edgeShows(window, widget, shot);
    for (QWidget* widget : widgets)
        control(window, widget);
    for (QWidget* widget : widgets)
        paintedTextsStandOut(window, widget, shot);
    QApplication::processEvents();
    takeMessages();
}

void LookCheck::control(QWidget* window, QWidget* widget)
{
    textFits(widget);
    inkInStates(window, widget);
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
        checkMarkShows(window, widget);
    focusFrameShows(window, widget);
}

void LookCheck::textFits(QWidget* widget)
{
    const QString text = plain(shownText(widget));
    if (text.trimmed().isEmpty())
        return;
    const QFontMetrics metrics(widget->font());
    // A label cut to its room ends in an ellipsis and shows the whole text in its tool tip (a
    // text that ends in one of its own, "Ringing…", has none).
    const bool elided = text.endsWith(QChar(0x2026)) && !widget->toolTip().isEmpty();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (hasIcon(label))
            return;
        if (elided) {
            // Elided to its room, whole in its tool tip: only its height must fit, and it must
            // have been given less room than it asks for.
            if (label->width() >= label->sizeHint().width())
                fault(widget, "elided though it has the room it asks for");
            if (metrics.height() > label->contentsRect().height() + 1)
                fault(widget, "text needs " + std::to_string(metrics.height()) +
                                  " px of height, has " +
                                  std::to_string(label->contentsRect().height()));
            return;
        }
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height() + 1)
                fault(widget, "wrapped text needs " + std::to_string(needed) +
                                  " px of height, has " + std::to_string(label->height()));
            return;
        }
        const QSize needed = label->sizeHint();
        if (needed.width() > label->width() + 1 || needed.height() > label->height() + 2)
            fault(widget, "text needs " + std::to_string(needed.width()) + "x" +
                              std::to_string(needed.height()) + ", has " +
                              std::to_string(label->width()) + "x" +
                              std::to_string(label->height()));
        return;
    }
    if (auto* tool = qobject_cast<QToolButton*>(widget)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return;
        const int width = metrics.horizontalAdvance(text);
        int height = metrics.height();
        if (tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon && !tool->icon().isNull())
            height += tool->iconSize().height();
        if (width > tool->width() - 2 || height > tool->height())
            fault(widget, "text needs " + std::to_string(width) + "x" + std::to_string(height) +
                              ", has " + std::to_string(tool->width()) + "x" +
                              std::to_string(tool->height()));
        return;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
        // A typing box shows at least one whole line.
        const int needed = metrics.height() + 2 * int(edit->document()->documentMargin());
        if (edit->viewport()->height() < needed)
            fault(widget, "a line of text needs " + std::to_string(needed) + " px of height, has " +
                              std::to_string(edit->viewport()->height()));
        return;
    }
    const QRect area = contentArea(widget);
    int width = metrics.horizontalAdvance(text);
    int height = metrics.height();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (!button->icon().isNull())
            width += button->iconSize().width() + 4;
    } else if (qobject_cast<QLineEdit*>(widget)) {
        // The field scrolls its text sideways; it must be tall enough for a line of it
        // (the edit keeps a pixel above and below).
        width = 0;
        height += 2;
    }
    if (width > area.width() + 1 || height > area.height() + 1)
        fault(widget, "text needs " + std::to_string(width) + "x" + std::to_string(height) +
                          ", has " + std::to_string(area.width()) + "x" +
                          std::to_string(area.height()));
}

void LookCheck::inkInStates(QWidget* window, QWidget* widget)
{
    const bool text = anyTextInside(widget);
    const bool icon = hasIcon(widget);
    if (!text && !icon)
        return;
    if (qobject_cast<QLabel*>(widget) && text && icon)
        return;
    const double needed =
        text ? (largeText(widget) ? LARGE_TEXT_RATIO : TEXT_RATIO) : GRAPHIC_RATIO;
    const QRect area = inWindow(window, widget, contentArea(widget))
                           .intersected(inWindow(window, widget, widget->rect()));
    if (area.width() < 2 || area.height() < 2)
        return;
    auto check = [&](const char* state) {
        const QImage image = grabArea(window, area);
        const QRgb background = dominantColour(image, image.rect());
        const double ratio = inkContrast(image, image.rect(), background);
        if (ratio < needed)
            fault(widget, std::string(text ? "text" : "icon") + " " + ratioText(ratio) +
                              " against " + hex(background) + " when " + state + ", needs " +
                              ratioText(needed));
    };
    // A disabled control shows the disabled state alone; an enabled one every other state.
    check(widget->isEnabled() ? "normal" : "disabled");
    auto* button = qobject_cast<QAbstractButton*>(widget);
    const bool interactive =
        button || qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget);
    if (!interactive || !widget->isEnabled())
        return;
    widget->setAttribute(Qt::WA_UnderMouse, true);
    check("hovered");
    widget->setAttribute(Qt::WA_UnderMouse, false);
    if (button) {
        button->setDown(true);
        check("pressed");
        button->setDown(false);
        if (button->isCheckable()) {
            const CheckedStates states(window);
            const bool blocked = button->blockSignals(true);
            button->setChecked(!button->isChecked());
            button->blockSignals(blocked);
            check(button->isChecked() ? "checked" : "not checked");
            states.restore();
        }
    }
}

void LookCheck::paintedTextsStandOut(QWidget* window, QWidget* widget, const QImage& shot)
{
    // Only what shows of the widget: a row scrolled out of its list paints nowhere.
    const QRect shown = widget->visibleRegion().boundingRect();
    const QPoint offset = widget->mapTo(window, QPoint(0, 0));
    std::set<std::string> told;
    for (const PaintedText& painted : paintedTexts(widget)) {
        if (painted.text.trimmed().isEmpty() || painted.colour.alpha() == 0)
            continue;
        const QRect box = painted.box.toAlignedRect().intersected(shown);
        if (box.width() < 2 || box.height() < 2)
            continue;
        const QRect area = box.translated(offset).intersected(shot.rect());
        if (area.isEmpty())
            continue;
        const QRgb background = dominantColour(shot, area);
        // A see-through colour shows as its blend with what is behind it.
        const double alpha = painted.colour.alphaF();
        const QRgb ink =
            qRgb(int(qRed(painted.colour.rgb()) * alpha + qRed(background) * (1 - alpha) + 0.5),
                 int(qGreen(painted.colour.rgb()) * alpha + qGreen(background) * (1 - alpha) + 0.5),
                 int(qBlue(painted.colour.rgb()) * alpha + qBlue(background) * (1 - alpha) + 0.5));
        const QFontInfo info(painted.font);
        const bool large = info.pixelSize() >= 24 || (info.bold() && info.pixelSize() >= 19);
        const double needed = large ? LARGE_TEXT_RATIO : TEXT_RATIO;
        const double ratio = contrastRatio(ink, background);
        if (ratio >= needed)
            continue;
        const std::string what = "painted text '" + painted.text.toStdString() + "' " + hex(ink) +
                                 " on " + hex(background) + " " + ratioText(ratio) + ", needs " +
                                 ratioText(needed);
        if (told.insert(what).second)
            fault(widget, what);
    }
}

void LookCheck::checkMarkShows(QWidget* window, QWidget* widget)
{
    auto* button = static_cast<QAbstractButton*>(widget);
    const QStyleOptionButton option = buttonOption(button);
    const bool radio = qobject_cast<QRadioButton*>(widget) != nullptr;
    const QRect indicator =
        inWindow(window, widget,
                 widget->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator
                                                       : QStyle::SE_CheckBoxIndicator,
                                                 &option, widget));
    if (indicator.width() < 4 || indicator.height() < 4) {
        fault(widget, "has no box to check");
        return;
    }
    const CheckedStates states(window);
    const QImage before = grabArea(window, indicator);
    const bool blocked = button->blockSignals(true);
    button->setChecked(!button->isChecked());
    button->blockSignals(blocked);
    const QImage after = grabArea(window, indicator);
    states.restore();
    // A mark inside the box, not a change of its edge.
    const int inset = std::max(2, indicator.width() / 5);
    const QRect inside = before.rect().adjusted(inset, inset, -inset, -inset);
    const int changed = changedPixels(before, after, inside, GRAPHIC_RATIO);
    if (changed < std::max(4, inside.width() * inside.height() / 8))
        fault(widget, "checked and not checked look the same inside the box (" +
                          std::to_string(changed) + " pixels differ)");
    // The box itself must show against what is around it.
    const QImage around = grabArea(window, inWindow(window, widget, widget->rect()));
    const QRgb background = dominantColour(around, around.rect());
    const QImage unchecked = button->isChecked() ? after : before;
    const double edge = inkContrast(unchecked, unchecked.rect(), background);
    if (edge < GRAPHIC_RATIO)
        fault(widget, "box edge " + ratioText(edge) + " against " + hex(background) + ", needs " +
                          ratioText(GRAPHIC_RATIO));
}

void LookCheck::focusFrameShows(QWidget* window, QWidget* widget)
{
    const bool control = qobject_cast<QAbstractButton*>(widget) ||
                         qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                         qobject_cast<QAbstractSlider*>(widget);
    // A control that hands its focus to another shows it there (that one is checked itself).
    if (!control || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus) ||
        qobject_cast<QScrollBar*>(widget) || widget->focusProxy())
        return;
    const QRect area =
        inWindow(window, widget, widget->rect().adjusted(-4, -4, 4, 4)).intersected(window->rect());
    QWidget* before = QApplication::focusWidget();
    if (before)
        before->clearFocus();
    QApplication::processEvents();
    const QImage normal = grabArea(window, area);
    QApplication::setActiveWindow(window);
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage focused = grabArea(window, area);
    // A window that never takes the keyboard (an alert shown without activating) has no focus
    // to show.
    const bool took = widget->hasFocus();
    widget->clearFocus();
    QApplication::processEvents();
    if (!widget->hasFocus() && QApplication::focusWidget() != nullptr)
        QApplication::focusWidget()->clearFocus();
    if (!took)
        return;
    const int changed = changedPixels(normal, focused, normal.rect(), GRAPHIC_RATIO);
    if (changed < (widget->width() + widget->height()) / 2)
        fault(widget, "no keyboard focus frame (" + std::to_string(changed) +
                          " pixels change at 3:1 when it takes the focus)");
}

void LookCheck::edgeShows(QWidget* window, QWidget* widget, const QImage& shot)
{
    // Buttons are told by their text or icon; fields, lists and sliders by their edges.
    const bool field = qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget);
    const QRect area = inWindow(window, widget, widget->rect());
    if (area.width() < 6 || area.height() < 6)
        return;
    if (qobject_cast<QAbstractSlider*>(widget)) {
        // Its handle against its groove.
        const QRgb groove = dominantColour(shot, area);
        const double handle = inkContrast(shot, area, groove);
        if (handle < GRAPHIC_RATIO)
            fault(widget, "handle " + ratioText(handle) + " against " + hex(groove) + ", needs " +
                              ratioText(GRAPHIC_RATIO));
        return;
    }
    if (!field)
        return;
    edgeOf(window, widget, widget, shot, 0);
}

void LookCheck::edgeOf(QWidget* window, QWidget* widget, QWidget* framed, const QImage& shot,
                       int depth)
{
    const QRect area = inWindow(window, framed, framed->rect());
    // What is around the control: a band just outside it.
    std::map<QRgb, int> counts;
    const QRect outer = area.adjusted(-2, -2, 2, 2).intersected(shot.rect());
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!area.contains(x, y))
                ++counts[shot.pixel(x, y) | 0xff000000u];
    if (counts.empty())
        return;
    const QRgb around =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    const QRgb fill = dominantColour(shot, area);
    double edge = contrastRatio(fill, around);
    for (const QRect& band : {QRect(area.left(), area.top(), area.width(), 2),
                              QRect(area.left(), area.bottom() - 1, area.width(), 2),
                              QRect(area.left(), area.top(), 2, area.height()),
                              QRect(area.right() - 1, area.top(), 2, area.height())})
        edge = std::max(edge, inkContrast(shot, band, around));
    // A field without a frame of its own sits in a box that is its edge.
    if (edge < 1.2 && depth < 4 && framed->parentWidget() && framed->parentWidget() != window) {
        edgeOf(window, widget, framed->parentWidget(), shot, depth + 1);
        return;
    }
    if (edge < GRAPHIC_RATIO)
        fault(widget, "edge " + ratioText(edge) + " against " + hex(around) + ", needs " +
                          ratioText(GRAPHIC_RATIO));
}

} // namespace uitest
