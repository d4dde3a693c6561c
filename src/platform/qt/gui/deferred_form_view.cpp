#include "platform/qt/gui/deferred_form_view.h"

#include "platform/form.h"

namespace dra {

DeferredFormView::DeferredFormView(Form& form, std::function<bool()> may_show)
    : m_form(form), m_may_show(std::move(may_show)) {
    m_form.add_listener(this);
    if (m_form.visible()) ensure_view();
}

DeferredFormView::~DeferredFormView() {
    if (m_listening) m_form.remove_listener(this);
}

FormView& DeferredFormView::ensure_view() {
    if (!m_view) {
        // The view reports everything it needs on construction; from now on it listens itself.
        if (m_listening) m_form.remove_listener(this);
        m_listening = false;
        // Made only once it may show, so the view's own first report shows it.
        m_view = std::make_unique<FormView>(m_form);
        m_view->may_show = m_may_show;
        if (on_made) on_made(*m_view);
    }
    return *m_view;
}

void DeferredFormView::property_changed(const Control& c, Prop p, const QVariant& v) {
    if (&c != &m_form || p != Prop::Visible || !v.toBool()) return;
    if (m_may_show && !m_may_show()) return;
    ensure_view();
}

}  // namespace dra
