// CVisaComSession: register and memory access, asynchronous transfers, trigger assertion and
// events. Register, shared-memory and asynchronous interfaces are optional: without them the
// operations refuse with a fixed text; unknown argument values are refused before VISA-COM is
// called.
#include <array>
#include <cstring>
#include <optional>

#include "platform/atlcomcli.h"
#include "session/VisaComSession.h"

namespace qv {
namespace {

// These are fixed refusal texts: each operation VISA-COM cannot carry out fails with one of them
// through the reporter, after any gate it checks.
constexpr const char* kNo64Bit =
    "The VISA-COM session does not support 64-bit register-based operations.";
constexpr const char* kNoMoveAsync = "The VISA-COM session does not support the MoveAsync "
                                     "operation.";
constexpr const char* kNoSharedMemory =
    "The VISA-COM session does not support shared memory register-based operations.";
constexpr const char* kNoAsync =
    "The VISA-COM session does not support asynchronous messaging operations.";
constexpr const char* kOffsetTooLarge =
    "Address space offset is greater than the 32-bit maximum value supported by VISA-COM.";

// Session values (the index) to VISA numbers; -1 marks a refused value.
constexpr std::array<SHORT, 12> kAddressSpaces{1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 9};
// Data widths: session values 0..2 map to 1, 2 and 4, and 3 or more is refused.
constexpr std::array<SHORT, 3> kWidths{1, 2, 4};
// Trigger protocols: session values 0..3 map to the listed VISA values, so 3 gives 5. A value of 4
// or more is refused.
constexpr std::array<LONG, 4> kTriggerProtocols{0, 1, 2, 5};
constexpr std::array<LONG, 4> kMechanisms{1, 2, 4, -1};
// Marks a slot of kEventTypes that exists but is refused: session event type 3 is rejected just
// like one out of range.
constexpr LONG kRefused = 0;
// Session event types 0..15 index this table. TranslateEvent casts the entry to LONG, so entries
// with the top bit set arrive as negative LONGs.
constexpr std::array<ULONG, 16> kEventTypes{0x3FFF2009u, 0xBFFF200Au, 0x3FFF200Bu, kRefused,
                                            0xBFFF200Eu, 0x3FFF2012u, 0x3FFF2013u, 0x3FFF2014u,
                                            0x3FFF201Du, 0x3FFF201Eu, 0x3FFF2020u, 0xBFFF2021u,
                                            0x3FFF2036u, 0x3FFF2037u, 0x3FFF7FFFu, 0xFFFFFFFFu};

// The VISA value of a session value; empty for a value outside the table.
template <class T, std::size_t N>
std::optional<T> Lookup(const std::array<T, N>& table, LONG value) {
    // Negative values are refused before the cast, so -1 cannot wrap into a huge index. With N of
    // 12, value 12 is the first refused.
    if (value < 0 || static_cast<std::size_t>(value) >= N)
        return std::nullopt;
    return table[static_cast<std::size_t>(value)];
}

// Offsets and sizes above this bound are refused. Every caller of Low32 checks it first, so the
// 32-bit value is never negative.
constexpr ULONGLONG kOffsetLimit = 0x7FFFFFFF;

LONG Low32(ULONGLONG value) {
    // Keeps the low 32 bits as a LONG. Under kOffsetLimit this is the value itself, so 0x1000
    // stays 0x1000.
    return static_cast<LONG>(static_cast<ULONG>(value));
}

} // namespace

// ---- argument checks ------------------------------------------------------------------------

// The gate, then the offset, then the space: the first failure wins.
template <class Call>
HRESULT CVisaComSession::AtRegister(LONG space, ULONGLONG offset, Call call) {
    // Without a register interface, NeedRegister's failure is returned unchanged before any
    // argument is looked at.
    if (HRESULT hr = NeedRegister(); FAILED(hr))
        return hr;
    // Example: offset 0x80000000 is refused with kOffsetTooLarge even when the space is also
    // invalid.
    if (offset > kOffsetLimit)
        return Reporter()->ReportIoError(kOffsetTooLarge);
    // Space 0 gives 1, space 4 gives 10 and space 11 gives 9, while 12 or -1 is refused.
    const std::optional<SHORT> visaSpace = Lookup(kAddressSpaces, space);
    if (!visaSpace)
        return Reporter()->ReportIoError("Unsupported VISA address space.");
    // call gets the translated space and the narrowed offset, and its result is returned
    // unchanged.
    return call(*visaSpace, Low32(offset));
}

// ---- single values ------------------------------------------------------------------------------

#define QV_REGISTER_IN(name, T, parameter)                                                         \
    HRESULT CVisaComSession::name(LONG space, ULONGLONG offset, T* value) {                        \
        if (!value)                                                                                \
            return Reporter()->ReportNullPointer(#name, parameter);                                \
        return AtRegister(space, offset,                                                           \
                          [&](SHORT s, LONG o) { return m_register->name(s, o, value); });         \
    }
#define QV_REGISTER_OUT(name, T)                                                                   \
    HRESULT CVisaComSession::name(LONG space, ULONGLONG offset, T value) {                         \
        return AtRegister(space, offset,                                                           \
                          [&](SHORT s, LONG o) { return m_register->name(s, o, value); });         \
    }
// In methods check their output pointer before the register gate, so a null pointer is reported
// even without a register interface. Out methods start at AtRegister.
QV_REGISTER_IN(In8, BYTE, "puVal")
QV_REGISTER_IN(In16, SHORT, "psVal")
QV_REGISTER_IN(In32, LONG, "plVal")
QV_REGISTER_OUT(Out8, BYTE)
QV_REGISTER_OUT(Out16, SHORT)
QV_REGISTER_OUT(Out32, LONG)
#undef QV_REGISTER_IN
#undef QV_REGISTER_OUT

// 64-bit access has no VISA-COM counterpart; nothing but the register interface is looked at.
#define QV_REFUSE_64(signature)                                                                    \
    HRESULT CVisaComSession::signature {                                                           \
        HRESULT hr = NeedRegister();                                                               \
        return FAILED(hr) ? hr : Reporter()->ReportIoError(kNo64Bit);                              \
    }
QV_REFUSE_64(In64(LONG, ULONGLONG, LONGLONG*))
QV_REFUSE_64(Out64(LONG, ULONGLONG, LONGLONG))
QV_REFUSE_64(MoveIn64(LONG, ULONGLONG, LONG, CComSafeArray<ULONGLONG, VT_UI8>&))
QV_REFUSE_64(MoveIn64(LONG, ULONGLONG, LONG, SAFEARRAY**))
QV_REFUSE_64(MoveIn64(LONG, ULONGLONG, LONG, ULONGLONG*))
QV_REFUSE_64(MoveOut64(LONG, ULONGLONG, LONG, const CComSafeArray<ULONGLONG, VT_UI8>&))
QV_REFUSE_64(MoveOut64(LONG, ULONGLONG, LONG, SAFEARRAY*))
QV_REFUSE_64(MoveOut64(LONG, ULONGLONG, LONG, const ULONGLONG*))
#undef QV_REFUSE_64

// ---- block moves --------------------------------------------------------------------------------

template <class T, VARTYPE Vt>
HRESULT CVisaComSession::MoveInBuffer(const char* method, LONG space, ULONGLONG offset, LONG count,
                                      T* buffer,
                                      HRESULT (CVisaComSession::*moveIn)(LONG, ULONGLONG, LONG,
                                                                         SAFEARRAY**)) {
    // The output pointer is checked before the register gate, as in the single-value reads.
    if (!buffer)
        return Reporter()->ReportNullPointer(method, "pBuf");
    if (HRESULT hr = NeedRegister(); FAILED(hr))
        return hr;
    SAFEARRAY* data = nullptr;
    // moveIn is the SAFEARRAY** overload of the same width, which checks the pointer, gate, offset
    // and space again.
    HRESULT hr = (this->*moveIn)(space, offset, count, &data);
    // A successful call without an array returns its status and leaves buffer untouched.
    if (FAILED(hr) || !data)
        return hr;
    HRESULT step = DrainSafeArray(data, [&](const void* source) {
        // The array must hold the count asked for; anything else would over-read it.
        if (count < 0 || data->rgsabound[0].cElements < static_cast<ULONG>(count) ||
            SafeArrayGetElemsize(data) != sizeof(T)) {
            CStringA text;
            text.Format("%s function failed to copy data into the user buffer.", method);
            return Reporter()->ReportIoError(text);
        }
        // Example: count 4 of USHORT copies 8 bytes, while count 0 copies nothing and still
        // succeeds.
        if (count > 0)
            std::memcpy(buffer, source, static_cast<size_t>(count) * sizeof(T));
        return S_OK;
    });
    // A copy failure outranks the move's own status.
    return FAILED(step) ? step : hr;
}

template <class T, VARTYPE Vt>
HRESULT CVisaComSession::MoveOutBuffer(const char* method, LONG space, ULONGLONG offset, LONG count,
                                       const T* buffer,
                                       HRESULT (CVisaComSession::*moveOut)(LONG, ULONGLONG, LONG,
                                                                           SAFEARRAY*)) {
    if (!buffer)
        return Reporter()->ReportNullPointer(method, "pBuf");
    // The register gate runs before PassAsSafeArray is reached, so a session without a register
    // interface refuses before any SAFEARRAY is built.
    if (HRESULT hr = NeedRegister(); FAILED(hr))
        return hr;
    // The caller's count elements go out as a SAFEARRAY of type Vt through the SAFEARRAY overload.
    // The error texts name the method and whether allocating or copying failed.
    return PassAsSafeArray(
        Vt, buffer, count,
        [&](SAFEARRAY* data) { return (this->*moveOut)(space, offset, count, data); },
        [&](ArrayStep step) {
            CStringA text;
            text.Format(step == ArrayStep::Allocate ? "%s could not allocate SAFEARRAY."
                                                    : "%s could not copy data to SAFEARRAY.",
                        method);
            return Reporter()->ReportIoError(text);
        });
}

template <class T, VARTYPE Vt>
HRESULT CVisaComSession::MoveInWrapper(LONG space, ULONGLONG offset, LONG count,
                                       CComSafeArray<T, Vt>& buffer,
                                       HRESULT (CVisaComSession::*moveIn)(LONG, ULONGLONG, LONG,
                                                                          SAFEARRAY**)) {
    // Unlike MoveInBuffer there is no pointer to check here, since buffer is a reference.
    if (HRESULT hr = NeedRegister(); FAILED(hr))
        return hr;
    SAFEARRAY* data = nullptr;
    HRESULT hr = (this->*moveIn)(space, offset, count, &data);
    // On failure, or with no array, the wrapper keeps its previous content.
    if (FAILED(hr) || !data)
        return hr;
    // Destroy releases the wrapper's previous array before the new one is attached. If either step
    // fails, hr carries the failing step's result.
    if (FAILED(hr = buffer.Destroy()) || FAILED(hr = buffer.Attach(data)))
        (void)SafeArrayDestroy(data); // not taken over by the wrapper
    return hr;
}

#define QV_MOVE_FAMILY(bits, T, Vt)                                                                \
    HRESULT CVisaComSession::MoveIn##bits(LONG space, ULONGLONG offset, LONG count,                \
                                          SAFEARRAY** buffer) {                                    \
        if (!buffer)                                                                               \
            return Reporter()->ReportNullPointer("MoveIn" #bits, "ppsaBuf");                       \
        return AtRegister(space, offset, [&](SHORT s, LONG o) {                                    \
            return m_register->MoveIn##bits(s, o, count, buffer);                                  \
        });                                                                                        \
    }                                                                                              \
    HRESULT CVisaComSession::MoveOut##bits(LONG space, ULONGLONG offset, LONG count,               \
                                           SAFEARRAY* buffer) {                                    \
        if (!buffer)                                                                               \
            return Reporter()->ReportNullPointer("MoveOut" #bits, "psaBuf");                       \
        return AtRegister(space, offset, [&](SHORT s, LONG o) {                                    \
            return m_register->MoveOut##bits(s, o, count, buffer);                                 \
        });                                                                                        \
    }                                                                                              \
    HRESULT CVisaComSession::MoveIn##bits(LONG space, ULONGLONG offset, LONG count, T* buffer) {   \
        return MoveInBuffer<T, Vt>("MoveIn" #bits, space, offset, count, buffer,                   \
                                   &CVisaComSession::MoveIn##bits);                                \
    }                                                                                              \
    HRESULT CVisaComSession::MoveOut##bits(LONG space, ULONGLONG offset, LONG count,               \
                                           const T* buffer) {                                      \
        return MoveOutBuffer<T, Vt>("MoveOut" #bits, space, offset, count, buffer,                 \
                                    &CVisaComSession::MoveOut##bits);                              \
    }                                                                                              \
    HRESULT CVisaComSession::MoveIn##bits(LONG space, ULONGLONG offset, LONG count,                \
                                          CComSafeArray<T, Vt>& buffer) {                          \
        return MoveInWrapper<T, Vt>(space, offset, count, buffer, &CVisaComSession::MoveIn##bits); \
    }                                                                                              \
    HRESULT CVisaComSession::MoveOut##bits(LONG space, ULONGLONG offset, LONG count,               \
                                           const CComSafeArray<T, Vt>& buffer) {                   \
        HRESULT hr = NeedRegister();                                                               \
        return FAILED(hr) ? hr : MoveOut##bits(space, offset, count, buffer.m_psa);                \
    }
// Each width gets six overloads. The SAFEARRAY ones reach VISA-COM through AtRegister, and the
// raw-buffer and wrapper ones funnel into them. The const-wrapper out overload checks the register
// gate before reading m_psa.
QV_MOVE_FAMILY(8, BYTE, VT_UI1)
QV_MOVE_FAMILY(16, USHORT, VT_UI2)
QV_MOVE_FAMILY(32, ULONG, VT_UI4)
#undef QV_MOVE_FAMILY

HRESULT CVisaComSession::Move(LONG sourceSpace, ULONGLONG sourceOffset, LONG sourceWidth,
                              LONG destinationSpace, ULONGLONG destinationOffset,
                              LONG destinationWidth, LONG count) {
    // Unlike AtRegister, this checks both offsets, then both spaces, then both widths, so the
    // first failing kind of argument decides the text.
    if (HRESULT hr = NeedRegister(); FAILED(hr))
        return hr;
    if (sourceOffset > kOffsetLimit || destinationOffset > kOffsetLimit)
        return Reporter()->ReportIoError(kOffsetTooLarge);
    const std::optional<SHORT> srcSpace = Lookup(kAddressSpaces, sourceSpace);
    const std::optional<SHORT> dstSpace = Lookup(kAddressSpaces, destinationSpace);
    if (!srcSpace || !dstSpace)
        return Reporter()->ReportIoError("Unsupported VISA address space.");
    // Widths go through kWidths: source 2 becomes 4, while 3 on either side is refused.
    const std::optional<SHORT> srcWidth = Lookup(kWidths, sourceWidth);
    const std::optional<SHORT> dstWidth = Lookup(kWidths, destinationWidth);
    if (!srcWidth || !dstWidth)
        return Reporter()->ReportIoError("Unsupported VISA data width.");
    // count goes to VISA-COM as given; the offsets are narrowed only after the limit check above.
    return m_register->Move(*srcSpace, Low32(sourceOffset), *srcWidth, *dstSpace,
                            Low32(destinationOffset), *dstWidth, count);
}

// All arguments are ignored: the result is the register gate's failure or the fixed kNoMoveAsync
// refusal.
HRESULT CVisaComSession::MoveAsync(LONG, ULONGLONG, LONG, LONG, ULONGLONG, LONG, LONG, LONG*) {
    HRESULT hr = NeedRegister();
    return FAILED(hr) ? hr : Reporter()->ReportIoError(kNoMoveAsync);
}

// ---- byte order and increment -------------------------------------------------------------------

#define QV_REGISTER_BOOL(name, property)                                                           \
    HRESULT CVisaComSession::Set##name(bool value) {                                               \
        HRESULT hr = NeedRegister();                                                               \
        return FAILED(hr) ? hr : m_register->put_##property(value ? VARIANT_TRUE : VARIANT_FALSE); \
    }                                                                                              \
    HRESULT CVisaComSession::Get##name(bool* value) {                                              \
        if (!value)                                                                                \
            return Reporter()->ReportNullPointer("Get" #name, "pbBigEndian");                      \
        HRESULT hr = NeedRegister();                                                               \
        return FAILED(hr) ? hr : ReadProperty(m_register.p, &IRegister::get_##property, value);    \
    }
#define QV_REGISTER_LONG(name, property)                                                           \
    HRESULT CVisaComSession::Set##name(LONG value) {                                               \
        HRESULT hr = NeedRegister();                                                               \
        return FAILED(hr) ? hr : m_register->put_##property(value);                                \
    }                                                                                              \
    HRESULT CVisaComSession::Get##name(LONG* value) {                                              \
        if (!value)                                                                                \
            return Reporter()->ReportNullPointer("Get" #name, "plIncrement");                      \
        HRESULT hr = NeedRegister();                                                               \
        return FAILED(hr) ? hr : m_register->get_##property(value);                                \
    }
// Both bool getters report a null pointer under the name pbBigEndian, and both LONG getters under
// plIncrement. The setters pass the value on unchecked.
QV_REGISTER_BOOL(SourceBigEndian, SourceBigEndian)
QV_REGISTER_BOOL(DestinationBigEndian, DestinationBigEndian)
QV_REGISTER_LONG(SourceIncrement, SourceIncrement)
QV_REGISTER_LONG(DestinationIncrement, DestinationIncrement)
#undef QV_REGISTER_BOOL
#undef QV_REGISTER_LONG

// ---- shared memory ------------------------------------------------------------------------------

HRESULT CVisaComSession::AllocateMemory(ULONGLONG size, ULONGLONG* offset) {
    if (!offset)
        return Reporter()->ReportNullPointer("AllocateMemory", "pullOffset");
    // The pointer is checked first, then the shared-memory interface, then the size, so a missing
    // interface wins over a size that is too large.
    if (HRESULT hr = NeedOffered(m_sharedRegister, kNoSharedMemory); FAILED(hr))
        return hr;
    if (size > kOffsetLimit)
        return Reporter()->ReportIoError(kOffsetTooLarge);
    LONG allocated = 0;
    HRESULT hr = m_sharedRegister->AllocateMemory(Low32(size), &allocated);
    if (SUCCEEDED(hr))
        *offset = static_cast<ULONGLONG>(static_cast<LONGLONG>(allocated));
    return hr;
}

HRESULT CVisaComSession::FreeMemory(ULONGLONG offset) {
    if (HRESULT hr = NeedOffered(m_sharedRegister, kNoSharedMemory); FAILED(hr))
        return hr;
    // The interface is checked before the offset, as in AllocateMemory.
    if (offset > kOffsetLimit)
        return Reporter()->ReportIoError(kOffsetTooLarge);
    return m_sharedRegister->FreeMemory(Low32(offset));
}

// ---- asynchronous transfers and trigger ---------------------------------------------------------

HRESULT CVisaComSession::ReadAsync(BYTE* buffer, LONG count, LONG* jobId) {
    if (!buffer)
        return Reporter()->ReportNullPointer("ReadAsync", "pBuf");
    // The buffer null check comes first, then the asynchronous-interface gate. jobId is not
    // checked here and goes to VISA-COM as given.
    if (HRESULT hr = NeedOffered(m_asyncMessage, kNoAsync); FAILED(hr))
        return hr;
    // VISA-COM keeps the data of an asynchronous read itself; the buffer only has to exist.
    return m_asyncMessage->ReadAsync(count, jobId);
}

HRESULT CVisaComSession::WriteAsync(SAFEARRAY** data, LONG count, LONG* jobId) {
    if (!data)
        return Reporter()->ReportNullPointer("WriteAsync", "ppsaBuf");
    if (HRESULT hr = NeedOffered(m_asyncMessage, kNoAsync); FAILED(hr))
        return hr;
    // data and count go to VISA-COM unchanged; the array is not compared with count here.
    return m_asyncMessage->WriteAsync(data, count, jobId);
}

HRESULT CVisaComSession::WriteAsync(const BYTE* buffer, LONG count, LONG* jobId) {
    if (!buffer)
        return Reporter()->ReportNullPointer("WriteAsync", "pBuf");
    return PassAsSafeArray(
        VT_UI1, buffer, count,
        [&](SAFEARRAY*& data) {
            // The interface cast reaches the SAFEARRAY** overload, which does the null check and
            // the asynchronous-interface gate. This overload checks only buffer.
            return static_cast<IVisaLowLevelIo*>(this)->WriteAsync(&data, count, jobId);
        },
        [&](ArrayStep step) {
            // Unlike the other write paths, an allocation failure is reported as out of memory and
            // only a copy failure as an I/O error.
            return step == ArrayStep::Allocate
                       ? Reporter()->ReportOutOfMemory(
                             "Could not allocate SAFEARRAY memory for WriteAsync.")
                       : Reporter()->ReportIoError(
                             "WriteAsync function failed to copy data from the user buffer.");
        });
}

HRESULT CVisaComSession::AssertTrigger(LONG protocol) {
    // The protocol is checked before the message gate. Session 3 becomes 5, while 4 is refused
    // even on a session without a message interface.
    const std::optional<LONG> visaProtocol = Lookup(kTriggerProtocols, protocol);
    if (!visaProtocol)
        return Reporter()->ReportIoError("Unsupported VISA trigger protocol.");
    if (HRESULT hr = NeedMessage(); FAILED(hr))
        return hr;
    return m_message->AssertTrigger(*visaProtocol);
}

// ---- events -------------------------------------------------------------------------------------

namespace {

[[nodiscard]] HRESULT TranslateEvent(IErrorReporter* reporter, LONG type, LONG* visaType) {
    const std::optional<ULONG> value = Lookup(kEventTypes, type);
    // A type outside 0..15 and the refused slot 3 give the same report, through the reporter
    // passed in by the session.
    if (!value || *value == static_cast<ULONG>(kRefused))
        return reporter->ReportIoError("Unsupported VISA event type.");
    *visaType = static_cast<LONG>(*value);
    return S_OK;
}

[[nodiscard]] HRESULT TranslateMechanism(IErrorReporter* reporter, LONG mechanism,
                                         LONG* visaMechanism) {
    // Session mechanisms 0..3 index kMechanisms, so 0 gives 1 and 2 gives 4. A value of 4 or a
    // negative value is refused.
    const std::optional<LONG> value = Lookup(kMechanisms, mechanism);
    if (!value)
        return reporter->ReportIoError("Unsupported VISA event mechanism.");
    *visaMechanism = *value;
    return S_OK;
}

} // namespace

// The length goes to the event manager unchecked, once its gate passes.
HRESULT CVisaComSession::SetMaximumQueueLength(LONG length) {
    if (HRESULT hr = NeedEventManager(); FAILED(hr))
        return hr;
    return m_eventManager->put_MaximumQueueLength(length);
}

// length is not null-checked here; it goes to VISA-COM as given.
HRESULT CVisaComSession::GetMaximumQueueLength(LONG* length) {
    if (HRESULT hr = NeedEventManager(); FAILED(hr))
        return hr;
    return m_eventManager->get_MaximumQueueLength(length);
}

// The type is checked first, then the mechanism, then the event-manager gate, so an unknown type
// is reported even on a session without one. customEventType is passed unchanged.
#define QV_EVENT_SELECTION(name)                                                                   \
    HRESULT CVisaComSession::name(LONG type, LONG mechanism, LONG customEventType) {               \
        LONG visaType = 0, visaMechanism = 0;                                                      \
        HRESULT hr = TranslateEvent(Reporter(), type, &visaType);                                  \
        if (SUCCEEDED(hr))                                                                         \
            hr = TranslateMechanism(Reporter(), mechanism, &visaMechanism);                        \
        if (SUCCEEDED(hr))                                                                         \
            hr = NeedEventManager();                                                               \
        return FAILED(hr) ? hr : m_eventManager->name(visaType, visaMechanism, customEventType);   \
    }
QV_EVENT_SELECTION(EnableEvent)
QV_EVENT_SELECTION(DisableEvent)
QV_EVENT_SELECTION(DiscardEvents)
#undef QV_EVENT_SELECTION

HRESULT CVisaComSession::InstallHandler(LONG type, IEventHandler* handler, LONG userHandle,
                                        LONG customEventType) {
    // Only the event type is translated; handler, userHandle and customEventType go to VISA-COM as
    // given.
    LONG visaType = 0;
    HRESULT hr = TranslateEvent(Reporter(), type, &visaType);
    if (SUCCEEDED(hr))
        hr = NeedEventManager();
    return FAILED(hr)
               ? hr
               : m_eventManager->InstallHandler(visaType, handler, userHandle, customEventType);
}

HRESULT CVisaComSession::UninstallHandler(LONG type, LONG userHandle, LONG customEventType) {
    LONG visaType = 0;
    // As in InstallHandler, the type is translated before the gate and the other arguments pass
    // unchanged.
    HRESULT hr = TranslateEvent(Reporter(), type, &visaType);
    if (SUCCEEDED(hr))
        hr = NeedEventManager();
    return FAILED(hr) ? hr
                      : m_eventManager->UninstallHandler(visaType, userHandle, customEventType);
}

HRESULT CVisaComSession::WaitOnEvent(LONG timeout, LONG type, LONG customEventType,
                                     IVisaEvent** event) {
    LONG visaType = 0;
    // timeout is passed as the wait's own argument, and the session time-out is not touched,
    // unlike the guarded reads and writes.
    HRESULT hr = TranslateEvent(Reporter(), type, &visaType);
    if (SUCCEEDED(hr))
        hr = NeedEventManager();
    return FAILED(hr) ? hr : m_eventManager->WaitOnEvent(timeout, visaType, customEventType, event);
}

} // namespace qv
