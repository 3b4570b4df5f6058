// The video display's accessible object. The self view's camera button is drawn inside the
// display by the composition, so it is no widget that the accessibility tree would list: the
// display's accessible object lists it as a push button child named by what pressing it does
// ("Mute camera" or "Unmute camera"), placed where the composition lays it out, pressable
// through its press action; listed while the self view shows it.
//
// How to use: installVideoDisplayAccessibility() once, before the first display is made (the
// main window does it); UI thread only.
#pragma once

namespace PcClient {
namespace Ui {

void installVideoDisplayAccessibility();

} // namespace Ui
} // namespace PcClient
