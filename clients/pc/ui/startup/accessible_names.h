// Names for the controls that show no text of their own, so that screen readers (and anything
// else reading the accessibility tree) can tell them apart: an icon-only button is named by its
// tool tip, an unlabelled text field by its placeholder. A name a widget was given on purpose is
// kept.
//
// How to use: installAccessibleNames(application) once at start-up, on the UI thread.
#pragma once

class QApplication;
class QString;
class QWidget;

namespace PcClient {
namespace Ui {

void installAccessibleNames(QApplication* application);

// The name the rules above give the widget now; empty when it needs none or has its own.
QString derivedAccessibleName(const QWidget* widget);

} // namespace Ui
} // namespace PcClient
