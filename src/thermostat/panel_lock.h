#pragma once

namespace dra {

class MainForm;
class SetupForm;

// Locks the manual control panel (and the matching setup switches) during a DR event.
class PanelLock {
public:
    PanelLock(MainForm& main, SetupForm& setup) : m_main(main), m_setup(setup) {}
    void sub_Lock_Control_Panel();
    void sub_Unlock_Control_Panel();

private:
    void set_all(bool enabled);
    MainForm& m_main;
    SetupForm& m_setup;
};

}  // namespace dra
