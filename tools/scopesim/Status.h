// IEEE 488.2 status reporting of the simulated instrument: the error queue, the standard event
// status register, the status byte with its service request enable, and the instrument's
// operation, overload, trigger-event and arm-event registers. Each register and its enable is
// its own state; *CLS clears the event registers and the queue, never an enable.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace qv::sim {

// Standard event status register bits.
enum EventStatusBit : int {
    kEsrOperationComplete = 0x01,
    kEsrQueryError = 0x04,
    kEsrDeviceError = 0x08,
    kEsrExecutionError = 0x10,
    kEsrCommandError = 0x20,
};

// Status byte bits.
enum StatusByteBit : int {
    kStbTrigger = 0x01,          // the trigger event register is set
    kStbMessage = 0x04,          // the error queue is not empty
    kStbMessageAvailable = 0x10, // a reply is waiting to be read
    kStbEventSummary = 0x20,     // *ESR & *ESE
    kStbRequestService = 0x40,   // the status byte & *SRE, bit 6 excluded
    kStbOperation = 0x80,        // OPER condition & OPEE
};

// Operation status condition bits (":OPER?").
enum OperationBit : int {
    kOperRunning = 0x0008,     // an acquisition is running
    kOperWaitTrigger = 0x0020, // armed, waiting for a trigger
    kOperOverload = 0x0800,    // OVLR & OVLE
};

// The standard text of an error code.
std::string_view ErrorText(int code);

class CStatusModel {
public:
    static constexpr std::size_t kErrorQueueSize = 30;

    // Queues an error and sets its event status bit; an empty text takes the standard one.
    // A full queue keeps its oldest entries and says so in its last one.
    void PushError(int code, std::string_view text = {});
    // The oldest error as "code,\"text\"", removed; "0,\"No error\"" when there is none.
    std::string PopError();
    std::size_t ErrorCount() const { return m_errors.size(); }

    void SetEvents(int bits) { m_esr |= bits; }
    int Events() const { return m_esr; }
    int ReadEvents(); // *ESR?: returns and clears

    int& EventEnable() { return m_ese; }
    int& ServiceEnable() { return m_sre; }
    int& OperationEnable() { return m_opee; }
    int& OverloadEnable() { return m_ovle; }

    // Event registers that reading clears.
    void LatchTrigger() { m_ter = true; }
    bool ReadTrigger() { return std::exchange(m_ter, false); }
    bool Trigger() const { return m_ter; }
    void LatchArm() { m_aer = true; }
    bool ReadArm() { return std::exchange(m_aer, false); }
    bool Arm() const { return m_aer; }
    // Overload bits: bit n-1 for analog channel n, bit 4 for the external input.
    void LatchOverload(int bits) { m_ovlr |= bits; }
    int ReadOverload() { return std::exchange(m_ovlr, 0); }
    int Overload() const { return m_ovlr; }

    // *CLS.
    void Clear();

    // The operation condition with its overload summary bit.
    int Operation(int condition) const;
    int StatusByte(int operationCondition, bool messageAvailable) const;

private:
    std::deque<std::pair<int, std::string>> m_errors;
    int m_esr = 0;
    int m_ese = 0;
    int m_sre = 0;
    int m_opee = 0;
    int m_ovle = 0;
    int m_ovlr = 0;
    bool m_ter = false;
    bool m_aer = false;
};

} // namespace qv::sim
