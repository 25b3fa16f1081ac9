// Holds the driver's instrument status poll off for a scope, for an operation whose own query
// must not be followed by "*ESR?" (the error query, the wait for completion). The flag comes
// back on every path.
#pragma once

#include "core/Driver.h"

namespace qv {

class CStatusPollSuspended {
public:
    explicit CStatusPollSuspended(CDriver& driver)
        : m_driver(driver), m_bWasOn(driver.IsQueryInstrumentStatusEnabled()) {
        m_driver.SetQueryInstrumentStatusFlag(false);
    }
    ~CStatusPollSuspended() { m_driver.SetQueryInstrumentStatusFlag(m_bWasOn); }
    CStatusPollSuspended(const CStatusPollSuspended&) = delete;
    CStatusPollSuspended& operator=(const CStatusPollSuspended&) = delete;

private:
    CDriver& m_driver;
    bool m_bWasOn;
};

} // namespace qv
