#include "mqtt/gui/deferred_fleet_window_view.h"

#include "mqtt/fleet_window.h"
#include "mqtt/gui/fleet_window_view.h"

namespace dra {

DeferredFleetWindowView::DeferredFleetWindowView(FleetWindow& window) : m_window(window) {
    m_window.on_changed = [this] { window_changed(); };
    if (m_window.visible()) window_changed();
}

DeferredFleetWindowView::~DeferredFleetWindowView() {
    // The hook is this object's or its view's; neither outlives it.
    m_window.on_changed = nullptr;
}

void DeferredFleetWindowView::window_changed() {
    if (m_view || !m_window.visible()) return;
    // The view takes over the window's changes from here on and shows its rows at once; it
    // replaces the hook that is running now, whose lambda touches nothing after this call.
    m_view = std::make_unique<FleetWindowView>(m_window);
    m_view->setVisible(m_window.visible());
}

}  // namespace dra
