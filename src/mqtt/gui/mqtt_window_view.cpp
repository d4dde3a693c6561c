#include "mqtt/gui/mqtt_window_view.h"

#include "mqtt/mqtt_form.h"
#include "platform/qt/gui/deferred_form_view.h"
#include "platform/qt/gui/focus_ring.h"
#include "platform/qt/gui/form_view.h"

namespace dra {

MqttWindowView::MqttWindowView(MqttForm& form) : m_view(std::make_unique<DeferredFormView>(form)) {
    // The desktop's close hides the window, as its Close button does.
    m_view->on_made = [&form](FormView& view) {
        view.on_close_request = [&form] { form.set_visible(false); };
        new FocusRing(&view);
    };
    if (FormView* made = m_view->view()) m_view->on_made(*made);
}

MqttWindowView::~MqttWindowView() = default;

FormView& MqttWindowView::view() {
    return m_view->ensure_view();
}

}  // namespace dra
