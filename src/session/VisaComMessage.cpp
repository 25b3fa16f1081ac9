// CVisaComSession: message I/O, time-out, termination character, END, locking, protocol,
// attributes and resource information over the VISA-COM resource session.
#include <cstring>

#include "platform/atlcomcli.h"
#include "session/TimeoutGuard.h"
#include "session/VisaComSession.h"

namespace qv {
namespace {

// Reads end at the termination character or at the count; the buffered stream wants S_OK for
// the end of a reply and S_IO_MORE_DATA for a stop at the count.
[[nodiscard]] HRESULT TranslateReadStatus(HRESULT hr) {
    if (hr == VISA_S_TERM_CHAR)
        return S_OK;
    if (hr == VISA_S_MAX_CNT)
        return S_IO_MORE_DATA;
    // Every other status, success codes included, passes through unchanged.
    return hr;
}

// Lock keys, string replies and string attributes are all narrowed here through BstrToUtf8.
CStringA MessageNarrow(BSTR text) {
    return CStringA(BstrToUtf8(text));
}

// Session protocol values 0..4 are VISA-COM's 1..5.
constexpr LONG kProtocolCount = 5;

// VISA-COM interface types 1..7 in session values; anything else is "other" (8).
constexpr LONG kInterfaceTypes[] = {0, 1, 2, 3, 4, 5, 6};
constexpr LONG kInterfaceOther = 8;

} // namespace

// ---- simple properties
// ----------------------------------------------------------------------------

HRESULT CVisaComSession::ReadStatusByte(SHORT* statusByte) {
    // The output pointer is checked before the message interface, so a null pointer is reported
    // even on a session without one.
    if (!statusByte)
        return Reporter()->ReportNullPointer("ReadStatusBte", "psStatusByte");
    // In this file each message call asks NeedMessage first and returns its failure unchanged, so
    // m_message is used only after that check passes.
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    return m_message->ReadSTB(statusByte);
}

HRESULT CVisaComSession::Clear() {
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    return m_message->Clear();
}

// CTimeoutGuard calls this pair on the same object around each read and write. The value goes to
// VISA-COM unchanged, so a direct call with -2 sends -2.
HRESULT CVisaComSession::SetTimeout(int milliseconds) {
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return m_session->put_Timeout(milliseconds);
}

HRESULT CVisaComSession::GetTimeout(int* milliseconds) {
    if (!milliseconds)
        return Reporter()->ReportNullPointer("GetTimeout", "plTimeout");
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return ReadProperty(m_session.p, &IVisaSession::get_Timeout, milliseconds);
}

HRESULT CVisaComSession::SetTerminationCharacter(char terminationCharacter) {
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    // The char is passed as its unsigned byte: on a signed char, -1 is sent as 255.
    return m_message->put_TerminationCharacter(static_cast<BYTE>(terminationCharacter));
}

HRESULT CVisaComSession::GetTerminationCharacter(char* terminationCharacter) {
    if (!terminationCharacter)
        return Reporter()->ReportNullPointer("GetTerminationCharacter", "pcTermChar");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    return ReadProperty(m_message.p, &IMessage::get_TerminationCharacter, terminationCharacter);
}

HRESULT CVisaComSession::SetTerminationCharacterEnabled(bool enabled) {
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    // The bool becomes VARIANT_TRUE or VARIANT_FALSE, the automation boolean values.
    return m_message->put_TerminationCharacterEnabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT CVisaComSession::GetTerminationCharacterEnabled(bool* enabled) {
    if (!enabled)
        return Reporter()->ReportNullPointer("GetTerminationCharacterEnabled", "pbEnabled");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    return ReadProperty(m_message.p, &IMessage::get_TerminationCharacterEnabled, enabled);
}

HRESULT CVisaComSession::SetSendEndEnabled(bool enabled) {
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    return m_message->put_SendEndEnabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT CVisaComSession::GetSendEndEnabled(bool* enabled) {
    if (!enabled)
        return E_POINTER;
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    return ReadProperty(m_message.p, &IMessage::get_SendEndEnabled, enabled);
}

// ---- locking ------------------------------------------------------------------------------------

HRESULT CVisaComSession::Lock(int accessMode, int timeout, const CStringA& requestedKey,
                              CStringA* accessKey) {
    // Only modes 0 and 1 pass, becoming EXCLUSIVE_LOCK and SHARED_LOCK. Any other mode is refused
    // before the session gate is asked.
    if (accessMode != 0 && accessMode != 1)
        return Reporter()->ReportIoError("Unsupported VISA session access mode.");
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    CComBSTR key;
    // key owns the converted BSTR and frees it on every return. A null result is taken as
    // allocation failure.
    key.Attach(SysAllocStringUtf8(requestedKey.view()));
    if (!key)
        return E_OUTOFMEMORY;
    CComBSTR granted;
    // The lock time-out goes to VISA-COM as given: -2 does not mean "keep" here.
    HRESULT hr =
        m_session->LockRsrc(accessMode == 0 ? EXCLUSIVE_LOCK : SHARED_LOCK, timeout, key, &granted);
    // accessKey may be null, and then the granted key is dropped with granted. It is written only
    // on success.
    if (SUCCEEDED(hr) && accessKey)
        *accessKey = MessageNarrow(granted);
    return hr;
}

HRESULT CVisaComSession::Unlock() {
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return m_session->UnlockRsrc();
}

// ---- reads --------------------------------------------------------------------------------------

HRESULT CVisaComSession::LowLevelReadNoPoll(SAFEARRAY** data, int count, int timeout) {
    if (!data)
        return Reporter()->ReportNullPointer("LowLevelReadNoPoll", "ppsaBuf");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    // The guard applies timeout for this call and, when it could read the previous session
    // time-out, puts it back as the function returns. A timeout of -2 or below leaves the
    // session's time-out alone.
    CTimeoutGuard guard(this, timeout);
    return TranslateReadStatus(m_message->Read(count, data));
}

HRESULT CVisaComSession::LowLevelReadNoPoll(char* buffer, int count, int* read, int timeout) {
    if (!buffer)
        return Reporter()->ReportNullPointer("LowLevelReadNoPoll", "pBuf");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    // The direct path is used only when it is offered and count is not negative. Otherwise the
    // read goes through a SAFEARRAY and is copied out.
    if (m_direct && count >= 0) {
        // Straight into the caller's memory.
        LONG received = 0;
        const HRESULT hr = m_direct->ReadDirect(reinterpret_cast<BYTE*>(buffer), count, &received);
        // read is optional and is written only on success, so on failure the caller's value stays
        // as it was.
        if (SUCCEEDED(hr) && read)
            *read = received;
        return TranslateReadStatus(hr);
    }
    SAFEARRAY* bytes = nullptr;
    HRESULT hr = m_message->Read(count, &bytes);
    // A successful read that yields no array returns its status untranslated and leaves *read
    // untouched.
    if (FAILED(hr) || !bytes)
        return hr;
    HRESULT step = DrainSafeArray(bytes, [&](const void* source) {
        LONG upper = -1;
        if (HRESULT bound = SafeArrayGetUBound(bytes, 1, &upper); FAILED(bound))
            return bound;
        // The byte count is taken as upper bound + 1. Upper 9 gives 10 bytes, while an empty
        // array's upper -1 gives 0 and skips the copy.
        LONG received = upper + 1;
        // More bytes than count would overrun the caller's buffer: count 8 with 10 received is
        // refused and nothing is copied.
        if (received > count || received < 0)
            return Reporter()->ReportIoError("Read function failed to copy data into the user "
                                             "buffer.");
        if (received > 0)
            std::memcpy(buffer, source, static_cast<size_t>(received));
        if (read)
            *read = received;
        return S_OK;
    });
    // A copy failure outranks the read status; otherwise the read's own status is translated as in
    // the direct path.
    return FAILED(step) ? step : TranslateReadStatus(hr);
}

HRESULT CVisaComSession::LowLevelReadStringNoPoll(BSTR* text, int count, int timeout) {
    if (!text)
        return Reporter()->ReportNullPointer("LowLevelReadStringNoPoll", "pbstrBuf");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    return TranslateReadStatus(m_message->ReadString(count, text));
}

HRESULT CVisaComSession::LowLevelReadStringNoPoll(CStringA* text, int count, int timeout) {
    CComBSTR reply;
    // Calling through ILowLevelIo with &reply, which yields the BSTR* inside the CComBSTR, selects
    // the BSTR overload. reply frees the string when this returns.
    HRESULT hr = static_cast<ILowLevelIo*>(this)->LowLevelReadStringNoPoll(&reply, count, timeout);
    // text may be null: the read still happens and the reply is dropped.
    if (SUCCEEDED(hr) && text)
        *text = MessageNarrow(reply);
    return hr;
}

// ---- writes -------------------------------------------------------------------------------------

HRESULT CVisaComSession::LowLevelWriteNoPoll(SAFEARRAY* data, int count, int* written,
                                             int timeout) {
    if (!data)
        return Reporter()->ReportNullPointer("LowLevelWriteNoPoll", "psaBuf");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    LONG sent = 0;
    // count goes to VISA-COM as given; it is not compared here with the size of data.
    HRESULT hr = m_message->Write(data, count, &sent);
    if (SUCCEEDED(hr) && written)
        *written = sent;
    return hr;
}

HRESULT CVisaComSession::LowLevelWriteNoPoll(const char* data, int count, int* written,
                                             int timeout) {
    if (!data)
        return Reporter()->ReportNullPointer("LowLevelWriteNoPoll", "pBuf");
    // Direct writes need a non-negative count. The fallback copies the bytes into a VT_UI1
    // SAFEARRAY and calls the SAFEARRAY overload. That overload does the message check and the
    // time-out guard itself, so neither is repeated here.
    if (m_direct && count >= 0) {
        if (HRESULT hr = NeedMessage(); FAILED(hr))
            return hr;
        CTimeoutGuard guard(this, timeout);
        LONG sent = 0;
        const HRESULT hr = m_direct->WriteDirect(reinterpret_cast<const BYTE*>(data), count, &sent);
        if (SUCCEEDED(hr) && written)
            *written = sent;
        return hr;
    }
    return PassAsSafeArray(
        VT_UI1, data, count,
        [&](SAFEARRAY* bytes) {
            return static_cast<ILowLevelIo*>(this)->LowLevelWriteNoPoll(bytes, count, written,
                                                                        timeout);
        },
        [&](ArrayStep step) {
            // The error text names the step that failed: allocating the array or copying the
            // caller's bytes into it.
            return Reporter()->ReportIoError(step == ArrayStep::Allocate
                                                 ? "Write could not allocate SAFEARRAY."
                                                 : "Write could not copy data to SAFEARRAY.");
        });
}

HRESULT CVisaComSession::LowLevelWriteStringNoPoll(BSTR text, int* written, int timeout) {
    if (!text)
        return Reporter()->ReportNullPointer("LowLevelWriteStringNoPoll", "bstrBuf");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    CTimeoutGuard guard(this, timeout);
    LONG sent = 0;
    HRESULT hr = m_message->WriteString(text, &sent);
    if (SUCCEEDED(hr) && written)
        *written = sent;
    return hr;
}

HRESULT CVisaComSession::LowLevelWriteStringNoPoll(const CStringA& text, int* written,
                                                   int timeout) {
    CComBSTR wide;
    // The narrow text is widened from UTF-8 into a BSTR owned by wide, which frees it on every
    // return.
    wide.Attach(SysAllocStringUtf8(text.view()));
    if (!wide)
        return E_OUTOFMEMORY;
    return static_cast<ILowLevelIo*>(this)->LowLevelWriteStringNoPoll(wide.m_str, written, timeout);
}

// ---- protocol -----------------------------------------------------------------------------------

HRESULT CVisaComSession::SetProtocol(LONG protocol) {
    // Session protocols 0..4 are sent as 1..5. For example, 2 goes out as 3, while -1 and 5 are
    // refused before the message gate.
    if (protocol < 0 || protocol >= kProtocolCount)
        return Reporter()->ReportIoError("Unsupported VISA I/O protocol.");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    return m_message->put_IOProtocol(static_cast<SHORT>(protocol + 1));
}

HRESULT CVisaComSession::GetProtocol(LONG* protocol) {
    if (!protocol)
        return Reporter()->ReportNullPointer("GetProtocol", "peProtocol");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    SHORT value = 0;
    HRESULT hr = m_message->get_IOProtocol(&value);
    if (FAILED(hr))
        return hr;
    // The value is read as unsigned so a negative SHORT cannot pass the lower bound: -1 becomes
    // 65535 and is refused. VISA-COM 5 comes back as 4.
    LONG low = static_cast<USHORT>(value);
    if (low < 1 || low > kProtocolCount)
        return Reporter()->ReportIoError("Unsupported VISA I/O protocol.");
    *protocol = low - 1;
    return hr;
}

// ---- attributes ---------------------------------------------------------------------------------

HRESULT CVisaComSession::SetAttributeVariant(ULONG id, VARIANT& value) {
    // value is cleared on every path, failure included, so callers give up whatever it holds, such
    // as the BSTR from the string overload.
    HRESULT hr = NeedSession();
    if (SUCCEEDED(hr))
        hr = m_session->SetAttribute(static_cast<LONG>(id), value);
    (void)VariantClear(&value);
    return hr;
}

HRESULT CVisaComSession::SetAttribute(ULONG id, const CStringA& value) {
    VARIANT v;
    VariantInit(&v);
    // If allocation fails, v is still VT_EMPTY with nothing to free, so the early return needs no
    // VariantClear.
    v.bstrVal = SysAllocStringUtf8(value.view());
    if (!v.bstrVal)
        return E_OUTOFMEMORY;
    v.vt = VT_BSTR;
    return SetAttributeVariant(id, v);
}

HRESULT CVisaComSession::SetAttribute(ULONG id, bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    // A bool is sent as a VT_I4 of 1 or 0, not as a VT_BOOL.
    v.lVal = value ? 1 : 0;
    return SetAttributeVariant(id, v);
}

HRESULT CVisaComSession::SetAttribute(ULONG id, ULONGLONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I8;
    // The bits are kept: the largest ULONGLONG is sent as VT_I8 -1.
    v.llVal = static_cast<LONGLONG>(value);
    return SetAttributeVariant(id, v);
}

HRESULT CVisaComSession::SetAttribute(ULONG id, ULONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    // Values above 0x7FFFFFFF keep their bits and arrive as negative VT_I4 values.
    v.lVal = static_cast<LONG>(value);
    return SetAttributeVariant(id, v);
}

HRESULT CVisaComSession::SetAttribute(ULONG id, USHORT value) {
    // USHORT and BYTE widen to ULONG and so also travel as VT_I4.
    return SetAttribute(id, static_cast<ULONG>(value));
}

HRESULT CVisaComSession::SetAttribute(ULONG id, BYTE value) {
    return SetAttribute(id, static_cast<ULONG>(value));
}

template <class Store>
HRESULT CVisaComSession::GetAttributeAs(ULONG id, VARTYPE vt, const char* parameter,
                                        const char* typeName, bool checkPointer, Store store) {
    // checkPointer carries each caller's null test of its output, so a null output is reported
    // before the session is checked.
    if (checkPointer)
        return Reporter()->ReportNullPointer("GetAttribute", parameter);
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    CComVariant value;
    HRESULT hr = m_session->GetAttribute(static_cast<LONG>(id), &value);
    if (FAILED(hr))
        return hr;
    // The value is converted in place to vt. An attribute read as VT_I4 5 and asked for as USHORT
    // comes back as VT_UI2 5. A value the conversion rejects is reported with the id and the type
    // name.
    hr = VariantChangeType(&value, &value, 0, vt);
    if (FAILED(hr)) {
        CStringA text;
        text.Format("GetAttribute could not convert attribute with ID %d to %s value.",
                    static_cast<int>(id), typeName);
        return Reporter()->ReportIoError(text);
    }
    // store runs only after a successful conversion, so it reads the union member that matches vt.
    // value frees the converted content on return.
    store(static_cast<const VARIANT&>(value));
    return hr;
}

HRESULT CVisaComSession::GetAttribute(ULONG id, CStringA* value) {
    // The string read passes no null check: with a null value the attribute is still read and
    // converted, then nothing is stored.
    return GetAttributeAs(id, VT_BSTR, "", "a string", false, [&](const VARIANT& v) {
        if (value)
            *value = MessageNarrow(v.bstrVal);
    });
}

HRESULT CVisaComSession::GetAttribute(ULONG id, bool* value) {
    return GetAttributeAs(id, VT_BOOL, "pbValue", "a boolean", !value,
                          [&](const VARIANT& v) { *value = v.boolVal != 0; });
}

HRESULT CVisaComSession::GetAttribute(ULONG id, ULONGLONG* value) {
    return GetAttributeAs(id, VT_UI8, "pullValue", "a UINT64", !value,
                          [&](const VARIANT& v) { *value = v.ullVal; });
}

HRESULT CVisaComSession::GetAttribute(ULONG id, ULONG* value) {
    return GetAttributeAs(id, VT_UI4, "pulValue", "a UINT32", !value,
                          [&](const VARIANT& v) { *value = v.ulVal; });
}

HRESULT CVisaComSession::GetAttribute(ULONG id, USHORT* value) {
    return GetAttributeAs(id, VT_UI2, "pusValue", "a UINT16", !value,
                          [&](const VARIANT& v) { *value = v.uiVal; });
}

HRESULT CVisaComSession::GetAttribute(ULONG id, BYTE* value) {
    return GetAttributeAs(id, VT_UI1, "puchValue", "a UINT8", !value,
                          [&](const VARIANT& v) { *value = v.bVal; });
}

// ---- resource information -----------------------------------------------------------------------

HRESULT CVisaComSession::GetResourceName(CStringA* name) {
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return ReadProperty(m_session.p, &IVisaSession::get_ResourceName, name);
}

HRESULT CVisaComSession::GetInterfaceName(CStringA* name) {
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return ReadProperty(m_session.p, &IVisaSession::get_HardwareInterfaceName, name);
}

HRESULT CVisaComSession::GetResourceClass(CStringA* resourceClass) {
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return ReadProperty(m_session.p, &IVisaSession::get_ResourceClass, resourceClass);
}

HRESULT CVisaComSession::GetManufacturerName(CStringA* name) {
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return ReadProperty(m_session.p, &IVisaSession::get_ResourceManufacturerName, name);
}

HRESULT CVisaComSession::GetInterfaceType(LONG* type) {
    if (!type)
        return Reporter()->ReportNullPointer("GetInterfaceType", "peType");
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    SHORT value = 0;
    HRESULT hr = m_session->get_HardwareInterfaceType(&value);
    if (SUCCEEDED(hr))
        *type = value >= 1 && value <= 7 ? kInterfaceTypes[value - 1] : kInterfaceOther;
    return hr;
}

HRESULT CVisaComSession::GetInterfaceNumber(USHORT* number) {
    if (!number)
        return Reporter()->ReportNullPointer("GetInterfaceNumber", "pusNumber");
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return ReadProperty(m_session.p, &IVisaSession::get_HardwareInterfaceNumber, number);
}

HRESULT CVisaComSession::GetManufacturerId(USHORT* id) {
    if (!id)
        return Reporter()->ReportNullPointer("GetManufacturerId", "pusId");
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return ReadProperty(m_session.p, &IVisaSession::get_ResourceManufacturerID, id);
}

} // namespace qv
