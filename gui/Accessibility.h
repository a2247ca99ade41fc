// What assistive technology sees of the window's buttons.
//
// Qt's own accessible button toggles a checkable button without clicking it, so a screen reader's
// or a test robot's "Toggle" checks the Play button and plays nothing: every handler of the window
// listens to clicks. The buttons here answer "Press" and "Toggle" with a real click instead.
//
// Threads: user-interface thread only.
#pragma once

namespace corva::gui {

// Installs the accessible interface of every button of the program (once; later calls do nothing).
void InstallButtonAccessibility();

} // namespace corva::gui
