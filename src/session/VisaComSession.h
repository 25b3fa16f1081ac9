// CVisaComSession: the I/O session over VISA-COM. Open creates the resource manager, opens the
// resource, holds its message, event and (when offered) register, shared-memory and
// asynchronous interfaces and a formatted-I/O object bound to it, and configures the
// termination character for connections without an END signal (serial lines, raw sockets).
#pragma once

#include <cstring>
#include <type_traits>

#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "platform/visacom.h"
#include "session/VisaSession.h"

namespace qv {

class IVisaComLowLevelIo : public virtual IVisaLowLevelIo {
protected:
    ~IVisaComLowLevelIo() = default;
};

class IVisaComSessionInfo : public virtual IVisaSessionInfo {
protected:
    ~IVisaComSessionInfo() = default;
};

class IVisaComMemoryIo : public virtual IVisaMemoryIo {
protected:
    ~IVisaComMemoryIo() = default;
};

// VISA events. Types: 0 I/O completion, 1 trigger, 2 service request, 4 exception, 5-7 GPIB
// controller in charge / talker / listener, 8 VXI SYSFAIL, 9 VXI SYSRESET, 10 VXI signal,
// 11 VXI interrupt, 12 TCP/IP connection, 13 USB interrupt, 14 all enabled events, 15 the
// VISA-COM value -1. Mechanisms: 0 queue, 1 handler, 2 suspended handler, 3 all.
class IVisaComEventManager {
public:
    [[nodiscard]] virtual HRESULT SetMaximumQueueLength(LONG length) = 0;
    [[nodiscard]] virtual HRESULT GetMaximumQueueLength(LONG* length) = 0;
    [[nodiscard]] virtual HRESULT EnableEvent(LONG type, LONG mechanism, LONG customEventType) = 0;
    [[nodiscard]] virtual HRESULT DisableEvent(LONG type, LONG mechanism, LONG customEventType) = 0;
    [[nodiscard]] virtual HRESULT DiscardEvents(LONG type, LONG mechanism,
                                                LONG customEventType) = 0;
    [[nodiscard]] virtual HRESULT InstallHandler(LONG type, IEventHandler* handler, LONG userHandle,
                                                 LONG customEventType) = 0;
    [[nodiscard]] virtual HRESULT UninstallHandler(LONG type, LONG userHandle,
                                                   LONG customEventType) = 0;
    [[nodiscard]] virtual HRESULT WaitOnEvent(LONG timeout, LONG type, LONG customEventType,
                                              IVisaEvent** event) = 0;

protected:
    ~IVisaComEventManager() = default;
};

// The session's VISA-COM interfaces, each handed out with a new reference.
class IVisaComDirectIo {
public:
    [[nodiscard]] virtual HRESULT GetSessionInterface(IVisaSession** session) = 0;
    [[nodiscard]] virtual HRESULT GetFormattedIoInterface(IFormattedIO488** io) = 0;
    [[nodiscard]] virtual HRESULT GetMessageInterface(IMessage** message) = 0;
    [[nodiscard]] virtual HRESULT GetAsyncMessageInterface(IAsyncMessage** message) = 0;
    [[nodiscard]] virtual HRESULT GetRegisterInterface(IRegister** registers) = 0;
    [[nodiscard]] virtual HRESULT GetSharedRegisterInterface(ISharedRegister** registers) = 0;
    [[nodiscard]] virtual HRESULT GetEventManagerInterface(IEventManager** manager) = 0;

protected:
    ~IVisaComDirectIo() = default;
};

// The session's views; plain pointers into the same object, valid as long as the session.
class IVisaComSession : public virtual IVisaIoSession {
public:
    virtual IVisaComLowLevelIo* GetLowLevelIo() = 0;
    virtual IVisaComSessionInfo* GetSessionInfo() = 0;
    virtual IVisaComMemoryIo* GetMemoryIo() = 0;
    virtual IVisaComDirectIo* GetDirectIo() = 0;
    virtual IVisaComEventManager* GetEventManager() = 0;

protected:
    ~IVisaComSession() = default;
};

class CVisaComSession : public CVisaSession,
                        public IVisaComSession,
                        public IVisaComLowLevelIo,
                        public IVisaComSessionInfo,
                        public IVisaComMemoryIo,
                        public IVisaComEventManager,
                        public IVisaComDirectIo {
public:
    CVisaComSession() = default;
    // Closes a resource that is still open (the driver normally closes it first).
    ~CVisaComSession() override;

    // ---- IVisaComSession -------------------------------------------------------------------
    IVisaComLowLevelIo* GetLowLevelIo() override { return this; }
    IVisaComSessionInfo* GetSessionInfo() override { return this; }
    IVisaComMemoryIo* GetMemoryIo() override { return this; }
    IVisaComDirectIo* GetDirectIo() override { return this; }
    IVisaComEventManager* GetEventManager() override { return this; }
    // The status of the last VISA operation on the resource.
    [[nodiscard]] HRESULT GetLastStatus(HRESULT* status);

    // ---- open and close --------------------------------------------------------------------
    [[nodiscard]] HRESULT Open(const CStringA& resourceDescriptor, IInstrErrorPoller* poller,
                               IErrorReporter* reporter, IEnumFormatter* formatter) override;
    [[nodiscard]] HRESULT Close() override;
    [[nodiscard]] HRESULT ConfigureSession() override;

    // ---- the TRANSPORT rows of IoSessionOps.def --------------------------------------------
#define QV_IO_OP(owner, result, name, params)                                                      \
    QV_IO_IF_##owner##_IS_TRANSPORT(QV_IO_NODISCARD_##result result name params override;)
#define QV_LOW_LEVEL_IO_OP(owner, result, name, params)                                            \
    QV_IO_IF_##owner##_IS_TRANSPORT(QV_IO_NODISCARD_##result result name params override;)
#include "session/IoSessionOps.def"
#undef QV_IO_OP
#undef QV_LOW_LEVEL_IO_OP

    // ---- IVisaIoSession --------------------------------------------------------------------
    [[nodiscard]] HRESULT SetProtocol(LONG protocol) override;
    [[nodiscard]] HRESULT GetProtocol(LONG* protocol) override;
    [[nodiscard]] HRESULT SetAttribute(ULONG id, const CStringA& value) override;
    [[nodiscard]] HRESULT SetAttribute(ULONG id, bool value) override;
    [[nodiscard]] HRESULT SetAttribute(ULONG id, ULONGLONG value) override;
    [[nodiscard]] HRESULT SetAttribute(ULONG id, ULONG value) override;
    [[nodiscard]] HRESULT SetAttribute(ULONG id, USHORT value) override;
    [[nodiscard]] HRESULT SetAttribute(ULONG id, BYTE value) override;
    [[nodiscard]] HRESULT GetAttribute(ULONG id, CStringA* value) override;
    [[nodiscard]] HRESULT GetAttribute(ULONG id, bool* value) override;
    [[nodiscard]] HRESULT GetAttribute(ULONG id, ULONGLONG* value) override;
    [[nodiscard]] HRESULT GetAttribute(ULONG id, ULONG* value) override;
    [[nodiscard]] HRESULT GetAttribute(ULONG id, USHORT* value) override;
    [[nodiscard]] HRESULT GetAttribute(ULONG id, BYTE* value) override;

    // ---- IVisaSessionInfo ------------------------------------------------------------------
    [[nodiscard]] HRESULT GetResourceName(CStringA* name) override;
    [[nodiscard]] HRESULT GetInterfaceName(CStringA* name) override;
    [[nodiscard]] HRESULT GetInterfaceType(LONG* type) override;
    [[nodiscard]] HRESULT GetInterfaceNumber(USHORT* number) override;
    [[nodiscard]] HRESULT GetResourceClass(CStringA* resourceClass) override;
    [[nodiscard]] HRESULT GetManufacturerName(CStringA* name) override;
    [[nodiscard]] HRESULT GetManufacturerId(USHORT* id) override;

    // ---- IVisaLowLevelIo -------------------------------------------------------------------
    [[nodiscard]] HRESULT ReadAsync(BYTE* buffer, LONG count, LONG* jobId) override;
    [[nodiscard]] HRESULT WriteAsync(SAFEARRAY** data, LONG count, LONG* jobId) override;
    [[nodiscard]] HRESULT WriteAsync(const BYTE* buffer, LONG count, LONG* jobId) override;
    [[nodiscard]] HRESULT AssertTrigger(LONG protocol) override;

    // ---- IVisaMemoryIo ---------------------------------------------------------------------
    [[nodiscard]] HRESULT In8(LONG space, ULONGLONG offset, BYTE* value) override;
    [[nodiscard]] HRESULT In16(LONG space, ULONGLONG offset, SHORT* value) override;
    [[nodiscard]] HRESULT In32(LONG space, ULONGLONG offset, LONG* value) override;
    [[nodiscard]] HRESULT In64(LONG space, ULONGLONG offset, LONGLONG* value) override;
    [[nodiscard]] HRESULT Out8(LONG space, ULONGLONG offset, BYTE value) override;
    [[nodiscard]] HRESULT Out16(LONG space, ULONGLONG offset, SHORT value) override;
    [[nodiscard]] HRESULT Out32(LONG space, ULONGLONG offset, LONG value) override;
    [[nodiscard]] HRESULT Out64(LONG space, ULONGLONG offset, LONGLONG value) override;
    [[nodiscard]] HRESULT MoveIn8(LONG space, ULONGLONG offset, LONG count,
                                  CComSafeArray<BYTE>& buffer) override;
    [[nodiscard]] HRESULT MoveIn8(LONG space, ULONGLONG offset, LONG count,
                                  SAFEARRAY** buffer) override;
    [[nodiscard]] HRESULT MoveIn8(LONG space, ULONGLONG offset, LONG count, BYTE* buffer) override;
    [[nodiscard]] HRESULT MoveIn16(LONG space, ULONGLONG offset, LONG count,
                                   CComSafeArray<USHORT, VT_UI2>& buffer) override;
    [[nodiscard]] HRESULT MoveIn16(LONG space, ULONGLONG offset, LONG count,
                                   SAFEARRAY** buffer) override;
    [[nodiscard]] HRESULT MoveIn16(LONG space, ULONGLONG offset, LONG count,
                                   USHORT* buffer) override;
    [[nodiscard]] HRESULT MoveIn32(LONG space, ULONGLONG offset, LONG count,
                                   CComSafeArray<ULONG, VT_UI4>& buffer) override;
    [[nodiscard]] HRESULT MoveIn32(LONG space, ULONGLONG offset, LONG count,
                                   SAFEARRAY** buffer) override;
    [[nodiscard]] HRESULT MoveIn32(LONG space, ULONGLONG offset, LONG count,
                                   ULONG* buffer) override;
    [[nodiscard]] HRESULT MoveIn64(LONG space, ULONGLONG offset, LONG count,
                                   CComSafeArray<ULONGLONG, VT_UI8>& buffer) override;
    [[nodiscard]] HRESULT MoveIn64(LONG space, ULONGLONG offset, LONG count,
                                   SAFEARRAY** buffer) override;
    [[nodiscard]] HRESULT MoveIn64(LONG space, ULONGLONG offset, LONG count,
                                   ULONGLONG* buffer) override;
    [[nodiscard]] HRESULT MoveOut8(LONG space, ULONGLONG offset, LONG count,
                                   const CComSafeArray<BYTE>& buffer) override;
    [[nodiscard]] HRESULT MoveOut8(LONG space, ULONGLONG offset, LONG count,
                                   SAFEARRAY* buffer) override;
    [[nodiscard]] HRESULT MoveOut8(LONG space, ULONGLONG offset, LONG count,
                                   const BYTE* buffer) override;
    [[nodiscard]] HRESULT MoveOut16(LONG space, ULONGLONG offset, LONG count,
                                    const CComSafeArray<USHORT, VT_UI2>& buffer) override;
    [[nodiscard]] HRESULT MoveOut16(LONG space, ULONGLONG offset, LONG count,
                                    SAFEARRAY* buffer) override;
    [[nodiscard]] HRESULT MoveOut16(LONG space, ULONGLONG offset, LONG count,
                                    const USHORT* buffer) override;
    [[nodiscard]] HRESULT MoveOut32(LONG space, ULONGLONG offset, LONG count,
                                    const CComSafeArray<ULONG, VT_UI4>& buffer) override;
    [[nodiscard]] HRESULT MoveOut32(LONG space, ULONGLONG offset, LONG count,
                                    SAFEARRAY* buffer) override;
    [[nodiscard]] HRESULT MoveOut32(LONG space, ULONGLONG offset, LONG count,
                                    const ULONG* buffer) override;
    [[nodiscard]] HRESULT MoveOut64(LONG space, ULONGLONG offset, LONG count,
                                    const CComSafeArray<ULONGLONG, VT_UI8>& buffer) override;
    [[nodiscard]] HRESULT MoveOut64(LONG space, ULONGLONG offset, LONG count,
                                    SAFEARRAY* buffer) override;
    [[nodiscard]] HRESULT MoveOut64(LONG space, ULONGLONG offset, LONG count,
                                    const ULONGLONG* buffer) override;
    [[nodiscard]] HRESULT Move(LONG sourceSpace, ULONGLONG sourceOffset, LONG sourceWidth,
                               LONG destinationSpace, ULONGLONG destinationOffset,
                               LONG destinationWidth, LONG count) override;
    [[nodiscard]] HRESULT MoveAsync(LONG sourceSpace, ULONGLONG sourceOffset, LONG sourceWidth,
                                    LONG destinationSpace, ULONGLONG destinationOffset,
                                    LONG destinationWidth, LONG count, LONG* jobId) override;
    [[nodiscard]] HRESULT SetSourceBigEndian(bool bigEndian) override;
    [[nodiscard]] HRESULT GetSourceBigEndian(bool* bigEndian) override;
    [[nodiscard]] HRESULT SetDestinationBigEndian(bool bigEndian) override;
    [[nodiscard]] HRESULT GetDestinationBigEndian(bool* bigEndian) override;
    [[nodiscard]] HRESULT SetSourceIncrement(LONG increment) override;
    [[nodiscard]] HRESULT GetSourceIncrement(LONG* increment) override;
    [[nodiscard]] HRESULT SetDestinationIncrement(LONG increment) override;
    [[nodiscard]] HRESULT GetDestinationIncrement(LONG* increment) override;
    [[nodiscard]] HRESULT AllocateMemory(ULONGLONG size, ULONGLONG* offset) override;
    [[nodiscard]] HRESULT FreeMemory(ULONGLONG offset) override;

    // ---- IVisaComEventManager --------------------------------------------------------------
    [[nodiscard]] HRESULT SetMaximumQueueLength(LONG length) override;
    [[nodiscard]] HRESULT GetMaximumQueueLength(LONG* length) override;
    [[nodiscard]] HRESULT EnableEvent(LONG type, LONG mechanism, LONG customEventType) override;
    [[nodiscard]] HRESULT DisableEvent(LONG type, LONG mechanism, LONG customEventType) override;
    [[nodiscard]] HRESULT DiscardEvents(LONG type, LONG mechanism, LONG customEventType) override;
    [[nodiscard]] HRESULT InstallHandler(LONG type, IEventHandler* handler, LONG userHandle,
                                         LONG customEventType) override;
    [[nodiscard]] HRESULT UninstallHandler(LONG type, LONG userHandle,
                                           LONG customEventType) override;
    [[nodiscard]] HRESULT WaitOnEvent(LONG timeout, LONG type, LONG customEventType,
                                      IVisaEvent** event) override;

    // ---- IVisaComDirectIo ------------------------------------------------------------------
    [[nodiscard]] HRESULT GetSessionInterface(IVisaSession** session) override;
    [[nodiscard]] HRESULT GetFormattedIoInterface(IFormattedIO488** io) override;
    [[nodiscard]] HRESULT GetMessageInterface(IMessage** message) override;
    [[nodiscard]] HRESULT GetAsyncMessageInterface(IAsyncMessage** message) override;
    [[nodiscard]] HRESULT GetRegisterInterface(IRegister** registers) override;
    [[nodiscard]] HRESULT GetSharedRegisterInterface(ISharedRegister** registers) override;
    [[nodiscard]] HRESULT GetEventManagerInterface(IEventManager** manager) override;

private:
    // The resource session, message interface and event manager exist exactly while the
    // resource is open; on a closed session these refuse with NotInitialized.
    [[nodiscard]] HRESULT NeedSession();
    [[nodiscard]] HRESULT NeedMessage();
    [[nodiscard]] HRESULT NeedEventManager();
    // The register family's gate: an open session with the register interface.
    [[nodiscard]] HRESULT NeedRegister();
    // An optional family's gate: an open session that offers the interface, else `missing`.
    [[nodiscard]] HRESULT NeedOffered(IUnknown* offered, const char* missing);
    // The register gate, then the session's space and offset turned into VISA-COM's; call gets
    // them when all passes.
    template <class Call>
    [[nodiscard]] HRESULT AtRegister(LONG space, ULONGLONG offset, Call call);
    // Releases every VISA-COM interface and closes the resource; the resource close's result.
    [[nodiscard]] HRESULT ReleaseVisa();
    // Open's steps after the generic one.
    [[nodiscard]] HRESULT OpenResource(const CStringA& resourceDescriptor);

    template <class T, VARTYPE Vt>
    [[nodiscard]] HRESULT
    MoveInBuffer(const char* method, LONG space, ULONGLONG offset, LONG count, T* buffer,
                 HRESULT (CVisaComSession::*moveIn)(LONG, ULONGLONG, LONG, SAFEARRAY**));
    template <class T, VARTYPE Vt>
    [[nodiscard]] HRESULT
    MoveOutBuffer(const char* method, LONG space, ULONGLONG offset, LONG count, const T* buffer,
                  HRESULT (CVisaComSession::*moveOut)(LONG, ULONGLONG, LONG, SAFEARRAY*));
    template <class T, VARTYPE Vt>
    [[nodiscard]] HRESULT
    MoveInWrapper(LONG space, ULONGLONG offset, LONG count, CComSafeArray<T, Vt>& buffer,
                  HRESULT (CVisaComSession::*moveIn)(LONG, ULONGLONG, LONG, SAFEARRAY**));
    template <class Get>
    [[nodiscard]] HRESULT GetAttributeAs(ULONG id, VARTYPE vt, const char* parameter,
                                         const char* typeName, bool checkPointer, Get store);
    [[nodiscard]] HRESULT SetAttributeVariant(ULONG id, VARIANT& value);

    CComPtr<IVisaSession> m_session;
    CComPtr<IFormattedIO488> m_formattedIo;
    CComPtr<IMessage> m_message;
    CComPtr<IMessageDirect> m_direct; // reads and writes of the caller's memory, when offered
    CComPtr<IAsyncMessage> m_asyncMessage;
    CComPtr<IRegister> m_register;
    CComPtr<ISharedRegister> m_sharedRegister;
    CComPtr<IEventManager> m_eventManager;
};

// Reads a property through a getter of a held VISA-COM interface into the caller's type; *out
// is left alone on failure. Text arrives as a BSTR and goes out as UTF-8, where a null out
// pointer takes nothing.
template <class I, class V, class T>
[[nodiscard]] HRESULT ReadProperty(I* object, HRESULT (I::*getter)(V*), T* out) {
    if constexpr (std::is_same_v<V, BSTR>) {
        CComBSTR text;
        HRESULT hr = (object->*getter)(&text);
        if (SUCCEEDED(hr) && out)
            *out = CStringA(text.ToUtf8());
        return hr;
    } else {
        V value{};
        HRESULT hr = (object->*getter)(&value);
        if (SUCCEEDED(hr))
            *out = static_cast<T>(value);
        return hr;
    }
}

// The step at which passing a caller's buffer through a SAFEARRAY failed.
enum class ArrayStep { Allocate, Access };

// Copies count elements of a caller's buffer into a new vector of type vt, hands it to use and
// destroys it afterwards (the array use leaves behind, should it replace it). A negative count,
// or an array that cannot be made or reached, goes to fail with the step.
template <class T, class Use, class Fail>
[[nodiscard]] HRESULT PassAsSafeArray(VARTYPE vt, const T* buffer, LONG count, Use use, Fail fail) {
    SAFEARRAY* array =
        count < 0 ? nullptr : SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count));
    if (!array)
        return fail(ArrayStep::Allocate);
    void* target = nullptr;
    HRESULT hr = SafeArrayAccessData(array, &target);
    if (FAILED(hr)) {
        hr = fail(ArrayStep::Access);
    } else {
        if (count > 0)
            std::memcpy(target, buffer, static_cast<size_t>(count) * sizeof(T));
        hr = SafeArrayUnaccessData(array);
        if (SUCCEEDED(hr))
            hr = use(array);
    }
    (void)SafeArrayDestroy(array);
    return hr;
}

// Runs copy on the data of an array VISA-COM handed out, then destroys the array; the first
// failure of the three wins.
template <class Copy>
[[nodiscard]] HRESULT DrainSafeArray(SAFEARRAY* array, Copy copy) {
    void* source = nullptr;
    HRESULT step = SafeArrayAccessData(array, &source);
    if (SUCCEEDED(step)) {
        step = copy(static_cast<const void*>(source));
        HRESULT unlock = SafeArrayUnaccessData(array);
        if (SUCCEEDED(step))
            step = unlock;
    }
    HRESULT destroy = SafeArrayDestroy(array);
    if (SUCCEEDED(step))
        step = destroy;
    return step;
}

} // namespace qv
