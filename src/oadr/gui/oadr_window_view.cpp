#include "oadr/gui/oadr_window_view.h"

#include "oadr/oadr_form.h"
#include "platform/qt/gui/deferred_form_view.h"
#include "platform/qt/gui/focus_ring.h"
#include "platform/qt/gui/form_view.h"

#include <QKeySequence>
#include <QShortcut>

namespace dra {

OadrWindowView::OadrWindowView(OadrForm& form) : m_view(std::make_unique<DeferredFormView>(form)) {
    // The desktop's close hides the window, as its Close button does.
    m_view->on_made = [&form](FormView& view) {
        view.on_close_request = [&form] { form.set_visible(false); };
        // The style draws the focus of buttons and check boxes only once a Tab key has moved it
        // in the window; here it is drawn from the start, however the focus got there.
        view.setAttribute(Qt::WA_KeyboardFocusChange);
        new FocusRing(&view);
        // Escape closes the window as its Close button does, wherever the focus is in it.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &view);
        QObject::connect(escape, &QShortcut::activated, &view,
                         [&form] { form.cmd_OADR_Close.click(); });
    };
    // A window already shown has its view made by now, before on_made was set.
    if (FormView* made = m_view->view()) m_view->on_made(*made);
}

OadrWindowView::~OadrWindowView() = default;

FormView& OadrWindowView::view() {
    return m_view->ensure_view();
}

}  // namespace dra
