// The common widgets every screen is built from, and the one way core texts become label text.
//
// Label text: names and texts from the core arrive as NUL-terminated UTF-8 in fixed buffers
// (256 bytes for names) and may have been cut inside a character. labelTextFromCore() turns such a
// buffer into text for a rich-text QLabel: the cut character's leftover bytes are dropped and the
// whole text is escaped (&, <, >, quotes), so server-supplied markup never reaches the label.
// The label must be set to rich text (richTextLabel()): Qt's automatic choice takes an escaped
// "Tom &amp; Jerry" for plain text and would show the entity. Text put into a line edit, a push
// button or a window title uses textFromCore() (unescaped): those never render markup.
//
// Widgets: each gets its look from the application style sheet, selected by class and object
// name. A widget that renames itself at run time then sets its own style sheet to "" so the
// sheet is applied again under the new name. Children are owned through the Qt parent tree.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <cstddef>
#include <functional>

class QHBoxLayout;
class QLineEdit;
class QMouseEvent;

namespace PcClient {
namespace Ui {

// The UTF-8 text of buffer (up to its first NUL or capacity bytes), without the bytes of a
// character cut at its end.
QString textFromCore(const char* buffer, size_t capacity = 256);
// textFromCore(), escaped for a rich-text label.
QString labelTextFromCore(const char* buffer, size_t capacity = 256);
// A text escaped for a rich-text label.
QString labelText(const QString& text);
// Makes a label render its text as rich text, for labelText() output. Mouse clicks pass on to
// the label's parent as over a plain label (a row under it stays clickable).
void showAsRichText(QLabel* label);
// A new label shown as rich text (showAsRichText()).
QLabel* richTextLabel(QWidget* parent, const QString& text = QString());
// A tool tip of labelText() output: marked as rich text, since tool tips choose automatically.
QString richToolTip(const QString& text);

// A one-line label for a name that may be long, shown as typed (escaped rich text): it asks for
// the room of the whole name, and where a layout gives it less its text ends in an ellipsis
// and shows whole in its tool tip.
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent);
    void setName(const QString& name);
    const QString& name() const { return m_name; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFitting();

    QString m_name;
};

// A plain panel that paints its style-sheet background, border and gradient (QWidget alone
// does not).
class SolidBackgroundWidget : public QWidget
{
    Q_OBJECT
public:
    SolidBackgroundWidget(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The standard modal message with a grey reject button and a coloured accept button, each
// present only when its text is not empty. The caller runs it with exec(). Title and text are
// plain text.
class OrvikDialogBox : public QDialog
{
    Q_OBJECT
public:
    enum ACCEPT_BUTTON_COLOUR {
        ACCEPT_BUTTON_COLOUR_RED = 0,
        ACCEPT_BUTTON_COLOUR_GREEN = 1,
    };

    OrvikDialogBox(const QString& title, const QString& text, const QString& rejectText,
                   const QString& acceptText, ACCEPT_BUTTON_COLOUR colour, QWidget* parent);
};

// Tells the user something that needs no answer: an OrvikDialogBox with the title, the text
// and one Close button, run at once. Tests replace it to read what would be shown.
extern std::function<void(QWidget* parent, const QString& title, const QString& text)> showMessage;

// A rounded search field with a search icon and a clear button shown while there is text.
class SearchBox : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    SearchBox(bool dark, const QString& placeholder, QWidget* parent);

    QString text() const;
    // Up to 32767 characters instead of 40.
    void setNoLengthLimit();

Q_SIGNALS:
    void returnPressed();
    // Every change of the text: typed, cleared or set.
    void textChanged(QString text);

public Q_SLOTS:
    void clear();

private Q_SLOTS:
    void clearPressed();
    void maybeShowClear(QString text);

protected:
    // Escape travels on to the parent (to close a menu holding the box); other keys the line
    // edit left end here.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QLineEdit* m_lineEdit;
    QPushButton* m_clearButton;
};

// A small flat button with a bin icon; it shows itself pressed while held and emits
// clicked(true) on every release, wherever the pointer is then.
class DeleteButton : public QToolButton
{
    Q_OBJECT
public:
    DeleteButton(QString text, QWidget* parent);

public Q_SLOTS:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A panel's title bar with an optional back arrow (hidden until showBackButton(true)). The
// title is label text.
class TitleWidget : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    TitleWidget(QString text, bool withBackButton, QWidget* parent);

    void updateText(QString text);
    // Nothing on a title built without a back button.
    void showBackButton(bool show);

Q_SIGNALS:
    void backClicked();

private:
    QPushButton* m_backButton; // null without one
    QLabel* m_titleLabel;
};

// A scroll area that, unless built with allowSideways, scrolls only vertically: sideways wheel
// and trackpad movements and the Left and Right keys are swallowed.
class ScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    ScrollArea(bool allowSideways, QWidget* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A scroll area exactly as large as its content would like to be.
class ScrollAreaHintChildSize : public ScrollArea
{
    Q_OBJECT
public:
    ScrollAreaHintChildSize(bool allowSideways, QWidget* parent);

    QSize sizeHint() const override;
};

// One row of a list or menu: the whole row is a push button whose content (icon, text, sub-text)
// is laid out by the row's own layout. Its texts are label text, shown as rich text (a subclass
// may set a label to plain text); the row's accessible name is its text as shown.
class ListDialogItem : public QPushButton
{
    Q_OBJECT
public:
    // A text-only row (not checkable).
    ListDialogItem(const QString& text, QWidget* parent);
    // A checkable row with a 32 x 32 icon, the text and a sub-text line under it (hidden while
    // empty).
    ListDialogItem(const QString& iconPath, const QString& text, const QString& subText,
                   QWidget* parent);

    // The three do nothing on a text-only row. Paths and icons are drawn at 32 x 32.
    void setIcon(const QString& path);
    void setIcon(const QIcon& icon);
    void setIcon(const QPixmap& pixmap);
    // Shown only when not empty.
    void setText(const QString& text);
    QString getText() const;
    // Shown only when not empty; nothing on a text-only row.
    void setSubtext(const QString& text);

    QSize sizeHint() const override;

protected:
    QHBoxLayout* m_layout;
    QLabel* m_iconLabel; // null on a text-only row
    QLabel* m_textLabel;
    QLabel* m_subtextLabel; // null on a text-only row
};

// A row with a check mark at its right end.
class CheckableListDialogItem : public ListDialogItem
{
    Q_OBJECT
public:
    CheckableListDialogItem(const QString& text, QWidget* parent);
    CheckableListDialogItem(const QString& iconPath, const QString& text, const QString& subText,
                            QWidget* parent);

    void setIsChecked();
    void setIsUnchecked();

private:
    void addCheckLabel();

    QLabel* m_checkLabel;
};

// A row with small buttons of its own at its right end.
class ListDialogItemWithButton : public ListDialogItem
{
    Q_OBJECT
public:
    ListDialogItemWithButton(const QString& iconPath, const QString& text, const QString& subText,
                             QWidget* parent);

    // A new button at the end of the row; the caller connects its clicked(bool).
    QPushButton* addButton(const QString& iconPath, const QString& activeIconPath,
                           const QString& toolTip, const QSize& buttonSize, const QSize& iconSize);
};

// A text-only row whose text starts indent pixels from the left, or is centred for indent 0.
class ListDialogItemWithTextMoved : public ListDialogItem
{
    Q_OBJECT
public:
    ListDialogItemWithTextMoved(const QString& text, int indent, QWidget* parent);
};

// The nine frames of the lists' busy spinner, at the screen's pixel ratio (1 or 2).
void loadSpinnerFrames(QPixmap frames[9]);

} // namespace Ui
} // namespace PcClient
