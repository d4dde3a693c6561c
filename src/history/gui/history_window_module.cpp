#include "history/gui/history_window_module.h"

#include "history/gui/history_window.h"

namespace dra {
namespace {

class Handle final : public HistoryWindowHandle {
public:
    explicit Handle(const QString& store_path) : m_window(store_path) {
        m_window.on_retention_changed = [this](int days) {
            if (m_callback) m_callback(m_context, days);
        };
    }
    QWidget* widget() override { return &m_window; }
    void set_retention_days(int days) override { m_window.set_retention_days(days); }
    bool reload() override { return m_window.reload().ok(); }
    void set_retention_changed(void (*callback)(void*, int), void* context) override {
        m_callback = callback;
        m_context = context;
    }

private:
    HistoryWindow m_window;
    void (*m_callback)(void*, int) = nullptr;
    void* m_context = nullptr;
};

}  // namespace
}  // namespace dra

extern "C" Q_DECL_EXPORT dra::HistoryWindowHandle* dra_make_history_window(
    const QString& store_path) {
    return new dra::Handle(store_path);
}
