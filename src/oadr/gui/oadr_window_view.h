#pragma once

#include <memory>

namespace dra {

class DeferredFormView;
class FormView;
class OadrForm;

// The OpenADR window on the desktop: a Qt Widgets view of its model, shown and hidden with it,
// made the first time it is shown.
class OadrWindowView {
public:
    explicit OadrWindowView(OadrForm& form);
    ~OadrWindowView();
    OadrWindowView(const OadrWindowView&) = delete;
    OadrWindowView& operator=(const OadrWindowView&) = delete;

    // The view, made now if it was not yet.
    FormView& view();

private:
    std::unique_ptr<DeferredFormView> m_view;
};

}  // namespace dra
