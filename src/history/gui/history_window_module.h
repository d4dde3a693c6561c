#pragma once

// The History window as a loadable module: drclient loads it at the first "History...", so a
// program that never opens the window does not load Qt Charts (and its OpenGL libraries) at
// start-up. The module holds its own copy of the store code and reads the store file itself.

#include <QString>
#include <QtGlobal>

class QWidget;

namespace dra {

// What drclient needs of the window; the module's one object behind it.
class HistoryWindowHandle {
public:
    virtual ~HistoryWindowHandle() = default;
    virtual QWidget* widget() = 0;
    virtual void set_retention_days(int days) = 0;
    // Reads the store again; false when it could not be read (the window says why).
    virtual bool reload() = 0;
    // Called when the user changes the retention setting in the window.
    virtual void set_retention_changed(void (*callback)(void* context, int days),
                                       void* context) = 0;
};

// The file name of the module beside the program, and the symbol it exports.
inline QString history_module_file() {
    return QStringLiteral("libdra_history_window.so");
}
constexpr const char* kHistoryModuleEntry = "dra_make_history_window";
using MakeHistoryWindow = HistoryWindowHandle* (*)(const QString& store_path);

}  // namespace dra
