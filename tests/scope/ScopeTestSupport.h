// What the driver-class tests share: the simulator for one model and the messages it received,
// readable dumps of the
// capability block and the ranges, the names of a repeated capability's instances, and a
// node's command stack as an entry point pushes onto it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "core/ChildNode.h"
#include "core/Node.h"
#include "scope/ModelCapabilities.h"

namespace qv::testing {

// A started simulator that reports `model` and lists the digital-channel option in "*OPT?"
// when asked to.
inline std::unique_ptr<sim::CScopeSim> StartScopeSim(const std::string& model, bool digitalOption) {
    sim::SimOptions options{.model = model};
    if (digitalOption)
        options.options = {"DIG16"};
    auto sim = std::make_unique<sim::CScopeSim>(options);
    sim->Start();
    return sim;
}

inline std::string SocketResource(const sim::CScopeSim& sim) {
    return "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
}

// The messages the simulator received since the last take, once at least `atLeast` are in or
// `wait` has passed (a command without reply reaches the log a moment after the call returned).
inline std::vector<std::string> TakeLog(sim::CScopeSim& sim, std::size_t atLeast = 0,
                                        std::chrono::milliseconds wait = std::chrono::seconds(2)) {
    if (atLeast)
        (void)sim.WaitForLog(atLeast, wait);
    std::vector<std::string> log = sim.Log();
    sim.ClearLog();
    return log;
}

// The query that fences a connection: the simulator answers each connection's messages in
// order, so its reply proves that every message sent before it is in the log.
inline constexpr const char* kFenceQuery = "*IDN?";

// The messages the simulator received before a fence, and clears the log. `fence` sends
// kFenceQuery on the connection under test and reads its reply (the driver's own session for
// the COM objects, the C API's session for its functions); the fence and whatever followed it
// (a status poll) are left out. A check that nothing was sent therefore sees a command that was
// still on its way when the call returned, without waiting a fixed time. An empty vector with
// a failure recorded when the fence itself failed.
inline std::vector<std::string> SentBeforeFence(sim::CScopeSim& sim,
                                                const std::function<HRESULT()>& fence) {
    const HRESULT hr = fence();
    std::vector<std::string> log = sim.Log();
    sim.ClearLog();
    const auto last = std::find(log.rbegin(), log.rend(), std::string(kFenceQuery));
    if (FAILED(hr) || last == log.rend()) {
        ADD_FAILURE() << "the fence query failed (" << std::hex << static_cast<unsigned>(hr)
                      << ") or never reached the simulator";
        return {};
    }
    log.erase(std::prev(last.base()), log.end());
    return log;
}

// The same, fenced through a driver object's session (no status poll, the session's time-out).
inline std::vector<std::string> SentBeforeFence(sim::CScopeSim& sim, CNode& driver) {
    return SentBeforeFence(sim, [&driver] {
        HRESULT hr = driver.WriteStringNoPoll(CStringA(kFenceQuery), -2);
        CStringA reply;
        if (SUCCEEDED(hr))
            hr = driver.ReadString(&reply, -2);
        return hr;
    });
}

inline std::string Describe(const ModelCapabilities& c) {
    std::ostringstream out;
    static const char* const kFlagNames[] = {
        "GndCoupling", "AcCoupling",   "AutoLevelModifier", "50OhmInput",
        "1MOhmInput",  "Overload",     "ClearProtection",   "ProbeSkew",
        "Labels",      "HiRes",        "PeakDetect",        "ExternalTrigger",
        "TvTrigger",   "EdgeCoupling", "NoiseReject",       "NrejHysteresis"};
    for (size_t bit = 0; bit < kCapabilityFlagFields.size(); ++bit)
        out << (c.*kCapabilityFlagFields[bit] ? "+" : "-") << kFlagNames[bit] << " ";
    out << "analog " << c.AnalogChannelCount << " digital " << c.DigitalChannelCount << " max "
        << c.MaxInputFrequency << " limit " << c.BandwidthLimitFrequency;
    return out.str();
}

inline std::string Describe(const SourceIndexRanges& r) {
    std::ostringstream out;
    out << "analog " << r.AnalogChannelIndexFirst << ".." << r.AnalogChannelIndexLast << " digital "
        << r.DigitalChannelIndexFirst << ".." << r.DigitalChannelIndexLast << " math "
        << r.MathIndexFirst << ".." << r.MathIndexLast << " other " << r.OtherSourceIndexFirst
        << ".." << r.OtherSourceIndexLast;
    return out.str();
}

// The instance names of a repeated capability in index order; an instance whose index is not
// its position shows as "?".
inline std::vector<std::string> InstanceNames(const CNode& parent, const char* className) {
    std::vector<std::string> names;
    if (const std::vector<CNode*>* instances = parent.GetRepCapCollection(className))
        for (size_t i = 0; i < instances->size(); ++i) {
            const auto* repCap = dynamic_cast<const CRepCap*>((*instances)[i]);
            const bool inPlace = repCap && repCap->GetIndex() == static_cast<int>(i);
            names.push_back(inPlace ? repCap->GetInstanceName().GetString() : "?");
        }
    return names;
}

// "<prefix><first>" to "<prefix><first + count - 1>".
inline std::vector<std::string> NumberedNames(const char* prefix, int first, int count) {
    std::vector<std::string> names;
    for (int n = first; n < first + count; ++n)
        names.push_back(prefix + std::to_string(n));
    return names;
}

// A node's command stack, pushed and popped as an entry point does around the implementation.
class CommandStacks : public CNode {
public:
    static std::vector<CStringA>& Commands(CNode& node) {
        return node.*(&CommandStacks::m_commandStack);
    }
    static std::vector<CStringA>& ResponseFormats(CNode& node) {
        return node.*(&CommandStacks::m_responseFormatStack);
    }
};

class PushedCommand {
public:
    PushedCommand(CNode& node, const char* command, const char* format = nullptr)
        : m_node(node), m_format(format != nullptr) {
        CommandStacks::Commands(node).emplace_back(command);
        if (m_format)
            CommandStacks::ResponseFormats(node).emplace_back(format);
    }
    ~PushedCommand() {
        (void)m_node.PopCommand();
        if (m_format)
            (void)m_node.PopResponseFormat();
    }
    PushedCommand(const PushedCommand&) = delete;
    PushedCommand& operator=(const PushedCommand&) = delete;

private:
    CNode& m_node;
    bool m_format;
};

} // namespace qv::testing
