// The instrument behind the transport: executes program messages against the property store,
// the IEEE 488.2 status registers and the error queue, and produces the replies. Not
// thread-safe; CScopeSim serialises access.
#pragma once

#include "PropertyTable.h"
#include "ScpiSyntax.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::sim {

struct InstrumentConfig {
    std::string manufacturer;
    std::string model;
    std::string serial;
    std::string firmware;
    int analogChannels = 4;
    int digitalChannels = 16;
};

// One query's reply; blocks are kept apart so the transport can inject faults into them.
struct ReplyPart {
    std::string bytes;
    bool block = false;
};

// Standard event status register bits.
enum EventStatusBit : int {
    kEsrOperationComplete = 0x01,
    kEsrQueryError = 0x04,
    kEsrDeviceError = 0x08,
    kEsrExecutionError = 0x10,
    kEsrCommandError = 0x20,
};

class CScpiEngine {
public:
    explicit CScpiEngine(InstrumentConfig config);

    // Executes one program message (without its terminator) and appends one part per query
    // that produced a reply.
    void Execute(std::string_view message, std::vector<ReplyPart>& replies);

    // Queues an error as the instrument would and sets its event status bit. An empty text
    // takes the standard text of the code.
    void PushError(int code, std::string_view text = {});

    // Sets what a query of `header` answers, bypassing type checks and read-only flags
    // ("CHAN1:RANG", "*TST?", "TRIG:LEV CHAN2"). False for a malformed header.
    bool Preset(std::string_view header, std::string_view reply);

    // What a query of `header` would answer now, without side effects; none when the query
    // would be an undefined header.
    std::optional<std::string> Value(std::string_view header) const;

    int EventStatus() const { return m_esr; }
    std::size_t ErrorCount() const { return m_errors.size(); }

    static constexpr std::size_t kErrorQueueSize = 30;

private:
    // A header resolved to its store slot and table rows.
    struct Target {
        std::string header;                  // canonical, e.g. "CHAN1:RANG"
        std::string slot;                    // store key: header, plus " KEY" when keyed
        std::string key;                     // keyed: the normalised first parameter
        const PropertyRow* row = nullptr;    // the header's row
        const PropertyRow* keyRow = nullptr; // keyed: the row of this key, else row
        std::size_t valueIndex = 0;          // first parameter that is part of the value
    };

    // Resolves absolute nodes and the parameters to a target; returns 0 or an error code
    // (a channel suffix out of range).
    int Resolve(std::vector<HeaderNode> nodes, bool query,
                const std::vector<std::string_view>& params, Target& t) const;
    // The target of a free-standing header text such as "TRIG:LEV CHAN2" or "*TST?".
    bool ResolveText(std::string_view text, Target& t) const;
    std::optional<std::string> Lookup(const Target& t) const;

    void ExecuteCommon(const ParsedHeader& h, const std::vector<std::string_view>& params,
                       std::vector<ReplyPart>& replies);
    void ExecuteQuery(const Target& t, std::vector<ReplyPart>& replies);
    void ExecuteCommand(const Target& t, const std::vector<std::string_view>& params);
    // Converts parameters to the reply form of the row, or returns an error code.
    int Convert(const PropertyRow& row, const std::vector<std::string_view>& values,
                std::string& out) const;
    ReplyPart WaveformBlock() const;
    int StatusByte() const;
    void Reset();

    InstrumentConfig m_config;
    std::unordered_map<std::string, std::string> m_store;
    std::map<std::string, std::unordered_map<std::string, std::string>> m_saved; // *SAV slots
    std::deque<std::pair<int, std::string>> m_errors;
    int m_esr = 0;
    int m_ese = 0;
    int m_sre = 0;
};

} // namespace qv::sim
