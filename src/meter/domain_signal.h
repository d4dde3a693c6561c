#pragma once

#include <cstdint>

namespace dra {

class HttpTransport;
class SetupForm;
class ListBox;

// Asks the domain page whether DR should run: 1 yes, 2 no, -1 neither or a failed request.
class DomainSignal {
public:
    DomainSignal(HttpTransport& transport, SetupForm& setup, ListBox& run_log)
        : m_transport(transport), m_setup(setup), m_log(run_log) {}
    std::int16_t fnc_Get_Domain_Signal();

private:
    HttpTransport& m_transport;
    SetupForm& m_setup;
    ListBox& m_log;
};

}  // namespace dra
