#pragma once

namespace dra {

class HttpTransport;
class SetupForm;
class ListBox;

// What the domain page said when it was asked.
enum class DomainAnswer {
    NotAsked,
    Yes,
    No,
    OtherText,  // a page that says neither
    Failed,     // no reply, or an error page
};

// Asks the domain page whether DR should run.
class DomainSignal {
public:
    DomainSignal(HttpTransport& transport, SetupForm& setup, ListBox& run_log)
        : m_transport(transport), m_setup(setup), m_log(run_log) {}
    // Yes, No (a page with both says No), OtherText, or Failed; never NotAsked.
    DomainAnswer fnc_Get_Domain_Signal();

private:
    HttpTransport& m_transport;
    SetupForm& m_setup;
    ListBox& m_log;
};

}  // namespace dra
