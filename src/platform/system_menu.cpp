#include "platform/system_menu.h"

#include "platform/form.h"

namespace dra {

void sub_Remove_Close_Menu(Form& window) {
    const int n = window.system_menu_items();
    if (n <= 0) return;
    window.remove_menu_item(n - 1);
    // After the first removal this is the new last item; on a one-item menu it fails quietly.
    window.remove_menu_item(n - 2);
    if (window.on_menu_changed) window.on_menu_changed();
}

}  // namespace dra
