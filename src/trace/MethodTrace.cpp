/*
 * Records traced COM method calls as nested Method elements. Start writes the name, interface,
 * wall-clock start, thread, counter timestamp and incoming parameters, and Finish adds the
 * outgoing parameters, the HRESULT with any error message, and the execution time. Calls on one
 * thread that trace to the same CTraceFile share the nest the outermost call created, so inner
 * records land inside the outer one. Only that outermost call pops the nest, commits its text and
 * asks the file to save, and a requested Close waits until no call of that file is open on the
 * thread.
 */
#include "trace/MethodTrace.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "platform/com.h"
#include "platform/unicode.h"

namespace qv {
namespace {

// The innermost nest of the thread: its records being built, innermost trace file first.
thread_local CTraceNest* t_pInnermostNest = nullptr;

// Walks the thread's chain outward and returns the first nest for this file, so a call made inside
// another call of the same trace writes into that writer; nullptr means no call of this file is
// open on the thread.
CTraceNest* FindNest(const CTraceFile* file) noexcept {
    for (CTraceNest* nest = t_pInnermostNest; nest; nest = nest->pOuter)
        if (nest->pFile == file)
            return nest;
    return nullptr;
}

// The kernel thread id is fetched once per thread and cached in a thread_local, so later records
// skip the system call.
int CurrentThreadId() noexcept {
    thread_local const int id = static_cast<int>(::gettid());
    return id;
}

// Nanoseconds from the monotonic clock, which wall-clock adjustments do not move, so differences
// stay non-negative; e.g. tv_sec 2 and tv_nsec 500 give 2000000500.
uint64_t Counter() noexcept {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
// Ticks per second of Counter: WriteEndRecord divides a tick difference by it, so 2500000 ticks
// become 0.0025 seconds.
constexpr double kCounterFrequency = 1e9;

// Number text for attribute values, without the locale.
class CNumberText {
public:
    // std::to_chars ignores the locale, so decimal points and digit grouping never vary; 64 bytes
    // hold any 64-bit integer with its sign.
    template <class T>
    explicit CNumberText(T value) {
        m_nLength = static_cast<size_t>(
            std::to_chars(m_buffer, m_buffer + sizeof m_buffer, value).ptr - m_buffer);
    }
    // Floating form for VT_R4, VT_R8 and the execution time, with the format and digit count fixed
    // by the caller.
    CNumberText(double value, std::chars_format format, int precision) {
        m_nLength = static_cast<size_t>(
            std::to_chars(m_buffer, m_buffer + sizeof m_buffer, value, format, precision).ptr -
            m_buffer);
    }
    // The view points into this object's own buffer, so it is only valid while the object lives;
    // callers use it within the same full expression as the temporary.
    std::string_view View() const noexcept { return {m_buffer, m_nLength}; }

private:
    char m_buffer[64];
    size_t m_nLength;
};

// The "DataType" name of a VARIANT type; "(unknown)" for the types a trace does not show.
std::string_view TypeName(VARTYPE vt) noexcept {
    // VT_INT and VT_UINT share names with VT_I4 and VT_UI4; any other type, such as VT_DATE or
    // VT_CY, falls to "(unknown)".
    switch (vt) {
    case VT_I2:
        return "Int16";
    case VT_I4:
    case VT_INT:
        return "Int32";
    case VT_R4:
        return "Single";
    case VT_R8:
        return "Double";
    case VT_BSTR:
        return "String";
    case VT_BOOL:
        return "Boolean";
    case VT_DISPATCH:
        return "IDispatch";
    case VT_UNKNOWN:
        return "IUnknown";
    case VT_VARIANT:
        return "VARIANT";
    case VT_I1:
        return "Char";
    case VT_UI1:
        return "Byte";
    case VT_UI2:
        return "UInt16";
    case VT_UI4:
    case VT_UINT:
        return "UInt32";
    case VT_I8:
        return "Int64";
    case VT_UI8:
        return "UInt64";
    default:
        return "(unknown)";
    }
}

// Value is always written before DataType, so the two attributes appear in that order in every
// record.
void WriteValueAndType(CTraceElementWriter& writer, std::string_view value, std::string_view type) {
    writer.WriteAttribute("Value", value);
    writer.WriteAttribute("DataType", type);
}

// Only for integer values; the VARTYPE, not T, picks the DataType name, which is why small types
// are widened before this call.
template <class T>
void WriteNumber(CTraceElementWriter& writer, T value, VARTYPE vt) {
    WriteValueAndType(writer, CNumberText(value).View(), TypeName(vt));
}

// "Value" and "DataType" of a VARIANT; a by-reference value is read through its reference.
void WriteValue(CTraceElementWriter& writer, const VARIANT& v) {
    // The by-reference flag is split off so that one switch serves both forms; e.g. VT_I4|VT_BYREF
    // gives vt VT_I4 with byRef true.
    const bool byRef = (v.vt & VT_BYREF) != 0;
    const VARTYPE vt = v.vt & static_cast<VARTYPE>(~VT_BYREF);
    // A null reference gives neither a value nor a usable type.
    if (byRef && v.byref == nullptr) {
        WriteValueAndType(writer, "(unknown)", "(unknown)");
        return;
    }
    // The value of type T, in place or through the reference.
    const auto get = [&]<class T>(const T& inPlace) -> const T& {
        return byRef ? *static_cast<const T*>(v.byref) : inPlace;
    };
    switch (vt) {
    case VT_EMPTY:
        // Only an in-place EMPTY or NULL prints its own marker; through a reference the content is
        // not shown.
        WriteValueAndType(writer, byRef ? "(unknown)" : "(empty)", "(unknown)");
        return;
    case VT_NULL:
        WriteValueAndType(writer, byRef ? "(unknown)" : "(null)", "(unknown)");
        return;
    case VT_I2:
        return WriteNumber(writer, get(v.iVal), vt);
    case VT_I4:
        return WriteNumber(writer, get(v.lVal), vt);
    case VT_INT:
        return WriteNumber(writer, get(v.intVal), vt);
    // The float is widened and printed with 15 significant digits, so 0.1f is written as
    // 0.100000001490116.
    case VT_R4:
        WriteValueAndType(
            writer,
            CNumberText(static_cast<double>(get(v.fltVal)), std::chars_format::general, 15).View(),
            "Single");
        return;
    case VT_R8:
        WriteValueAndType(writer, CNumberText(get(v.dblVal), std::chars_format::general, 15).View(),
                          "Double");
        return;
    case VT_BSTR: {
        const BSTR text = get(v.bstrVal);
        // Up to the first NUL character, as the string reads in C.
        const size_t length = text ? std::u16string_view(text, SysStringLen(text)).find(u'\0') : 0;
        const std::string utf8 =
            text ? Utf16ToUtf8(text,
                               length == std::u16string_view::npos ? SysStringLen(text) : length)
                 : std::string();
        WriteValueAndType(writer, utf8, "String");
        return;
    }
    case VT_BOOL:
        // Any nonzero VARIANT_BOOL, not only VARIANT_TRUE (-1), is written as true.
        WriteValueAndType(writer, get(v.boolVal) ? "true" : "false", "Boolean");
        return;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        // The interface is not called; only a marker is written.
        WriteValueAndType(writer, "(interface)", TypeName(vt));
        return;
    case VT_VARIANT:
        // Reached for a by-reference VARIANT (OutVariant, InOutVariant); the inner variant is not
        // opened.
        WriteValueAndType(writer, "(variant)", "VARIANT");
        return;
    case VT_I1:
        // The cast through signed char fixes the sign whatever the platform's char is, and
        // widening to int makes to_chars print a number, e.g. -5, instead of a character.
        return WriteNumber(writer, static_cast<int>(static_cast<signed char>(get(v.cVal))), vt);
    case VT_UI1:
        // Widened so the byte prints as a number such as 200, not as a character.
        return WriteNumber(writer, static_cast<unsigned>(get(v.bVal)), vt);
    case VT_UI2:
        return WriteNumber(writer, static_cast<unsigned>(get(v.uiVal)), vt);
    case VT_UI4:
        return WriteNumber(writer, get(v.ulVal), vt);
    case VT_UINT:
        return WriteNumber(writer, get(v.uintVal), vt);
    case VT_I8:
        return WriteNumber(writer, get(v.llVal), vt);
    case VT_UI8:
        return WriteNumber(writer, get(v.ullVal), vt);
    default:
        WriteValueAndType(writer, "(unknown)", "(unknown)");
        return;
    }
}

// Writes NumDims, DimSizes and DataType, then the elements when enabled; a null array writes only
// NumDims 0.
void WriteArray(CTraceElementWriter& writer, SAFEARRAY* array, const CTraceFile& file) {
    if (array == nullptr) {
        writer.WriteAttribute("NumDims", "0");
        return;
    }
    writer.WriteAttribute("NumDims", CNumberText(static_cast<unsigned>(array->cDims)).View());
    // In the order the descriptor stores its bounds (rightmost dimension first).
    std::string sizes;
    // Sizes are joined with commas and no spaces, e.g. "3,4".
    for (USHORT d = 0; d < array->cDims; ++d) {
        if (d > 0)
            sizes += ',';
        sizes += CNumberText(array->rgsabound[d].cElements).View();
    }
    writer.WriteAttribute("DimSizes", sizes);
    VARTYPE type = VT_EMPTY;
    // When the array records no element type, the record ends after DimSizes with no DataType and
    // no elements.
    if (FAILED(SafeArrayGetVartype(array, &type)))
        return;
    const std::string_view name = TypeName(type);
    // A known type gets brackets, e.g. VT_I4 gives "Int32[]"; "(unknown)" stays bare.
    writer.WriteAttribute("DataType",
                          name == "(unknown)" ? std::string(name) : std::string(name) + "[]");
    // Elements are listed only when array tracing is on and the array has exactly one dimension.
    if (!file.GetTraceArray() || array->cDims != 1)
        return;
    const ULONG count = array->rgsabound[0].cElements;
    const LONG lowerBound = array->rgsabound[0].lLbound;
    const int limit = file.GetTraceArraySizeMax();
    // Element values are fetched into a VARIANT of the element type: only types that fit it.
    if (type != VT_VARIANT && SafeArrayGetElemsize(array) > sizeof(LONGLONG))
        return;
    // The comparison is done in int64 so a negative limit lists nothing rather than converting to
    // a huge unsigned value; e.g. count 10 and limit 4 list the first four elements.
    for (ULONG i = 0; i < count && static_cast<int64_t>(i) < limit; ++i) {
        // Counted from the array's own lower bound, so that the first elements are listed
        // whatever the bound.
        const LONG index = static_cast<LONG>(int64_t{lowerBound} + i);
        VARIANT element;
        VariantInit(&element);
        HRESULT hr;
        if (type == VT_VARIANT) {
            // SafeArrayGetElement hands back a copy, which the VariantClear below frees.
            hr = SafeArrayGetElement(array, &index, &element);
        } else {
            // A BSTR or interface element is copied too, and because it shares the union with
            // llVal, setting vt lets VariantClear release it.
            hr = SafeArrayGetElement(array, &index, &element.llVal);
            if (SUCCEEDED(hr))
                element.vt = type;
        }
        // The first failed read ends the list; elements already written stay.
        if (FAILED(hr))
            break;
        writer.OpenElement("Element");
        WriteValue(writer, element);
        writer.CloseElement();
        (void)VariantClear(&element);
    }
}

} // namespace

// ---- CTraceParameter ------------------------------------------------------------------------

CTraceParameter::CTraceParameter(CTraceParameter&& other) noexcept
    : m_strName(std::move(other.m_strName)), m_value(other.m_value), m_pArray(other.m_pArray),
      m_ppArray(other.m_ppArray), m_nDirection(other.m_nDirection) {
    // The VARIANT was copied bit for bit, so the source is reset to VT_EMPTY to leave one owner of
    // any string or interface it held.
    VariantInit(&other.m_value);
}

// Self-move is skipped; otherwise this object's own value is released before it takes over the
// other's.
CTraceParameter& CTraceParameter::operator=(CTraceParameter&& other) noexcept {
    if (this != &other) {
        Destroy();
        m_strName = std::move(other.m_strName);
        m_value = other.m_value;
        VariantInit(&other.m_value);
        m_pArray = other.m_pArray;
        m_ppArray = other.m_ppArray;
        m_nDirection = other.m_nDirection;
    }
    return *this;
}

// VariantClear leaves m_value as VT_EMPTY; the array pointers are not touched.
void CTraceParameter::Destroy() noexcept {
    (void)VariantClear(&m_value);
    m_strName.Empty();
}

CTraceParameter CTraceParameter::InLong(const CStringA& name, LONG value) {
    CTraceParameter p;
    p.m_strName = name;
    p.m_value.vt = VT_I4;
    p.m_value.lVal = value;
    return p;
}

CTraceParameter CTraceParameter::InShort(const CStringA& name, SHORT value) {
    CTraceParameter p;
    p.m_strName = name;
    p.m_value.vt = VT_I2;
    p.m_value.iVal = value;
    return p;
}

CTraceParameter CTraceParameter::InBool(const CStringA& name, VARIANT_BOOL value) {
    CTraceParameter p;
    p.m_strName = name;
    p.m_value.vt = VT_BOOL;
    p.m_value.boolVal = value;
    return p;
}

CTraceParameter CTraceParameter::InDouble(const CStringA& name, double value) {
    CTraceParameter p;
    p.m_strName = name;
    p.m_value.vt = VT_R8;
    p.m_value.dblVal = value;
    return p;
}

// The string is copied by length, embedded NULs included, so the trace keeps it after the caller
// frees its own; a null BSTR stays null and only a failed copy throws.
CTraceParameter CTraceParameter::InString(const CStringA& name, BSTR value) {
    CTraceParameter p;
    p.m_strName = name;
    p.m_value.vt = VT_BSTR;
    p.m_value.bstrVal = value ? SysAllocStringLen(value, SysStringLen(value)) : nullptr;
    if (value && !p.m_value.bstrVal)
        throw std::bad_alloc();
    return p;
}

// AddRef balances the Release that VariantClear performs when the parameter is destroyed.
CTraceParameter CTraceParameter::InInterface(const CStringA& name, IUnknown* value) {
    CTraceParameter p;
    p.m_strName = name;
    p.m_value.vt = VT_UNKNOWN;
    p.m_value.punkVal = value;
    if (value)
        value->AddRef();
    return p;
}

CTraceParameter CTraceParameter::InVariant(const CStringA& name, const VARIANT& value) {
    CTraceParameter p;
    p.m_strName = name;
    // Only E_OUTOFMEMORY becomes an exception.
    if (VariantCopy(&p.m_value, &value) == E_OUTOFMEMORY)
        throw std::bad_alloc();
    return p;
}

// Only the pointer is kept, so the array must stay valid until the parameter is written.
CTraceParameter CTraceParameter::InArray(const CStringA& name, SAFEARRAY* array) {
    CTraceParameter p;
    p.m_strName = name;
    p.m_pArray = array;
    return p;
}

// The caller's variable is stored by address with VT_BYREF, e.g. VT_I4 becomes 0x4003, so the
// value is read when the record is written; the variable must outlive the trace.
CTraceParameter CTraceParameter::ByReference(const CStringA& name, VARTYPE vt, void* variable,
                                             int direction) {
    CTraceParameter p;
    p.m_strName = name;
    p.m_value.vt = static_cast<VARTYPE>(vt | VT_BYREF);
    p.m_value.byref = variable;
    p.m_nDirection = direction;
    return p;
}

CTraceParameter CTraceParameter::OutLong(const CStringA& name, LONG* variable) {
    return ByReference(name, VT_I4, variable, kOut);
}
CTraceParameter CTraceParameter::InOutLong(const CStringA& name, LONG* variable) {
    return ByReference(name, VT_I4, variable, kInOut);
}
CTraceParameter CTraceParameter::OutShort(const CStringA& name, SHORT* variable) {
    return ByReference(name, VT_I2, variable, kOut);
}
CTraceParameter CTraceParameter::InOutShort(const CStringA& name, SHORT* variable) {
    return ByReference(name, VT_I2, variable, kInOut);
}
CTraceParameter CTraceParameter::OutBool(const CStringA& name, VARIANT_BOOL* variable) {
    return ByReference(name, VT_BOOL, variable, kOut);
}
CTraceParameter CTraceParameter::InOutBool(const CStringA& name, VARIANT_BOOL* variable) {
    return ByReference(name, VT_BOOL, variable, kInOut);
}
CTraceParameter CTraceParameter::OutDouble(const CStringA& name, double* variable) {
    return ByReference(name, VT_R8, variable, kOut);
}
CTraceParameter CTraceParameter::InOutDouble(const CStringA& name, double* variable) {
    return ByReference(name, VT_R8, variable, kInOut);
}
CTraceParameter CTraceParameter::OutString(const CStringA& name, BSTR* variable) {
    return ByReference(name, VT_BSTR, variable, kOut);
}
CTraceParameter CTraceParameter::InOutString(const CStringA& name, BSTR* variable) {
    return ByReference(name, VT_BSTR, variable, kInOut);
}
CTraceParameter CTraceParameter::OutVariant(const CStringA& name, VARIANT* variable) {
    return ByReference(name, VT_VARIANT, variable, kOut);
}
CTraceParameter CTraceParameter::InOutVariant(const CStringA& name, VARIANT* variable) {
    return ByReference(name, VT_VARIANT, variable, kInOut);
}

// Both the current array and the variable's address are kept; Write prefers the address, so an
// array the method stores there is seen in the end record.
CTraceParameter CTraceParameter::OutArray(const CStringA& name, SAFEARRAY** variable) {
    CTraceParameter p;
    p.m_strName = name;
    p.m_pArray = variable ? *variable : nullptr;
    p.m_ppArray = variable;
    p.m_nDirection = kOut;
    return p;
}

CTraceParameter CTraceParameter::InOutArray(const CStringA& name, SAFEARRAY** variable) {
    // Same capture as OutArray; only the direction differs.
    CTraceParameter p = OutArray(name, variable);
    p.m_nDirection = kInOut;
    return p;
}

// An out-of-range direction writes an empty Direction and returns E_UNEXPECTED, but the name and
// value are still written.
HRESULT CTraceParameter::Write(CTraceElementWriter& writer, const CTraceFile& file) const {
    static constexpr std::string_view kDirections[] = {"In", "Out", "InOut"};
    writer.WriteAttribute("Name", m_strName.view());
    HRESULT hr = S_OK;
    if (m_nDirection >= 0 && m_nDirection <= 2) {
        writer.WriteAttribute("Direction", kDirections[m_nDirection]);
    } else {
        writer.WriteAttribute("Direction", "");
        hr = E_UNEXPECTED;
    }
    // The address is checked first so the array held after the call wins over the one captured
    // before it.
    if (m_ppArray)
        WriteArray(writer, *m_ppArray, file);
    else if (m_pArray)
        WriteArray(writer, m_pArray, file);
    else
        WriteValue(writer, m_value);
    return hr;
}

// ---- CMethodTrace ---------------------------------------------------------------------------

void CMethodTrace::Start(std::string_view interfaceName, std::string_view methodName) noexcept {
    // A nest for this file already open on the thread is reused; otherwise this call creates one
    // and pushes it as the innermost.
    m_pNest = FindNest(m_pFile);
    if (m_pNest == nullptr) {
        m_ownNest.emplace(m_pFile, t_pInnermostNest, m_pFile->GetSession());
        m_pNest = &*m_ownNest;
        t_pInnermostNest = m_pNest;
    }
    // Set before writing so Finish still closes the element and pops the nest; a throw only marks
    // the nest broken, keeping partial text out of the file.
    m_bActive = true;
    try {
        WriteStartRecord(interfaceName, methodName);
    } catch (...) {
        m_pNest->bBroken = true;
    }
}

void CMethodTrace::WriteStartRecord(std::string_view interfaceName, std::string_view methodName) {
    CTraceElementWriter& writer = m_pNest->writer;
    writer.OpenElement("Method");
    writer.WriteAttribute("Name", methodName);
    writer.WriteAttribute("Interface", interfaceName);

    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Local time from the wall clock, without zero padding, with milliseconds last: 9:05:03.042 is
    // written as "9:5:3:42".
    struct tm local {};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char startTime[48];
    const int n =
        std::snprintf(startTime, sizeof startTime, "%d:%d:%d:%d", local.tm_hour, local.tm_min,
                      local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    // A failed snprintf (negative n) leaves StartTime empty.
    writer.WriteAttribute("StartTime",
                          std::string_view(startTime, n > 0 ? static_cast<size_t>(n) : 0));
    writer.WriteAttribute("Thread", CNumberText(CurrentThreadId()).View());

    // Taken after the attributes above so that formatting them is not counted in the execution
    // time.
    m_nStartCounter = Counter();
    writer.WriteAttribute("Timestamp", CNumberText(m_nStartCounter).View());

    // Out parameters have no value before the call, so only In and InOut ones are written here.
    for (const CTraceParameter& p : m_params) {
        if (p.m_nDirection == CTraceParameter::kOut)
            continue;
        writer.OpenElement("Parameter");
        (void)p.Write(writer, *m_pFile);
        writer.CloseElement();
    }
}

HRESULT CMethodTrace::WriteEndRecord() {
    // Elapsed time is taken before anything is written, so writing the end record is not counted.
    const double seconds = static_cast<double>(Counter() - m_nStartCounter) / kCounterFrequency;
    CTraceElementWriter& writer = m_pNest->writer;
    // In parameters were already written by Start; Out and InOut ones now show the values after
    // the call.
    for (const CTraceParameter& p : m_params) {
        if (p.m_nDirection == CTraceParameter::kIn)
            continue;
        writer.OpenElement("Parameter");
        (void)p.Write(writer, *m_pFile);
        writer.CloseElement();
    }

    // Without a result pointer the call is recorded as S_OK.
    const HRESULT result = m_pResult ? *m_pResult : S_OK;
    writer.OpenElement("HRESULT");
    char code[16];
    // E.g. E_FAIL is written as "0x80004005".
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    writer.WriteAttribute("Value", code);
    HRESULT hr = S_OK;
    if (FAILED(result)) {
        CComPtr<IErrorInfo> info;
        (void)GetErrorInfo(0, &info);
        if (info) {
            // The caller must still receive the error information: it goes back to the thread
            // whatever happens while the message is written.
            struct GiveBack {
                IErrorInfo* info;
                HRESULT* hr;
                // Runs on normal exit and when writing throws, and its result becomes the method's
                // return value.
                ~GiveBack() { *hr = SetErrorInfo(0, info); }
            } giveBack{info, &hr};
            BSTR description = nullptr;
            // The description is freed right after conversion; a failed GetDescription writes no
            // Message.
            if (SUCCEEDED(info->GetDescription(&description))) {
                const std::string text = BstrToUtf8(description);
                SysFreeString(description);
                writer.WriteAttribute("Message", text);
            }
        }
    }
    writer.CloseElement();

    writer.OpenElement("Execution");
    // Scientific with 6 decimals, e.g. 0.0025 gives "2.500000e-03".
    writer.WriteAttribute("ExecutionTime",
                          CNumberText(seconds, std::chars_format::scientific, 6).View());
    writer.CloseElement();
    writer.CloseElement(); // Method
    // S_OK, or the result of handing the error information back.
    return hr;
}

// A trace whose Start never ran writes nothing, but may still close its file below.
void CMethodTrace::Finish() noexcept {
    HRESULT hr = S_OK;
    if (m_bActive) {
        try {
            hr = WriteEndRecord();
        } catch (...) {
            // A broken nest is never committed, and the failure result also skips SaveIfDue.
            m_pNest->bBroken = true;
            hr = E_OUTOFMEMORY;
        }
        // Only the call that created the nest pops and commits it; a nested call leaves that to
        // the outermost one.
        if (m_ownNest) {
            // The outer nest is restored before committing, so the thread's chain stays right even
            // if the commit throws, and that exception is ignored.
            t_pInnermostNest = m_ownNest->pOuter;
            if (!m_ownNest->bBroken) {
                try {
                    m_pFile->CommitRecord(m_ownNest->writer.Text(), m_ownNest->nSession);
                } catch (...) {
                }
            }
            // The file is saved only when the end record was written and the error information
            // handed back.
            if (SUCCEEDED(hr))
                hr = m_pFile->SaveIfDue();
        }
    }
    // The Close call's own record is complete (or was never made): the file may close now,
    // unless an enclosing call of the same trace is still being recorded on this thread.
    if (SUCCEEDED(hr) && m_pFile && m_pFile->IsCloseRequested() && !FindNest(m_pFile))
        (void)m_pFile->Close();
}

} // namespace qv
