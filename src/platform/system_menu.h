#pragma once

namespace dra {

class Form;

// Removes the close command (and the separator above it) from a window's system menu: the last
// two items, then redraws the menu bar. On this platform the window then has no close button.
void sub_Remove_Close_Menu(Form& window);

}  // namespace dra
