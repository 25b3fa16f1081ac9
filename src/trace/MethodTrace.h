// The trace record of one call: what every entry point writes into the driver's trace.
//
// How an entry point traces its call (the whole API):
//
//     HRESULT hr = S_OK;
//     {
//         CMethodTrace trace(node->GetTraceFile(), "IIviScopeAcquisition",
//                            "put_NumberOfAverages", &hr, [&](CTraceParameterList& params) {
//                                params.push_back(CTraceParameter::InLong("val", val));
//                            });
//         hr = ...the call's work, which may call other entry points...;
//     } // the record ends here: after hr is final, before the call context is popped
//     return hr;
//
// - The parameter callback runs only while the trace is recording; otherwise the record costs
//   one inline load and a few stores. CTraceFile::IsRecording(file) is the same test for an
//   entry point that wants it before anything else.
// - Construction writes the start record: a "Method" element with "Name", "Interface",
//   "StartTime" (local h:m:s:ms), "Thread" and "Timestamp" (a monotonic nanosecond counter),
//   then one "Parameter" element per In and InOut parameter, in list order.
// - Destruction writes the end record: one "Parameter" element per Out and InOut parameter (read
//   through the caller's variables at that moment), "HRESULT" with "Value" (*result as
//   0x%08X) and, for a failure, "Message" (the description of the thread's error information,
//   which is then given back to the thread unchanged), and "Execution" with "ExecutionTime" (in
//   seconds, %e). Calls made during the call are recorded inside its "Method" element.
// - When the outermost record of a thread ends, its text (with the nested records) goes to the
//   file in one piece and to the trace plug-ins, then the periodic save runs. After that, or
//   after an inactive record, a close requested by the driver's Close is carried out, unless
//   the call runs inside another recorded call of the same trace (then that one does it).
// - A record that started while the trace was not recording writes nothing, also at its end;
//   one that started while recording completes even if recording is paused meanwhile.
// - Nothing here fails, throws or changes the entry point's result or error information.
// - Records of one trace are built per thread; the caller holds the lock of the object whose
//   entry point runs, as for any other work on the driver.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/atlstr.h"
#include "platform/oleauto.h"
#include "trace/TraceFile.h"
#include "trace/TraceXml.h"

namespace qv {

// One parameter of a traced call. In parameters hold a copy of the value; Out and InOut
// parameters refer to the caller's variable, which must live until the record ends (the
// entry point's own parameters do), and are read when the record writes them. Array
// parameters write "NumDims", "DimSizes", "DataType" and, with TraceArray on, up to
// TraceArraySizeMax "Element" children of a one-dimensional array. Movable, not copyable.
class CTraceParameter {
public:
    static constexpr int kIn = 0;
    static constexpr int kOut = 1;
    static constexpr int kInOut = 2;

    // The empty record (no name, VT_EMPTY, direction In), for the entry point to fill.
    CTraceParameter() noexcept { VariantInit(&m_value); }
    CTraceParameter(CTraceParameter&& other) noexcept;
    CTraceParameter& operator=(CTraceParameter&& other) noexcept;
    CTraceParameter(const CTraceParameter&) = delete;
    CTraceParameter& operator=(const CTraceParameter&) = delete;
    ~CTraceParameter() { Destroy(); }

    static CTraceParameter Init() noexcept { return CTraceParameter(); }

    // ---- In: a copy of the value ------------------------------------------------------------
    // long and enumeration values: VT_I4.
    static CTraceParameter InLong(const CStringA& name, LONG value);
    template <class E>
    requires std::is_enum_v<E> &&(sizeof(E) == sizeof(LONG)) static CTraceParameter
        InLong(const CStringA& name, E value) {
        return InLong(name, static_cast<LONG>(value));
    }
    static CTraceParameter InShort(const CStringA& name, SHORT value);
    static CTraceParameter InBool(const CStringA& name, VARIANT_BOOL value);
    static CTraceParameter InDouble(const CStringA& name, double value);
    // A null string is written as an empty value.
    static CTraceParameter InString(const CStringA& name, BSTR value);
    static CTraceParameter InInterface(const CStringA& name, IUnknown* value);
    static CTraceParameter InVariant(const CStringA& name, const VARIANT& value);
    // The array as passed; written at the start of the call only.
    static CTraceParameter InArray(const CStringA& name, SAFEARRAY* array);

    // ---- Out and InOut: the caller's variable, read when written -----------------------------
    static CTraceParameter OutLong(const CStringA& name, LONG* variable);
    static CTraceParameter InOutLong(const CStringA& name, LONG* variable);
    template <class E>
    requires std::is_enum_v<E> &&(sizeof(E) == sizeof(LONG)) static CTraceParameter
        OutLong(const CStringA& name, E* variable) {
        return OutLong(name, reinterpret_cast<LONG*>(variable));
    }
    template <class E>
    requires std::is_enum_v<E> &&(sizeof(E) == sizeof(LONG)) static CTraceParameter
        InOutLong(const CStringA& name, E* variable) {
        return InOutLong(name, reinterpret_cast<LONG*>(variable));
    }
    static CTraceParameter OutShort(const CStringA& name, SHORT* variable);
    static CTraceParameter InOutShort(const CStringA& name, SHORT* variable);
    static CTraceParameter OutBool(const CStringA& name, VARIANT_BOOL* variable);
    static CTraceParameter InOutBool(const CStringA& name, VARIANT_BOOL* variable);
    static CTraceParameter OutDouble(const CStringA& name, double* variable);
    static CTraceParameter InOutDouble(const CStringA& name, double* variable);
    static CTraceParameter OutString(const CStringA& name, BSTR* variable);
    static CTraceParameter InOutString(const CStringA& name, BSTR* variable);
    // Any interface pointer variable; written as "(interface)".
    template <class I>
    static CTraceParameter OutInterface(const CStringA& name, I** variable) {
        return ByReference(name, VT_UNKNOWN, reinterpret_cast<IUnknown**>(variable), kOut);
    }
    // Written as "(variant)", type "VARIANT".
    static CTraceParameter OutVariant(const CStringA& name, VARIANT* variable);
    static CTraceParameter InOutVariant(const CStringA& name, VARIANT* variable);
    // An array the call fills or replaces: the array the variable holds when the record is
    // written (InOut: at the start and at the end; Out: at the end).
    static CTraceParameter OutArray(const CStringA& name, SAFEARRAY** variable);
    static CTraceParameter InOutArray(const CStringA& name, SAFEARRAY** variable);

    // Clears the value (never what a by-reference value refers to) and the name.
    void Destroy() noexcept;
    // Writes the attributes and children of the "Parameter" element whose start tag the
    // caller opened: "Name", "Direction", then the value. E_UNEXPECTED for a direction other
    // than 0 to 2 (its "Direction" is then empty).
    [[nodiscard]] HRESULT Write(CTraceElementWriter& writer, const CTraceFile& file) const;

    // The record, as the entry point may fill it after Init.
    CStringA m_strName;
    // In: the value; Out and InOut: VT_BYREF with the parameter's type.
    VARIANT m_value;
    // An array parameter: the array as it came in.
    SAFEARRAY* m_pArray = nullptr;
    // An array the call may replace: the caller's variable; wins over m_pArray when set.
    SAFEARRAY** m_ppArray = nullptr;
    int m_nDirection = kIn;

private:
    static CTraceParameter ByReference(const CStringA& name, VARTYPE vt, void* variable,
                                       int direction);
};

using CTraceParameterList = std::vector<CTraceParameter>;

// The records of one thread's outermost recorded call and the calls nested in it, built in
// memory and written to the file when the outermost call ends. Internal to CMethodTrace.
struct CTraceNest {
    CTraceNest(CTraceFile* file, CTraceNest* outer, uint64_t session)
        : pFile(file), pOuter(outer), nSession(session), writer(1) {}
    CTraceFile* pFile;
    // The thread's next enclosing nest (of another trace file), or null.
    CTraceNest* pOuter;
    uint64_t nSession;
    CTraceElementWriter writer;
    // Writing failed (out of memory) somewhere in the nest: it is dropped, not written half.
    bool bBroken = false;
};

class CMethodTrace {
public:
    // A call without parameters.
    CMethodTrace(CTraceFile* file, std::string_view interfaceName, std::string_view methodName,
                 HRESULT* result) noexcept
        : m_pFile(file), m_pResult(result) {
        if (CTraceFile::IsRecording(file))
            Start(interfaceName, methodName);
    }
    // addParameters(CTraceParameterList&) appends the call's parameters in declaration order;
    // it runs only while the trace is recording. The record owns them from then on.
    template <class AddParameters>
    requires std::invocable<AddParameters&, CTraceParameterList&>
    CMethodTrace(CTraceFile* file, std::string_view interfaceName, std::string_view methodName,
                 HRESULT* result, AddParameters&& addParameters)
    noexcept : m_pFile(file), m_pResult(result) {
        if (!CTraceFile::IsRecording(file))
            return;
        try {
            addParameters(m_params);
        } catch (...) {
            return; // no record rather than a wrong one
        }
        Start(interfaceName, methodName);
    }
    ~CMethodTrace() {
        if (m_bActive || (m_pFile != nullptr && m_pFile->IsCloseRequested()))
            Finish();
    }
    CMethodTrace(const CMethodTrace&) = delete;
    CMethodTrace& operator=(const CMethodTrace&) = delete;

    // The start record was written, so the end record will be.
    bool IsActive() const noexcept { return m_bActive; }

private:
    void Start(std::string_view interfaceName, std::string_view methodName) noexcept;
    // The end record, the delivery and save of an outermost record, and the close check.
    void Finish() noexcept;
    void WriteStartRecord(std::string_view interfaceName, std::string_view methodName);
    [[nodiscard]] HRESULT WriteEndRecord();

    CTraceFile* m_pFile;
    HRESULT* m_pResult;
    bool m_bActive = false;
    // The nest this record writes into: its own when it is the thread's outermost record of
    // the trace, else the enclosing record's.
    CTraceNest* m_pNest = nullptr;
    std::optional<CTraceNest> m_ownNest;
    CTraceParameterList m_params;
    uint64_t m_nStartCounter = 0;
};

} // namespace qv
