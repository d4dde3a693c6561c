#pragma once

#include <memory>

namespace dra {

class FleetWindow;
class FleetWindowView;

// The Fleet window's view, made the first time "Fleet..." opens the window: its table costs
// start-up a tenth of its time, and most desktops never show it.
class DeferredFleetWindowView {
public:
    explicit DeferredFleetWindowView(FleetWindow& window);
    ~DeferredFleetWindowView();
    DeferredFleetWindowView(const DeferredFleetWindowView&) = delete;
    DeferredFleetWindowView& operator=(const DeferredFleetWindowView&) = delete;

    // The view, once made; nullptr before.
    FleetWindowView* view() const { return m_view.get(); }

private:
    void window_changed();

    FleetWindow& m_window;
    std::unique_ptr<FleetWindowView> m_view;
};

}  // namespace dra
