#pragma once

#include "platform/control.h"
#include "platform/qt/gui/form_view.h"

#include <functional>
#include <memory>

namespace dra {

// The view of a window that is rarely shown, made the first time its model becomes visible:
// start-up does not pay for widgets nobody may look at.
class DeferredFormView : private ControlListener {
public:
    // may_show: whether the window may be shown yet (its model is created).
    explicit DeferredFormView(Form& form, std::function<bool()> may_show = {});
    ~DeferredFormView() override;
    DeferredFormView(const DeferredFormView&) = delete;
    DeferredFormView& operator=(const DeferredFormView&) = delete;

    // The view, once made; nullptr before.
    FormView* view() const { return m_view.get(); }
    // Makes the view now if it is not made yet.
    FormView& ensure_view();
    // Runs once, when the view has been made.
    std::function<void(FormView&)> on_made;

private:
    void property_changed(const Control& c, Prop p, const QVariant& v) override;
    void list_item_added(const Control&, const QString&) override {}
    void list_cleared(const Control&) override {}

    Form& m_form;
    std::function<bool()> m_may_show;
    std::unique_ptr<FormView> m_view;
    bool m_listening = true;
};

}  // namespace dra
