// What the trigger tests share: a driver on the simulator of one model, with the instrument
// status polled after every command so that an instrument error is the call's result.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "scope/ScopeTestSupport.h"
#include "scope/ScriptedScope.h"

namespace qv::testing {

class TriggerSimScope {
public:
    explicit TriggerSimScope(const std::string& model = "QTK04004",
                             std::vector<std::string> options = {}) {
        sim = std::make_unique<sim::CScopeSim>(
            sim::SimOptions{.model = model, .options = std::move(options)});
        sim->Start();
        initialized =
            Initialize(*scope, SocketResource(*sim).c_str(), true, false, "QueryInstrStatus=true");
        trigger = Interface<IQuorvelTessarionTrigger>(*scope);
        sim->ClearLog();
    }
    // The messages since the last call without the status polls, fenced so that nothing still
    // on its way is missed.
    std::vector<std::string> Sent() {
        std::vector<std::string> sent;
        for (std::string& m : SentBeforeFence(*sim, *scope))
            if (m != "*ESR?" && m.find("SYST:ERR?") == std::string::npos)
                sent.push_back(std::move(m));
        return sent;
    }
    std::string Value(const char* header) const { return sim->Value(header).value_or("?"); }
    LONG Type() {
        QuorvelTessarionTriggerTypeEnum type{};
        EXPECT_EQ(trigger->get_Type(&type), S_OK);
        return type;
    }

    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
    HRESULT initialized = E_FAIL;
    CComPtr<IQuorvelTessarionTrigger> trigger;
};

} // namespace qv::testing
