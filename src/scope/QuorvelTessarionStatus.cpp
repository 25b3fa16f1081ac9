// The driver class's setup memory and status registers.
#include "scope/QuorvelTessarion.h"

#include <string>

#include "scope/ServiceText.h"

namespace qv {

namespace {

// CheckRegisterPair refuses any register or sub-register outside 0 to count - 1, so that
// kRegisters and its columns can then be indexed.
constexpr int kRegisterCount = 6;
constexpr int kSubRegisterCount = 3;
// A reason holding any of these bits, such as 0x8000 | 0x1, is refused when the instrument has no
// overload registers.
constexpr LONG kOverloadReasons = 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000;
// Together with the lower bound of 1, a reason of 0 or one above 0xFFFFF is reported as an invalid
// long.
constexpr LONG kLargestReason = 0xFFFFF;

// One status register: the query of each sub-register (Condition, Event, Enable) or, where
// there is none, the text of the refusal; the Enable command with its mask, or the refusal of
// a write.
struct RegisterRow {
    // Per column, either the query sent or, where refused is set, the message reported instead; a
    // null entry reads 1 without any I/O.
    const char* read[kSubRegisterCount];
    bool refused[kSubRegisterCount];
    const char* write; // null: read only, and readOnly says so
    // The bits of a written value that are sent; higher bits are dropped.
    LONG mask;
    const char* readOnly;
};

// In QuorvelTessarionStatusRegisterEnum order. The Enable sub-register of the trigger and arm
// event registers reads 1 without I/O (their events always reach the status byte).
constexpr RegisterRow kRegisters[kRegisterCount] = {
    {{"Condition subregister invalid for StatusByte register.", "*STB?", "*SRE?"},
     {true, false, false},
     "*SRE",
     0xFF,
     nullptr},
    {{"Condition subregister invalid for StandardEvent register.", "*ESR?", "*ESE?"},
     {true, false, false},
     "*ESE",
     0xFF,
     nullptr},
    {{":OPER?", "Event subregister invalid for Operation register.", ":OPEE?"},
     {false, true, false},
     ":OPEE",
     0xFFFF,
     nullptr},
    {{"Condition subregister invalid for OverloadEvent register.", ":OVLR?", ":OVLE?"},
     {true, false, false},
     ":OVLE",
     0xFF,
     nullptr},
    {{"Condition subregister invalid for TriggerEvent register.", ":TER?", nullptr},
     {true, false, false},
     nullptr,
     0,
     "QuorvelTessarionStatusRegisterTriggerEvent is read only."},
    {{"Condition subregister invalid for ArmEvent register.", ":AER?", nullptr},
     {true, false, false},
     nullptr,
     0,
     "QuorvelTessarionStatusRegisterArmEvent is read only."},
};

constexpr int kOverloadEvent = QuorvelTessarionStatusRegisterOverloadEvent;
constexpr int kEnable = QuorvelTessarionStatusSubRegisterEnable;

// The enable bits a service-request reason sets: SRE, ESE, OPEE, OVLE.
struct ReasonRow {
    // The reason bit that selects this row; the other four values are OR-ed into the enable value
    // of the same name when that bit is set.
    LONG flag;
    LONG sre, ese, opee, ovle;
};
// Every row is tested for each request, so a reason with several bits sets the union of their
// rows.
constexpr ReasonRow kReasons[] = {
    {0x1, 0x10, 0, 0, 0},
    {0x2, 0x4, 0, 0, 0},
    {0x4, 0x20, 0x1, 0, 0},
    {0x8, 0x20, 0x4, 0, 0},
    {0x10, 0x20, 0x8, 0, 0},
    {0x20, 0x20, 0x10, 0, 0},
    {0x40, 0x20, 0x20, 0, 0},
    {0x80, 0x20, 0x40, 0, 0},
    {0x100, 0x20, 0x80, 0, 0},
    {0x400, 0x2, 0, 0, 0},
    {0x800, 0x1, 0, 0, 0},
    {0x2000, 0x80, 0, 0x8, 0},
    {0x4000, 0x80, 0, 0x20, 0},
    {0x8000, 0x80, 0, 0x1800, 0x1},
    {0x10000, 0x80, 0, 0x1800, 0x2},
    {0x20000, 0x80, 0, 0x1800, 0x4},
    {0x40000, 0x80, 0, 0x1800, 0x8},
    {0x80000, 0x80, 0, 0x1800, 0x10},
};

// The simulated value of one register pair: each pair keeps its own.
CStringA SimulatedRegisterKey(int reg, int sub) {
    // Example: register 2, sub-register 0 gives "IQuorvelTessarionStatus.Register[2,0]", so a put
    // and a later get of the same pair in simulation share one cache entry.
    CStringA key;
    key.Format("IQuorvelTessarionStatus.Register[%d,%d]", reg, sub);
    return key;
}

} // namespace

// ---- setup memory ------------------------------------------------------------------------------

HRESULT QuorvelTessarion::SendSetupFileCommand(const char* command, const char* method,
                                               const char* parameter, BSTR file) {
    // A null file is sent as an empty name, and any control character makes quoting fail. Example:
    // a file a"b goes out as :DISK:LOAD "a""b".
    const std::optional<std::string> quoted = QuoteScpiStringChecked(file ? BstrToUtf8(file) : "");
    if (!quoted)
        return ReportInvalidString(method, parameter, file ? file : u"");
    return Printf("%s %s", command, quoted->c_str());
}

HRESULT QuorvelTessarion::SetupMemory_Fetch(BSTR* setupFile) {
    // In simulation nothing is sent and *setupFile is left as it is.
    if (IsSimulating())
        return S_OK;
    // The caller's string is sent as the name to save under; it is read here, not filled.
    return SendSetupFileCommand(":DISK:SAVE:SETup", "Fetch", "pSetupFile", *setupFile);
}

HRESULT QuorvelTessarion::SetupMemory_Download(BSTR setupFile) {
    if (IsSimulating())
        return S_OK;
    return SendSetupFileCommand(":DISK:LOAD", "Download", "SetupFile", setupFile);
}

// ---- status ----------------------------------------------------------------------------------

HRESULT QuorvelTessarion::Status_Preset() {
    if (IsSimulating())
        return S_OK;
    // The overload enable is zeroed only after SendCommand succeeds and only where those registers
    // exist.
    const HRESULT hr = SendCommand();
    if (FAILED(hr) || !m_capabilities.HasOverloadRegisters)
        return hr;
    return Printf(":OVLE 0");
}

HRESULT QuorvelTessarion::Status_ConfigureServiceRequest(QuorvelTessarionSRQReasonEnum reason) {
    const bool overload = m_capabilities.HasOverloadRegisters;
    // The overload test runs before the range test, and both run in simulation too: 0x8000 without
    // overload registers gets the overload message, 0 gets the invalid-long one.
    if (!overload && (reason & kOverloadReasons) != 0)
        return ReportInvalidValue("ConfigureServiceRequest", "Reason",
                                  "Overload reasons not supported");
    if (reason > kLargestReason || reason < 1)
        return ReportInvalidLong("ConfigureServiceRequest", "Reason", reason);
    if (IsSimulating())
        return S_OK;
    // Example: reason 0x4 | 0x2000 gives sre 0x20 | 0x80 = 0xA0, ese 0x1, opee 0x8, ovle 0; an
    // in-range bit with no row, such as 0x200, adds nothing.
    LONG sre = 0, ese = 0, opee = 0, ovle = 0;
    for (const ReasonRow& row : kReasons)
        if ((reason & row.flag) != 0) {
            sre |= row.sre;
            ese |= row.ese;
            opee |= row.opee;
            ovle |= row.ovle;
        }
    // *CLS goes first in the same message, then each enable value; :OVLE is sent only where it
    // exists.
    if (overload)
        return Printf("*CLS; *SRE %d; *ESE %d; :OPEE %d; :OVLE %d", sre, ese, opee, ovle);
    return Printf("*CLS; *SRE %d; *ESE %d; :OPEE %d", sre, ese, opee);
}

HRESULT QuorvelTessarion::Status_Clear() {
    if (IsSimulating())
        return S_OK;
    return SendCommand();
}

HRESULT QuorvelTessarion::CheckRegisterPair(const char* method,
                                            QuorvelTessarionStatusRegisterEnum reg,
                                            QuorvelTessarionStatusSubRegisterEnum sub) {
    if (reg < 0 || reg >= kRegisterCount)
        return ReportInvalidLong(method, "Register", reg);
    if (sub < 0 || sub >= kSubRegisterCount)
        return ReportInvalidLong(method, "SubRegister", sub);
    if (reg == kOverloadEvent && !m_capabilities.HasOverloadRegisters)
        return ReportInvalidValue(method, "Register",
                                  "QuorvelTessarionStatusRegisterOverloadEvent not supported");
    return S_OK;
}

HRESULT QuorvelTessarion::Status_get_Register(QuorvelTessarionStatusRegisterEnum reg,
                                              QuorvelTessarionStatusSubRegisterEnum sub,
                                              LONG* val) {
    *val = -1;
    // *val is set to -1 before validation and overwritten only on success, so every failure leaves
    // -1.
    HRESULT hr = CheckRegisterPair("get_Register", reg, sub);
    if (FAILED(hr))
        return hr;
    // Simulation skips the table: any valid pair, a refused one included, reads 0 until a put
    // stores a value.
    if (IsSimulating()) {
        *val = 0;
        (void)GetCacheEntry<LONG>(SimulatedRegisterKey(reg, sub))->GetValue(val);
        return S_OK;
    }
    const RegisterRow& row = kRegisters[reg];
    // A refused pair, such as Condition of StatusByte, reports the text held in that column.
    if (row.refused[sub])
        return ReportInvalidValue("get_Register", "SubRegister", row.read[sub]);
    // Only the Enable column of TriggerEvent and ArmEvent is null here.
    if (!row.read[sub]) {
        *val = 1;
        return S_OK;
    }
    LONG value = -1;
    // The query keeps the current time-out, and *val takes the reply only when it succeeds.
    hr = QueryLong(CStringA(row.read[sub]), &value, kKeepTimeout);
    if (SUCCEEDED(hr))
        *val = value;
    return hr;
}

HRESULT QuorvelTessarion::Status_put_Register(QuorvelTessarionStatusRegisterEnum reg,
                                              QuorvelTessarionStatusSubRegisterEnum sub, LONG val) {
    HRESULT hr = CheckRegisterPair("put_Register", reg, sub);
    if (FAILED(hr))
        return hr;
    if (IsSimulating()) {
        // Any valid pair, Condition and Event included, is stored in simulation.
        GetCacheEntry<LONG>(SimulatedRegisterKey(reg, sub))->SetValue(val);
        return S_OK;
    }
    const RegisterRow& row = kRegisters[reg];
    // The register is checked before the sub-register, so writing Condition of TriggerEvent
    // reports the register as read only.
    if (!row.write)
        return ReportInvalidValue("put_Register", "Register", row.readOnly);
    if (sub != kEnable)
        return ReportInvalidValue("put_Register", "SubRegister",
                                  "Condition and Event SubRegisters are read only.");
    // Example: 0x1FF to StatusByte's Enable sends "*SRE 255"; the same value to Operation's Enable
    // sends ":OPEE 511".
    return Printf("%s %d", row.write, val & row.mask);
}

HRESULT QuorvelTessarion::Status_get_SerialPoll(LONG* val) {
    // No simulation check here; ReadStatusByte does all the work.
    return ReadStatusByte(val);
}

} // namespace qv
