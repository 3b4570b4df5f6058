#include "clients/pc/ui/startup/accessible_names.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVariant>

namespace PcClient {
namespace Ui {

namespace {

// The widget property holding the name these rules gave it last: a widget's name that differs
// from it was set on purpose and stays.
const char* const kDerivedName = "zvDerivedAccessibleName";

class AccessibleNames : public QObject
{
public:
    explicit AccessibleNames(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Show:
        case QEvent::ToolTipChange:
            if (watched->isWidgetType())
                refresh(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void refresh(QWidget* widget)
    {
        const QString current = widget->accessibleName();
        const QString derived = widget->property(kDerivedName).toString();
        if (!current.isEmpty() && current != derived)
            return;
        const QString name = derivedAccessibleName(widget);
        if (name == current)
            return;
        widget->setProperty(kDerivedName, name);
        widget->setAccessibleName(name);
    }
};

// A tool tip as Qt shows it: rich ones (names escaped in them) as their plain text.
QString shownToolTip(const QString& toolTip)
{
    return Qt::mightBeRichText(toolTip) ? QTextDocumentFragment::fromHtml(toolTip).toPlainText()
                                        : toolTip;
}

} // namespace

QString derivedAccessibleName(const QWidget* widget)
{
    if (const QAbstractButton* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().isEmpty() ? shownToolTip(button->toolTip()) : QString();
    if (const QLineEdit* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->placeholderText();
    if (const QTextEdit* edit = qobject_cast<const QTextEdit*>(widget))
        return edit->placeholderText();
    if (const QPlainTextEdit* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return edit->placeholderText();
    return QString();
}

void installAccessibleNames(QApplication* application)
{
    application->installEventFilter(new AccessibleNames(application));
}

} // namespace Ui
} // namespace PcClient
