#pragma once

#include <memory>

namespace dra {

class FormView;
class OadrForm;

// The OpenADR window on the desktop: a Qt Widgets view of its model, shown and hidden with it.
class OadrWindowView {
public:
    explicit OadrWindowView(OadrForm& form);
    ~OadrWindowView();
    OadrWindowView(const OadrWindowView&) = delete;
    OadrWindowView& operator=(const OadrWindowView&) = delete;

    FormView& view() { return *m_view; }

private:
    std::unique_ptr<FormView> m_view;
};

}  // namespace dra
