#pragma once

#include "dr/dr_event_state.h"

#include <functional>

namespace dra {

class MainForm;
class SetupForm;
class EventLoop;
class IniFileModule;
class HttpTransport;
class ReplyDecoder;
class CoolSetpoint;
class PanelLock;
class MeterReader;
class DomainSignal;
class AlertQueue;
class TrayIcon;
class ExecuteWait;
class MessageBoxes;
struct ConnectionSettings;
struct TstatValues;

struct DrDeps {
    MainForm& main;
    SetupForm& setup;
    EventLoop& loop;
    IniFileModule& ini;
    const ConnectionSettings& connection;
    std::function<void()> get_configuration;  // sub_Get_Configuration
    HttpTransport& transport;
    ReplyDecoder& decoder;
    TstatValues& values;
    CoolSetpoint& setpoint;
    PanelLock& lock;
    MeterReader& meter;
    DomainSignal& domain;
    AlertQueue& alerts;
    TrayIcon& tray;
    ExecuteWait& wait;
    MessageBoxes& boxes;
};

// The access cycle and the DR event: decision, pre-DR setup, engagement, countdown, abort,
// restore, uptime and completion. Wires cmd_Access_TSTAT and Timer_DR_Countdown on construction.
class DrController {
public:
    explicit DrController(DrDeps deps);
    ~DrController();

    // The click handler of cmd_Access_TSTAT: one access cycle.
    void cmd_Access_TSTAT_Click();
    void sub_Request_DR_Abort();
    void Timer_DR_Countdown_Timer();

    DR_Event_State state;
    bool Access_Cycle_Busy = false;

private:
    struct Impl;
    DrDeps d;
};

}  // namespace dra
