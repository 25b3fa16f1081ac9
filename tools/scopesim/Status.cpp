/*
 * Implements the status model's error queue, event register and status byte, plus the engine's
 * commands that read the instrument's registers and write their enables. Errors enter through
 * PushError, which also sets the event bit for the code's class, and PopError drains them oldest
 * first. StatusByte keeps no state of its own: each call combines the queue, the event register,
 * the trigger latch and the operation condition with their enables.
 */
#include "Status.h"

#include "ScpiEngine.h"

#include <charconv>

namespace qv::sim {

namespace {

struct StandardError {
    int code;
    std::string_view text;
};

// Codes not listed here are named after their hundreds class by ErrorText.
constexpr StandardError kStandardErrors[] = {
    {-100, "Command error"},
    {-102, "Syntax error"},
    {-104, "Data type error"},
    {-108, "Parameter not allowed"},
    {-109, "Missing parameter"},
    {-113, "Undefined header"},
    {-114, "Header suffix out of range"},
    {-200, "Execution error"},
    {-221, "Settings conflict"},
    {-222, "Data out of range"},
    {-223, "Too much data"},
    {-224, "Illegal parameter value"},
    {-256, "File name not found"},
    {-300, "Device-specific error"},
    {-350, "Queue overflow"},
    {-400, "Query error"},
    {-410, "Query INTERRUPTED"},
};

int EventBitOf(int code) {
    // Codes are classed by hundreds: -100 to -199 are command errors, -200 to -299 execution
    // errors and -400 to -499 query errors. Every other code, including -3xx, positive codes and
    // -500 and below, counts as a device error.
    if (code <= -100 && code > -200) {
        return kEsrCommandError;
    }
    if (code <= -200 && code > -300) {
        return kEsrExecutionError;
    }
    if (code <= -400 && code > -500) {
        return kEsrQueryError;
    }
    return kEsrDeviceError; // -3xx and the instrument's own positive codes
}

} // namespace

std::string_view ErrorText(int code) {
    for (const StandardError& e : kStandardErrors) {
        if (e.code == code) {
            return e.text;
        }
    }
    // Integer division truncates toward zero, so -131 becomes -100, "Command error". The recursion
    // ends after one step because a class is its own class: -950 goes to -900, which is not
    // listed, and then to the device-specific text, as do positive codes and -1 to -99.
    const int cls = (code / 100) * 100;
    return cls != code && cls < 0 ? ErrorText(cls) : std::string_view("Device-specific error");
}

void CStatusModel::PushError(int code, std::string_view text) {
    // The event bit is set for the given code even when the queue is full and the code itself is
    // dropped.
    m_esr |= EventBitOf(code);
    if (m_errors.size() >= kErrorQueueSize) {
        // The last slot is overwritten instead of appending, so the queue stays at 30 entries, the
        // oldest survive, and further overflows only rewrite the same -350 entry.
        m_errors.back() = {-350, std::string(ErrorText(-350))};
        return;
    }
    m_errors.emplace_back(code, std::string(text.empty() ? ErrorText(code) : text));
}

std::string CStatusModel::PopError() {
    if (m_errors.empty()) {
        return "0,\"No error\"";
    }
    auto [code, text] = std::move(m_errors.front());
    m_errors.pop_front();
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, code);
    std::string reply(buf, r.ptr);
    reply += ",\"";
    // Quotes inside the text are doubled so the reply stays one string: a"b is sent as "a""b".
    for (char c : text) {
        reply += c;
        if (c == '"') {
            reply += '"';
        }
    }
    reply += '"';
    return reply;
}

int CStatusModel::ReadEvents() {
    return std::exchange(m_esr, 0);
}

void CStatusModel::Clear() {
    m_errors.clear();
    m_esr = 0;
    m_ovlr = 0;
    // Only the event and latched registers are cleared; the enables m_ese, m_sre, m_opee and
    // m_ovle keep their values.
    m_ter = false;
    m_aer = false;
}

int CStatusModel::Operation(int condition) const {
    // The overload bit of the given condition is replaced, not merged: it is set exactly when a
    // latched overload bit is enabled.
    return (m_ovlr & m_ovle) != 0 ? condition | kOperOverload : condition & ~kOperOverload;
}

int CStatusModel::StatusByte(int operationCondition, bool messageAvailable) const {
    int stb = 0;
    if (m_ter) {
        stb |= kStbTrigger;
    }
    if (!m_errors.empty()) {
        stb |= kStbMessage;
    }
    if (messageAvailable) {
        stb |= kStbMessageAvailable;
    }
    if ((m_esr & m_ese) != 0) {
        stb |= kStbEventSummary;
    }
    if ((Operation(operationCondition) & m_opee) != 0) {
        stb |= kStbOperation;
    }
    // Bit 6 is masked out of the enable, so setting it alone in *SRE never requests service. With
    // *SRE at 0x04 and a queued error, the byte reads 0x44.
    if ((stb & m_sre & ~kStbRequestService) != 0) {
        stb |= kStbRequestService;
    }
    return stb;
}

// ---------------------------------------------------------------------------------------------
// The engine's queries and commands of the instrument's registers.

CScpiEngine::Answer CScpiEngine::StatusRegister(const Target& t, bool peek) {
    int value = 0;
    // peek reads without clearing; otherwise the read clears the latched register. OPER is a
    // condition and is never cleared, and any header not matched here reads the arm register.
    if (t.header == "OPER") {
        value = m_status.Operation(OperationCondition());
    } else if (t.header == "OVLR") {
        value = peek ? m_status.Overload() : m_status.ReadOverload();
    } else if (t.header == "TER") {
        value = (peek ? m_status.Trigger() : m_status.ReadTrigger()) ? 1 : 0;
    } else {
        value = (peek ? m_status.Arm() : m_status.ReadArm()) ? 1 : 0;
    }
    return {ReplyPart{FormatInteger(value)}};
}

CScpiEngine::Answer CScpiEngine::EnableRegister(const Target& t, bool query, const Params& params) {
    // Any header other than OPEE addresses the overload enable.
    int& reg = t.header == "OPEE" ? m_status.OperationEnable() : m_status.OverloadEnable();
    if (query) {
        return {ReplyPart{FormatInteger(reg)}};
    }
    std::string value;
    if (const int err = Convert(t, *t.row, params, value); err != 0) {
        return {{}, err};
    }
    double x = 0;
    // The text Convert produced is parsed back, and the cast truncates it toward zero.
    ParseNumber(value, x);
    reg = static_cast<int>(x);
    return {};
}

} // namespace qv::sim
