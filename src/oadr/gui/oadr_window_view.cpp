#include "oadr/gui/oadr_window_view.h"

#include "oadr/oadr_form.h"
#include "platform/qt/gui/form_view.h"

namespace dra {

OadrWindowView::OadrWindowView(OadrForm& form) : m_view(std::make_unique<FormView>(form)) {
    // The desktop's close hides the window, as its Close button does.
    m_view->on_close_request = [&form] { form.set_visible(false); };
}

OadrWindowView::~OadrWindowView() = default;

}  // namespace dra
