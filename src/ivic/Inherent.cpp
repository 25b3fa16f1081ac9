// The exports that open and close a session and the inherent functions: each a thin C entry
// over the driver object's inherent interfaces.
#include <algorithm>
#include <limits>
#include <string>
#include <type_traits>

#include "ivic/IviCInherent.h"
#include "ivic/IviCMarshal.h"
#include "ivic/IviCSession.h"
#include "ivic/IviCStatus.h"
#include "platform/ivisession.h"
#include "qvtessarion-c/QvTessarion.h"

namespace qv::ivic {
namespace {

// Buffers of a fixed size in the exports' contract.
constexpr ViInt32 kFixedBufferSize = 256;

// The first failure wins, else the first warning.
ViStatus Combine(ViStatus first, ViStatus next) noexcept {
    // Failures are negative and warnings positive. So a warning followed by a failure gives the
    // failure, success followed by a warning gives the warning, and two warnings keep the first.
    if (first < 0)
        return first;
    if (next < 0)
        return next;
    return first != VI_SUCCESS ? first : next;
}

VARIANT_BOOL ToVariantBool(ViBoolean value) noexcept {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Moves the error recorded on a session that is about to end to the calling thread's, where
// QvTessarion_GetError with session 0 finds it.
void KeepErrorOnThread(ViSession vi, ViStatus status) noexcept {
    // recorded stays VI_SUCCESS when nothing can be read. The description is therefore carried
    // over only when the session's recorded status is the one being moved; otherwise the status
    // reaches the thread with empty text.
    ViStatus recorded = VI_SUCCESS;
    std::string text;
    try {
        // Asked with size 0 and no buffer, the session reports the buffer size its description
        // needs, terminator included. The second call then fills a buffer of exactly that size.
        const ViInt32 size = IviSession_GetError(vi, 0, &recorded, nullptr);
        if (size > 0) {
            text.resize(static_cast<size_t>(size));
            (void)IviSession_GetError(vi, size, &recorded, text.data());
            // The reported size counts the terminator, so cutting at the first NUL leaves just the
            // text.
            text.resize(text.find('\0'));
        }
    } catch (...) {
        // Any failure while reading falls back to moving the status with empty text.
        text.clear();
    }
    (void)IviSession_SetError(0, status, recorded == status ? text.c_str() : "");
}

// A method of an inherent interface that takes and gives nothing.
template <class I>
ViStatus CallWithoutData(ViSession vi, HRESULT (I::*method)()) {
    // The interface is fetched from the session on each call. A failure there is already a status
    // and is returned unchanged.
    CComPtr<I> itf;
    if (const ViStatus status = IviCGetInterface(vi, &itf.p); status != VI_SUCCESS)
        return status;
    return IviCCheckResult(vi, (itf.p->*method)());
}

// A method of an inherent interface that gives a string, copied under the string rule.
template <class I>
ViStatus CallForString(ViSession vi, HRESULT (I::*method)(BSTR*), ViInt32 bufferSize,
                       ViChar* buffer) {
    CComPtr<I> itf;
    if (const ViStatus status = IviCGetInterface(vi, &itf.p); status != VI_SUCCESS)
        return status;
    // The string is copied only when the call did not fail, so a warning HRESULT still delivers
    // text. The copy's result, 0 or the buffer size it needs, is combined after the call's own
    // status, so a call warning outranks a short buffer.
    CComBSTR text;
    const HRESULT hr = (itf.p->*method)(&text);
    ViStatus status = IviCCheckResult(vi, hr);
    if (SUCCEEDED(hr))
        status = Combine(status, IviCCopyBstrToBuffer(text, buffer, bufferSize));
    return status;
}

ViInt16 SaturateToInt16(LONG value) noexcept {
    // Values outside the ViInt16 range are clamped rather than wrapped: 40000 becomes 32767 and
    // -40000 becomes -32768.
    return static_cast<ViInt16>(std::clamp<LONG>(value, std::numeric_limits<ViInt16>::min(),
                                                 std::numeric_limits<ViInt16>::max()));
}

// A utility method that gives a number and a message (ErrorQuery, SelfTest): the caller's number
// goes in and comes back only when the call did not fail; the message fills a fixed buffer.
template <class N>
ViStatus CallForNumberAndText(ViSession vi, HRESULT (IIviDriverUtility::*method)(LONG*, BSTR*),
                              N* number, const char* numberName, ViChar* text) {
    // Checked before the session is touched, so a null number is reported without fetching any
    // interface.
    if (!number)
        return IviCReportNullParameter(vi, numberName);
    CComPtr<IIviDriverUtility> utility;
    if (const ViStatus status = IviCGetInterface(vi, &utility.p); status != VI_SUCCESS)
        return status;
    // The caller's current value goes in as the method's in/out argument.
    LONG value = *number;
    CComBSTR message;
    const HRESULT hr = (utility.p->*method)(&value, &message);
    const ViStatus status = IviCCheckResult(vi, hr);
    // On failure neither *number nor the message buffer is written.
    if (FAILED(hr))
        return status;
    if constexpr (std::is_same_v<N, ViInt16>)
        *number = SaturateToInt16(value);
    else
        *number = value;
    // The message fills the fixed 256-byte buffer. A longer message makes the copy return the size
    // it needs, which is returned unless the call already gave a warning.
    return Combine(status, IviCCopyBstrToBuffer(message, text, kFixedBufferSize));
}

} // namespace

ViStatus IviCInitWithOptions(ViConstString resourceName, ViBoolean idQuery, ViBoolean reset,
                             ViConstString optionString, ViSession* vi,
                             SessionCreator createSession) {
    // There is nowhere to return a session, so the status goes back directly with nothing
    // recorded.
    if (!vi)
        return kNullPointer;
    *vi = 0;
    CComPtr<IUnknown> object;
    // Creation failure and a null object both give the generic error, with no text recorded.
    if (FAILED(IviCCreateDriverObject(&object.p)) || !object)
        return kGenericError;
    CComQIPtr<IIviDriver> driver(object.p);
    if (!driver)
        return kGenericError;
    // A string that cannot be converted is refused: the driver never opens another resource, or
    // another configuration, than the caller named.
    CComBSTR resource;
    CComBSTR options;
    // For non-null text, a null BSTR means the allocation failed. A null name stays a null BSTR
    // and reaches Initialize as such.
    if ((resourceName && !*StringToBstr(&resource.m_str, resourceName)) ||
        (optionString && !*StringToBstr(&options.m_str, optionString)))
        return ReportOutOfMemory(0);
    const HRESULT hr =
        driver->Initialize(resource, ToVariantBool(idQuery), ToVariantBool(reset), options);
    // Initialize failing leaves no handle, so the result is mapped against session 0.
    if (FAILED(hr))
        return IviCCheckResult(0, hr);
    ViSession session = 0;
    // createSession can issue a handle and still fail. session then holds that handle, which the
    // cleanup below must dispose of.
    const ViStatus registered = createSession(driver, &session);
    if (registered != VI_SUCCESS) {
        // Nothing may stay behind: no handle without a driver, no initialized driver that
        // nobody closes.
        if (session != 0)
            KeepErrorOnThread(session, registered);
        else
            (void)IviSession_SetError(0, registered, "");
        // Disposing comes after the error is moved, because KeepErrorOnThread reads the
        // description from this very handle.
        if (session != 0)
            (void)IviSession_Dispose(session);
        (void)driver->Close();
        // Close can leave COM error info on the thread. Taking it here keeps it from outliving
        // this call.
        CComPtr<IErrorInfo> discarded;
        (void)GetErrorInfo(0, &discarded);
        return registered;
    }
    *vi = session;
    // Initialize may have returned a warning HRESULT. It is mapped against the new session, where
    // the caller can read it.
    return IviCCheckResult(session, hr);
}

} // namespace qv::ivic

using namespace qv::ivic;

extern "C" {

ViStatus QvTessarion_init(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset,
                          ViSession* Vi) noexcept {
    return IviCGuardExport(0, [&] {
        // init is InitWithOptions with an empty option string. That string converts to an empty
        // BSTR, not a null one.
        return IviCInitWithOptions(ResourceName, IdQuery, Reset, "", Vi, CreateIviSession);
    });
}

ViStatus QvTessarion_InitWithOptions(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset,
                                     ViConstString OptionString, ViSession* Vi) noexcept {
    return IviCGuardExport(0, [&] {
        return IviCInitWithOptions(ResourceName, IdQuery, Reset, OptionString, Vi,
                                   CreateIviSession);
    });
}

ViStatus QvTessarion_close(ViSession Vi) noexcept {
    return IviCGuardExport(Vi, [&] {
        CComPtr<IUnknown> object;
        if (const ViStatus status = IviCGetDriver(Vi, &object.p); status != VI_SUCCESS)
            return status;
        // The handle ends here: a failure goes to the calling thread's error, which outlives it.
        CComQIPtr<IIviDriver> driver(object.p);
        const ViStatus closed = driver ? IviCCheckResult(0, driver->Close()) : kGenericError;
        // The session is destroyed whether or not Close failed. The close result wins, and the
        // destroy result is returned only when Close succeeded.
        const ViStatus destroyed = DestroyIviSession(Vi);
        return closed != VI_SUCCESS ? closed : destroyed;
    });
}

ViStatus QvTessarion_revision_query(ViSession Vi, ViChar DriverRev[], ViChar InstrRev[]) noexcept {
    return IviCGuardExport(Vi, [&] {
        CComPtr<IIviDriverIdentity> identity;
        if (const ViStatus status = GetIviDriverIdentityInterface(Vi, &identity.p);
            status != VI_SUCCESS)
            return status;
        CComBSTR driverRevision;
        // The two revisions are fetched and copied in turn. A failing get returns at once, so
        // DriverRev may already be filled when the instrument revision fails.
        HRESULT hr = identity->get_Revision(&driverRevision);
        ViStatus status = IviCCheckResult(Vi, hr);
        if (FAILED(hr))
            return status;
        status = Combine(status, IviCCopyBstrToBuffer(driverRevision, DriverRev, kFixedBufferSize));
        CComBSTR instrumentRevision;
        hr = identity->get_InstrumentFirmwareRevision(&instrumentRevision);
        const ViStatus instrument = IviCCheckResult(Vi, hr);
        if (FAILED(hr))
            return instrument;
        // Combining across both gets and both copies keeps the first failure, else the first
        // warning.
        status = Combine(status, instrument);
        return Combine(status,
                       IviCCopyBstrToBuffer(instrumentRevision, InstrRev, kFixedBufferSize));
    });
}

// The session argument is ignored. The text depends on the status code alone and fills the fixed
// 256-byte buffer.
ViStatus QvTessarion_error_message(ViSession, ViStatus ErrorCode, ViChar ErrorMessage[]) noexcept {
    return IviCGuardExport(0, [&] {
        return IviCopyStringToBuffer(IviCStatusText(ErrorCode), ErrorMessage, kFixedBufferSize);
    });
}

ViStatus QvTessarion_GetError(ViSession Vi, ViStatus* ErrorCode, ViInt32 BufferSize,
                              ViChar Description[]) noexcept {
    return IviCGuardExport(Vi, [&] {
        // Only ErrorCode is checked here. BufferSize and Description go as they are to the
        // session's error store, which applies the string rule.
        if (!ErrorCode)
            return IviCReportNullParameter(Vi, "ErrorCode");
        return IviSession_GetError(Vi, BufferSize, ErrorCode, Description);
    });
}

ViStatus QvTessarion_ClearError(ViSession Vi) noexcept {
    return IviCGuardExport(Vi, [&] { return IviSession_ClearError(Vi); });
}

ViStatus QvTessarion_LockSession(ViSession Vi, ViBoolean* CallerHasLock) noexcept {
    return IviCGuardExport(Vi, [&] { return IviSession_Lock(Vi, CallerHasLock); });
}

ViStatus QvTessarion_UnlockSession(ViSession Vi, ViBoolean* CallerHasLock) noexcept {
    return IviCGuardExport(Vi, [&] { return IviSession_Unlock(Vi, CallerHasLock); });
}

// The three operation methods that take and give nothing share CallWithoutData.
ViStatus QvTessarion_InvalidateAllAttributes(ViSession Vi) noexcept {
    return IviCGuardExport(
        Vi, [&] { return CallWithoutData(Vi, &IIviDriverOperation::InvalidateAllAttributes); });
}

ViStatus QvTessarion_ClearInterchangeWarnings(ViSession Vi) noexcept {
    return IviCGuardExport(
        Vi, [&] { return CallWithoutData(Vi, &IIviDriverOperation::ClearInterchangeWarnings); });
}

ViStatus QvTessarion_ResetInterchangeCheck(ViSession Vi) noexcept {
    return IviCGuardExport(
        Vi, [&] { return CallWithoutData(Vi, &IIviDriverOperation::ResetInterchangeCheck); });
}

ViStatus QvTessarion_GetNextInterchangeWarning(ViSession Vi, ViInt32 BufferSize,
                                               ViChar InterchangeWarning[]) noexcept {
    return IviCGuardExport(Vi, [&] {
        // The buffer size here is the caller's, unlike the fixed 256 bytes of revision_query and
        // error_query.
        return CallForString(Vi, &IIviDriverOperation::GetNextInterchangeWarning, BufferSize,
                             InterchangeWarning);
    });
}

ViStatus QvTessarion_GetNextCoercionRecord(ViSession Vi, ViInt32 BufferSize,
                                           ViChar CoercionRecord[]) noexcept {
    return IviCGuardExport(Vi, [&] {
        return CallForString(Vi, &IIviDriverOperation::GetNextCoercionRecord, BufferSize,
                             CoercionRecord);
    });
}

ViStatus QvTessarion_reset(ViSession Vi) noexcept {
    return IviCGuardExport(Vi, [&] { return CallWithoutData(Vi, &IIviDriverUtility::Reset); });
}

ViStatus QvTessarion_ResetWithDefaults(ViSession Vi) noexcept {
    return IviCGuardExport(
        Vi, [&] { return CallWithoutData(Vi, &IIviDriverUtility::ResetWithDefaults); });
}

ViStatus QvTessarion_Disable(ViSession Vi) noexcept {
    return IviCGuardExport(Vi, [&] { return CallWithoutData(Vi, &IIviDriverUtility::Disable); });
}

ViStatus QvTessarion_error_query(ViSession Vi, ViInt32* ErrorCode, ViChar ErrorMessage[]) noexcept {
    return IviCGuardExport(Vi, [&] {
        // ErrorCode is a ViInt32 and receives the driver's LONG unchanged.
        return CallForNumberAndText(Vi, &IIviDriverUtility::ErrorQuery, ErrorCode, "ErrorCode",
                                    ErrorMessage);
    });
}

ViStatus QvTessarion_self_test(ViSession Vi, ViInt16* TestResult, ViChar TestMessage[]) noexcept {
    return IviCGuardExport(Vi, [&] {
        // TestResult is a ViInt16, so the driver's LONG is clamped into range when copied back.
        return CallForNumberAndText(Vi, &IIviDriverUtility::SelfTest, TestResult, "TestResult",
                                    TestMessage);
    });
}

} // extern "C"

// No export of this file lets an exception out.
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_init)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_InitWithOptions)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_close)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_revision_query)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_error_message)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_GetError)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_ClearError)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_LockSession)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_UnlockSession)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_InvalidateAllAttributes)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_ClearInterchangeWarnings)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_ResetInterchangeCheck)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_GetNextInterchangeWarning)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_GetNextCoercionRecord)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_reset)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_ResetWithDefaults)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_Disable)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_error_query)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_self_test)
