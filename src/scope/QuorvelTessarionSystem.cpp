// The driver class's system services: waiting for the instrument, its state memories and learn
// string, the screen image, date and time, direct I/O, the time-out and the call trace.
#include "scope/QuorvelTessarion.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "scope/ServiceText.h"
#include "scope/StatusPollSuspended.h"
#include "trace/TraceFile.h"

namespace qv {

namespace {

// The shortest wait the instrument is given; -1 stands for no time-out at all.
constexpr LONG kMinimumWaitMs = 100;
// Time-out, in milliseconds, for reading the screen image.
constexpr int kScreenReadTimeoutMs = 5000;
// What a learn string may hold before its block: the instrument's header for it.
constexpr int kLearnPrefixLimit = 64;
// The largest learn string taken; a longer block is refused before anything is allocated.
constexpr long kLearnBlockLimit = 64L * 1024 * 1024;

// Example: 20 and -5 become 100, 5000 stays 5000, and -1 stays -1.
LONG BoundedWait(LONG milliseconds) {
    return milliseconds == -1 ? -1 : std::max(milliseconds, kMinimumWaitMs);
}

// A null BSTR becomes an empty string, which the validators then refuse.
std::string Utf8(BSTR text) {
    return text ? BstrToUtf8(text) : std::string();
}

// The message interface's termination character off for a scope (so that a line feed inside
// binary data does not end a read), on again afterwards where it was on.
class CTermCharOff {
public:
    // The character is turned off only if it reads as on, and m_restore is set only when that
    // succeeded, so the destructor never turns on a character that was off.
    explicit CTermCharOff(IMessage& message) : m_message(message) {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        if (SUCCEEDED(m_message.get_TerminationCharacterEnabled(&enabled)) && enabled)
            m_restore = SUCCEEDED(m_message.put_TerminationCharacterEnabled(VARIANT_FALSE));
    }
    ~CTermCharOff() {
        if (m_restore)
            (void)m_message.put_TerminationCharacterEnabled(VARIANT_TRUE);
    }
    CTermCharOff(const CTermCharOff&) = delete;
    CTermCharOff& operator=(const CTermCharOff&) = delete;

private:
    IMessage& m_message;
    bool m_restore = false;
};

// Exactly count bytes, or a failure (a short read is an unexpected response).
HRESULT ReadExactly(IMessageDirect& direct, IErrorReporter& reporter, BYTE* buffer, LONG count) {
    LONG read = 0;
    // A count of 0 reads nothing and succeeds; fewer bytes than asked gives a message with both
    // counts, such as "ended after 3 of 512 bytes".
    const HRESULT hr = count > 0 ? direct.ReadDirect(buffer, count, &read) : S_OK;
    if (FAILED(hr))
        return hr;
    if (read < count) {
        CStringA text;
        text.Format("The learn string ended after %d of %d bytes.", static_cast<int>(read),
                    static_cast<int>(count));
        return reporter.ReportUnexpectedResponse(text);
    }
    return S_OK;
}

} // namespace

HRESULT QuorvelTessarion::WaitForOperationComplete(LONG maxTimeMilliseconds) {
    // Goes through CallOwnEntryPoint with the interface method and the time instead of calling
    // System_WaitForOperationComplete directly; System_RecallState waits this way.
    return CallOwnEntryPoint(&IQuorvelTessarionSystem::WaitForOperationComplete,
                             maxTimeMilliseconds);
}

HRESULT QuorvelTessarion::System_WaitForOperationComplete(LONG maxTimeMilliseconds) {
    if (IsSimulating())
        return S_OK;
    // complete stays -1 unless the query stores a reply, and the status poll is suspended only for
    // that query.
    LONG complete = -1;
    HRESULT hr;
    {
        CStatusPollSuspended suspended(*this);
        hr = QueryLong(CStringA("*OPC?"), &complete, BoundedWait(maxTimeMilliseconds));
    }
    // A -1 result reports MaxTimeExceeded whatever hr holds; otherwise the query's own result is
    // returned.
    if (complete == -1)
        return ReportError(MessageId::MaxTimeExceeded, "WaitForOperationComplete");
    return hr;
}

HRESULT QuorvelTessarion::System_SaveState(BSTR identifier) {
    if (IsSimulating())
        return S_OK;
    // One to three digits, such as "7" or "042", pass; "", "1234" or "A1" are refused. In
    // simulation nothing is checked.
    if (!IsStateRegister(Utf8(identifier)))
        return ReportInvalidString("SaveState", "Identifier", identifier ? identifier : u"");
    return SendCommand();
}

HRESULT QuorvelTessarion::System_RecallState(BSTR identifier) {
    if (IsSimulating())
        return S_OK;
    if (!IsStateRegister(Utf8(identifier)))
        return ReportInvalidString("RecallState", "Identifier", identifier ? identifier : u"");
    // Sent without polling; then waits up to m_recallWaitMs, and a failed wait replaces the send's
    // success.
    const HRESULT hr = SendCommandNoPoll();
    if (FAILED(hr))
        return hr;
    // A recall that never completes is a failed recall.
    const HRESULT wait = WaitForOperationComplete(m_recallWaitMs);
    return FAILED(wait) ? wait : hr;
}

HRESULT QuorvelTessarion::System_PutState(SAFEARRAY** data) {
    if (IsSimulating())
        return S_OK;
    if (!data || !*data)
        return ReportError(MessageId::NullPointer, "PutState", "*Data");
    // All of the array's bytes.
    LONG upper = -1;
    LONG lower = 0;
    // Only a one-dimensional array is taken. The count is upper - lower + 1: bounds 0 and 9 give
    // 10 bytes, an empty vector with bounds 0 and -1 gives 0.
    if (SafeArrayGetDim(*data) != 1 || FAILED(SafeArrayGetLBound(*data, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(*data, 1, &upper)))
        return ReportError(MessageId::InvalidValue, "SAFEARRAY", "PutState", "*Data");
    return WriteRawArrayNoPoll(*data, upper - lower + 1, kKeepTimeout);
}

HRESULT QuorvelTessarion::System_GetState(SAFEARRAY** data) {
    if (IsSimulating())
        return S_OK;
    // The query goes out without polling, and the reply is then read below the buffered stream.
    HRESULT hr = WriteStringNoPoll(CStringA("*LRN?"), kKeepTimeout);
    if (FAILED(hr))
        return hr;
    // The reply is read below the buffered stream, in exact counts: the block's length, not a
    // terminator, says where the state ends.
    CComPtr<IMessage> message;
    // With no direct I/O object the call ends with E_NOINTERFACE before anything is read.
    IVisaComDirectIo* directIo = GetVisaComSession()->GetDirectIo();
    hr = directIo ? directIo->GetMessageInterface(&message) : E_NOINTERFACE;
    CComPtr<IMessageDirect> direct;
    if (SUCCEEDED(hr))
        hr = message->QueryInterface(IMessageDirect::iid, reinterpret_cast<void**>(&direct.p));
    if (FAILED(hr))
        return hr;
    IErrorReporter& reporter = *GetErrorReporter();
    // Declared before resync, so it is destroyed after it: the device clear runs while the
    // termination character is still off.
    CTermCharOff termCharOff(*message);
    // What a failure leaves unread must not answer the next query.
    struct Resync {
        QuorvelTessarion& driver;
        bool done = false;
        ~Resync() {
            if (!done)
                (void)driver.ClearDevice();
        }
    } resync{*this};

    // The instrument's header, then "#<n><n digits of length>".
    std::string head;
    BYTE c = 0;
    // Bytes are read one at a time up to and including '#'; more than 64 without one are refused.
    do {
        hr = ReadExactly(*direct, reporter, &c, 1);
        if (FAILED(hr))
            return hr;
        head += static_cast<char>(c);
        if (head.size() > kLearnPrefixLimit)
            return reporter.ReportUnexpectedResponse(
                FormatUnrecognizedReply("GetState", CStringA(head.c_str())));
    } while (c != '#');
    hr = ReadExactly(*direct, reporter, &c, 1);
    if (FAILED(hr))
        return hr;
    head += static_cast<char>(c);
    // Example: after '#' comes '3', then "512": digits is 3. A digit count of 0 or a non-digit
    // reads no length text and leaves length -1, refused below.
    const int digits = c - '0';
    BYTE lengthText[9] = {};
    if (digits >= 1 && digits <= 9) {
        hr = ReadExactly(*direct, reporter, lengthText, digits);
        if (FAILED(hr))
            return hr;
        head.append(reinterpret_cast<const char*>(lengthText), static_cast<size_t>(digits));
    }
    long length = -1;
    // The last digits bytes of head must all be digits before strtol reads them; a sign or blank
    // among them leaves length -1.
    if (digits >= 1 && digits <= 9 &&
        head.find_first_not_of("0123456789", head.size() - digits) == std::string::npos)
        length = std::strtol(head.c_str() + head.size() - digits, nullptr, 10);
    if (length < 0 || length > kLearnBlockLimit)
        return reporter.ReportUnexpectedResponse(
            FormatUnrecognizedReply("GetState", CStringA(head.c_str())));

    // Header and block together: "#3512" with 512 data bytes gives 517 elements, with the header
    // copied to the start.
    const ULONG total = static_cast<ULONG>(head.size() + static_cast<size_t>(length));
    // Owning the array through SafeArrayDestroy frees it on every early return; release hands it
    // over only on success.
    std::unique_ptr<SAFEARRAY, decltype(&SafeArrayDestroy)> state(
        SafeArrayCreateVector(VT_UI1, 0, total), &SafeArrayDestroy);
    void* bytes = nullptr;
    if (!state || FAILED(SafeArrayAccessData(state.get(), &bytes)))
        return reporter.ReportOutOfMemory();
    std::memcpy(bytes, head.data(), head.size());
    hr = ReadExactly(*direct, reporter, static_cast<BYTE*>(bytes) + head.size(),
                     static_cast<LONG>(length));
    (void)SafeArrayUnaccessData(state.get());
    if (FAILED(hr))
        return hr;
    // The reply's terminator.
    hr = ReadExactly(*direct, reporter, &c, 1);
    if (FAILED(hr))
        return hr;
    // Exactly one line feed must follow the block.
    if (c != '\n')
        return reporter.ReportUnexpectedResponse(
            "The learn string is followed by more than its terminator.");
    resync.done = true;
    // Any array the caller passed in is destroyed before it is replaced.
    if (*data)
        (void)SafeArrayDestroy(*data);
    *data = state.release();
    return S_OK;
}

HRESULT QuorvelTessarion::System_GetScreenBitmap(SAFEARRAY** bitmap) {
    if (IsSimulating())
        return S_OK;
    const HRESULT hr = WriteStringNoPoll(CStringA("DISP:DATA? BMP,SCR,ON,NORM"), kKeepTimeout);
    if (FAILED(hr))
        return hr;
    // The reply is read with the 5000 ms screen time-out.
    return ReadBinaryBlock(VT_UI1, bitmap, true, true, kScreenReadTimeoutMs);
}

HRESULT QuorvelTessarion::System_EnableLocalControls() {
    // Succeeds with no I/O.
    return S_OK;
}

HRESULT QuorvelTessarion::System_DisableLocalControls() {
    return ReportError(MessageId::FeatureNotSupported, "System_DisableLocalControls");
}

HRESULT QuorvelTessarion::System_get_AsyncEventsEnabled(VARIANT_BOOL*) {
    return ReportError(MessageId::FeatureNotSupported, "System_get_AsyncEventsEnabled");
}

HRESULT QuorvelTessarion::System_put_AsyncEventsEnabled(VARIANT_BOOL) {
    return ReportError(MessageId::FeatureNotSupported, "System_put_AsyncEventsEnabled");
}

HRESULT QuorvelTessarion::System_get_Date(BSTR* val) {
    return QueryCommandBstr(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::System_put_Date(BSTR val) {
    // Three whole-number fields split by commas, with blanks only after a comma; "1,2,x" is
    // refused. This check runs in simulation too.
    if (!IsDateText(Utf8(val)))
        return ReportInvalidString("put_Date", "val", val ? val : u"");
    return SendCommand();
}

HRESULT QuorvelTessarion::System_get_IO(IFormattedIO488** val) {
    // Not initialized is reported first, then simulation; S_FALSE when the session has no direct
    // I/O.
    if (!IsInitialized())
        return ReportError(MessageId::NotInitialized);
    if (IsSimulating())
        return ReportError(MessageId::IoError, "Direct I/O not available while Simulating");
    IVisaComDirectIo* direct = GetVisaComSession()->GetDirectIo();
    return direct ? direct->GetFormattedIoInterface(val) : S_FALSE;
}

HRESULT QuorvelTessarion::System_get_SerialNumber(BSTR* val) {
    const CStringA serial = GetSerialNumber();
    // A failed allocation reports out of memory and leaves *val untouched.
    BSTR text = SysAllocStringUtf8(serial.view());
    if (!text)
        return GetErrorReporter()->ReportOutOfMemory();
    *val = text;
    return S_OK;
}

HRESULT QuorvelTessarion::System_get_Time(BSTR* val) {
    return QueryCommandBstr(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::System_put_Time(BSTR val) {
    // As put_Date, but the last field may carry a fraction, such as "8, 5, 2.5".
    if (!IsTimeText(Utf8(val)))
        return ReportInvalidString("put_Time", "val", val ? val : u"");
    return SendCommand();
}

HRESULT QuorvelTessarion::System_get_TimeoutMilliseconds(LONG* val) {
    int timeout = 0;
    // *val is written only on success.
    const HRESULT hr = GetTimeout(&timeout);
    if (SUCCEEDED(hr))
        *val = timeout;
    return hr;
}

HRESULT QuorvelTessarion::System_put_TimeoutMilliseconds(LONG val) {
    // The value passes BoundedWait first: 0 sets 100 ms, and -1 sets no time-out.
    return SetTimeout(BoundedWait(val));
}

HRESULT QuorvelTessarion::System_get_TraceEnabled(VARIANT_BOOL* val) {
    *val = CTraceFile::IsRecording(GetTraceFile()) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT QuorvelTessarion::System_put_TraceEnabled(VARIANT_BOOL val) {
    return SetTraceEnabled(val);
}

} // namespace qv
