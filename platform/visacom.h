// A stand-in for VISA-COM, the COM form of the VISA I/O library: the global resource manager,
// the resource session with its message, event and (optional) register interfaces, and the
// formatted-I/O object. Only the members the driver uses are declared.
//
// Resources are opened over real transports, one small file per transport under platform/visa/:
//   TCPIP[board]::host::port::SOCKET    raw TCP (host names resolve; IPv4 and IPv6, "[::1]")
//   ASRL<board>[::INSTR]                serial line /dev/ttyS<board-1> (ASRL1 is /dev/ttyS0)
//   ASRL/dev/ttyXXX[::INSTR]            serial line at that device path
// Keywords are case-insensitive. Other VISA interfaces (GPIB, VXI, PXI, USB, TCPIP INSTR) parse
// but are not available here; Open then fails with VISA_E_RSRC_NFOUND and a description.
//
// Failures return VISA status codes as HRESULTs (facility 4: 0x3FFFxxxx -> 0x0004xxxx,
// 0xBFFFxxxx -> 0x8004xxxx) and set the thread's COM error information with a description.
#pragma once

#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/wintypes.h"

// ---------------------------------------------------------------------------------------------
// Classes
// ---------------------------------------------------------------------------------------------

inline constexpr CLSID CLSID_ResourceManager = MakeGuid("DB8CBF1C-D6D3-11D4-AA51-00A024EE30BD");
inline constexpr CLSID CLSID_FormattedIO488 = MakeGuid("DB8CBF1D-D6D3-11D4-AA51-00A024EE30BD");
inline constexpr const char* kVisaResourceManagerProgId = "VISA.GlobalRM";
inline constexpr const char* kVisaFormattedIoProgId = "VISA.BasicFormattedIO";
// Source named in the error information of resource sessions.
inline constexpr const char* kVisaSessionSource = "VISA.Session";

// ---------------------------------------------------------------------------------------------
// Status codes
// ---------------------------------------------------------------------------------------------

// The HRESULT of a VISA status code.
constexpr HRESULT VisaHResult(uint32_t status) {
    return MakeHResult(((status & 0x80000000u) ? 0x80040000u : 0x00040000u) | (status & 0xFFFFu));
}

// Reads: the termination character ended the read / the requested count was reached.
inline constexpr HRESULT VISA_S_TERM_CHAR = VisaHResult(0x3FFF0005u);
inline constexpr HRESULT VISA_S_MAX_CNT = VisaHResult(0x3FFF0006u);

inline constexpr HRESULT VISA_E_SYSTEM_ERROR = VisaHResult(0xBFFF0000u);
inline constexpr HRESULT VISA_E_INV_OBJECT = VisaHResult(0xBFFF000Eu);
inline constexpr HRESULT VISA_E_RSRC_LOCKED = VisaHResult(0xBFFF000Fu);
inline constexpr HRESULT VISA_E_RSRC_NFOUND = VisaHResult(0xBFFF0011u);
inline constexpr HRESULT VISA_E_INV_RSRC_NAME = VisaHResult(0xBFFF0012u);
inline constexpr HRESULT VISA_E_INV_ACC_MODE = VisaHResult(0xBFFF0013u);
inline constexpr HRESULT VISA_E_TMO = VisaHResult(0xBFFF0015u);
inline constexpr HRESULT VISA_E_NSUP_ATTR = VisaHResult(0xBFFF001Du);
inline constexpr HRESULT VISA_E_NSUP_ATTR_STATE = VisaHResult(0xBFFF001Eu);
inline constexpr HRESULT VISA_E_ATTR_READONLY = VisaHResult(0xBFFF001Fu);
inline constexpr HRESULT VISA_E_INV_EVENT = VisaHResult(0xBFFF0026u);
inline constexpr HRESULT VISA_E_INV_MECH = VisaHResult(0xBFFF0027u);
inline constexpr HRESULT VISA_E_HNDLR_NINSTALLED = VisaHResult(0xBFFF0028u);
inline constexpr HRESULT VISA_E_INV_HNDLR_REF = VisaHResult(0xBFFF0029u);
inline constexpr HRESULT VISA_E_NENABLED = VisaHResult(0xBFFF002Fu);
inline constexpr HRESULT VISA_E_ALLOC = VisaHResult(0xBFFF003Cu);
inline constexpr HRESULT VISA_E_IO = VisaHResult(0xBFFF003Eu);
inline constexpr HRESULT VISA_E_NSUP_OPER = VisaHResult(0xBFFF0067u);
inline constexpr HRESULT VISA_E_INV_PARAMETER = VisaHResult(0xBFFF0078u);
inline constexpr HRESULT VISA_E_SESN_NLOCKED = VisaHResult(0xBFFF009Cu);
inline constexpr HRESULT VISA_E_CONN_LOST = VisaHResult(0xBFFF00A6u);

// ---------------------------------------------------------------------------------------------
// Enumerations (VISA-COM values)
// ---------------------------------------------------------------------------------------------

// Access mode of ResourceManager::Open and IVisaSession::LockRsrc.
enum VisaAccessMode : LONG { NO_LOCK = 0, EXCLUSIVE_LOCK = 1, SHARED_LOCK = 2, LOAD_CONFIG = 4 };

// HardwareInterfaceType.
enum VisaInterfaceType : SHORT {
    INTF_GPIB = 1,
    INTF_VXI = 2,
    INTF_GPIB_VXI = 3,
    INTF_ASRL = 4,
    INTF_PXI = 5,
    INTF_TCPIP = 6,
    INTF_USB = 7,
};

// IOProtocol.
enum VisaIoProtocol : SHORT {
    PROT_NORMAL = 1,
    PROT_FDC = 2,
    PROT_HS488 = 3,
    PROT_4882_STRS = 4,
    PROT_USBTMC_VENDOR = 5,
};

// Event mechanisms.
inline constexpr LONG EVENT_QUEUE = 1;
inline constexpr LONG EVENT_HNDLR = 2;
inline constexpr LONG EVENT_SUSPEND_HNDLR = 4;
inline constexpr LONG EVENT_ALL_MECH = -1;

// Event types this layer knows (the VISA event numbers as 32-bit values).
inline constexpr LONG EVENT_IO_COMPLETION = 0x3FFF2009;
inline constexpr LONG EVENT_SERVICE_REQ = 0x3FFF200B;
inline constexpr LONG EVENT_ALL_ENABLED = 0x3FFF7FFF;

// ---------------------------------------------------------------------------------------------
// Attributes (VISA attribute numbers)
// ---------------------------------------------------------------------------------------------

inline constexpr ULONG VI_ATTR_RSRC_CLASS = 0xBFFF0001u;
inline constexpr ULONG VI_ATTR_RSRC_NAME = 0xBFFF0002u;
inline constexpr ULONG VI_ATTR_RSRC_LOCK_STATE = 0x3FFF0004u;
inline constexpr ULONG VI_ATTR_MAX_QUEUE_LENGTH = 0x3FFF0005u;
inline constexpr ULONG VI_ATTR_SEND_END_EN = 0x3FFF0016u;
inline constexpr ULONG VI_ATTR_TERMCHAR = 0x3FFF0018u;
inline constexpr ULONG VI_ATTR_TMO_VALUE = 0x3FFF001Au;
inline constexpr ULONG VI_ATTR_IO_PROT = 0x3FFF001Cu;
inline constexpr ULONG VI_ATTR_ASRL_BAUD = 0x3FFF0021u;
inline constexpr ULONG VI_ATTR_ASRL_DATA_BITS = 0x3FFF0022u;
inline constexpr ULONG VI_ATTR_ASRL_PARITY = 0x3FFF0023u;
inline constexpr ULONG VI_ATTR_ASRL_STOP_BITS = 0x3FFF0024u;
inline constexpr ULONG VI_ATTR_ASRL_FLOW_CNTRL = 0x3FFF0025u;
inline constexpr ULONG VI_ATTR_TERMCHAR_EN = 0x3FFF0038u;
inline constexpr ULONG VI_ATTR_INTF_INST_NAME = 0xBFFF00E9u;
inline constexpr ULONG VI_ATTR_INTF_TYPE = 0x3FFF0171u;
inline constexpr ULONG VI_ATTR_RSRC_MANF_NAME = 0xBFFF0174u;
inline constexpr ULONG VI_ATTR_RSRC_MANF_ID = 0x3FFF0175u;
inline constexpr ULONG VI_ATTR_INTF_NUM = 0x3FFF0176u;
inline constexpr ULONG VI_ATTR_TCPIP_ADDR = 0xBFFF0195u;
inline constexpr ULONG VI_ATTR_TCPIP_HOSTNAME = 0xBFFF0196u;
inline constexpr ULONG VI_ATTR_TCPIP_PORT = 0x3FFF0197u;
inline constexpr ULONG VI_ATTR_TCPIP_NODELAY = 0x3FFF019Au;
inline constexpr ULONG VI_ATTR_TCPIP_KEEPALIVE = 0x3FFF019Bu;

// Serial attribute values.
inline constexpr LONG ASRL_PAR_NONE = 0, ASRL_PAR_ODD = 1, ASRL_PAR_EVEN = 2, ASRL_PAR_MARK = 3,
                      ASRL_PAR_SPACE = 4;
inline constexpr LONG ASRL_STOP_ONE = 10, ASRL_STOP_ONE5 = 15, ASRL_STOP_TWO = 20;
inline constexpr LONG ASRL_FLOW_NONE = 0, ASRL_FLOW_XON_XOFF = 1, ASRL_FLOW_RTS_CTS = 2,
                      ASRL_FLOW_DTR_DSR = 4;

// ---------------------------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------------------------

struct IEventManager;

// The session of one opened resource. After Close every member fails with VISA_E_INV_OBJECT.
struct IVisaSession : IUnknown {
    QV_DECLARE_IID("DB8CBF03-D6D3-11D4-AA51-00A024EE30BD");
    virtual HRESULT get_ResourceName(BSTR* name) = 0;
    virtual HRESULT get_ResourceClass(BSTR* resourceClass) = 0;
    virtual HRESULT get_HardwareInterfaceName(BSTR* name) = 0;
    virtual HRESULT get_HardwareInterfaceType(SHORT* type) = 0;
    virtual HRESULT get_HardwareInterfaceNumber(SHORT* number) = 0;
    virtual HRESULT get_ResourceManufacturerName(BSTR* name) = 0;
    virtual HRESULT get_ResourceManufacturerID(SHORT* id) = 0;
    // Milliseconds; -1 is infinite. Default 2000.
    virtual HRESULT get_Timeout(LONG* milliseconds) = 0;
    virtual HRESULT put_Timeout(LONG milliseconds) = 0;
    // The status of the last operation on this session (success codes included).
    virtual HRESULT get_LastStatus(HRESULT* status) = 0;
    // Locks of this process: an exclusive lock keeps every other session off the resource, a
    // shared lock every session that does not hold it. A negative time-out waits indefinitely.
    virtual HRESULT LockRsrc(LONG accessMode, LONG lockTimeout, BSTR requestedKey,
                             BSTR* accessKey) = 0;
    virtual HRESULT UnlockRsrc() = 0;
    virtual HRESULT SetAttribute(LONG attribute, VARIANT value) = 0;
    virtual HRESULT GetAttribute(LONG attribute, VARIANT* value) = 0;
    // Closes the transport and releases this session's locks.
    virtual HRESULT Close() = 0;

protected:
    ~IVisaSession() = default;
};

// Message-based I/O. Reads stop at the termination character (when enabled; VISA_S_TERM_CHAR),
// at the requested count (VISA_S_MAX_CNT) or fail with VISA_E_TMO when the time-out has passed
// (it bounds the whole call, however the bytes trickle in); the bytes received before a failure
// stay for the next read. A peer that closes the connection, or a serial line that hangs up,
// fails the call at once with VISA_E_CONN_LOST, and every later transfer with it.
struct IMessage : IVisaSession {
    QV_DECLARE_IID("DB8CBF05-D6D3-11D4-AA51-00A024EE30BD");
    // Raw sockets and serial lines have no serial poll: sends "*STB?" and reads the number.
    virtual HRESULT ReadSTB(SHORT* statusByte) = 0;
    // Raw sockets and serial lines have no device clear: discards pending input and output.
    virtual HRESULT Clear() = 0;
    virtual HRESULT AssertTrigger(LONG protocol) = 0;
    // A new VT_UI1 array of the bytes read, owned by the caller.
    virtual HRESULT Read(LONG count, SAFEARRAY** buffer) = 0;
    virtual HRESULT ReadString(LONG count, BSTR* text) = 0;
    virtual HRESULT Write(SAFEARRAY* buffer, LONG count, LONG* written) = 0;
    virtual HRESULT WriteString(BSTR text, LONG* written) = 0;
    virtual HRESULT get_TerminationCharacter(BYTE* character) = 0;
    virtual HRESULT put_TerminationCharacter(BYTE character) = 0;
    virtual HRESULT get_TerminationCharacterEnabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_TerminationCharacterEnabled(VARIANT_BOOL enabled) = 0;
    virtual HRESULT get_SendEndEnabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_SendEndEnabled(VARIANT_BOOL enabled) = 0;
    virtual HRESULT get_IOProtocol(SHORT* protocol) = 0;
    virtual HRESULT put_IOProtocol(SHORT protocol) = 0;

protected:
    ~IMessage() = default;
};

// Message I/O with the caller's memory, offered by every message session of this library next
// to IMessage (query it from the session). The same transfers as IMessage::Read and Write, under
// the same attributes (time-out, termination character) and with the same results, without a
// SAFEARRAY in between: a large read lands straight in the caller's buffer, with no copy after
// the system's.
struct IMessageDirect : IUnknown {
    QV_DECLARE_IID("51CFBC35-DD9B-4286-AF62-796D55632026");
    // Reads up to count bytes into buffer (which holds at least count bytes), ending early after
    // the termination character when it is enabled; the session's time-out bounds the whole
    // call. VISA_S_TERM_CHAR or VISA_S_MAX_CNT with *read set to the bytes stored; on a failure
    // *read is 0 and, as with Read, the bytes received stay for the next read. read must not be
    // null.
    virtual HRESULT ReadDirect(BYTE* buffer, LONG count, LONG* read) = 0;
    // Sends count bytes; *written (when given) is count on success, 0 on a failure.
    virtual HRESULT WriteDirect(const BYTE* data, LONG count, LONG* written) = 0;

protected:
    ~IMessageDirect() = default;
};

// Asynchronous message I/O (not offered by sockets and serial lines).
struct IAsyncMessage : IUnknown {
    QV_DECLARE_IID("DB8CBF06-D6D3-11D4-AA51-00A024EE30BD");
    virtual HRESULT ReadAsync(LONG count, LONG* jobId) = 0;
    virtual HRESULT WriteAsync(SAFEARRAY** buffer, LONG count, LONG* jobId) = 0;

protected:
    ~IAsyncMessage() = default;
};

// Register-based access (not offered by sockets and serial lines). Spaces are VISA address
// space numbers, widths 1, 2 or 4 bytes.
struct IRegister : IUnknown {
    QV_DECLARE_IID("DB8CBF07-D6D3-11D4-AA51-00A024EE30BD");
    virtual HRESULT In8(SHORT space, LONG offset, BYTE* value) = 0;
    virtual HRESULT In16(SHORT space, LONG offset, SHORT* value) = 0;
    virtual HRESULT In32(SHORT space, LONG offset, LONG* value) = 0;
    virtual HRESULT Out8(SHORT space, LONG offset, BYTE value) = 0;
    virtual HRESULT Out16(SHORT space, LONG offset, SHORT value) = 0;
    virtual HRESULT Out32(SHORT space, LONG offset, LONG value) = 0;
    virtual HRESULT MoveIn8(SHORT space, LONG offset, LONG count, SAFEARRAY** buffer) = 0;
    virtual HRESULT MoveIn16(SHORT space, LONG offset, LONG count, SAFEARRAY** buffer) = 0;
    virtual HRESULT MoveIn32(SHORT space, LONG offset, LONG count, SAFEARRAY** buffer) = 0;
    virtual HRESULT MoveOut8(SHORT space, LONG offset, LONG count, SAFEARRAY* buffer) = 0;
    virtual HRESULT MoveOut16(SHORT space, LONG offset, LONG count, SAFEARRAY* buffer) = 0;
    virtual HRESULT MoveOut32(SHORT space, LONG offset, LONG count, SAFEARRAY* buffer) = 0;
    virtual HRESULT Move(SHORT sourceSpace, LONG sourceOffset, SHORT sourceWidth,
                         SHORT destinationSpace, LONG destinationOffset, SHORT destinationWidth,
                         LONG count) = 0;
    virtual HRESULT get_SourceBigEndian(VARIANT_BOOL* bigEndian) = 0;
    virtual HRESULT put_SourceBigEndian(VARIANT_BOOL bigEndian) = 0;
    virtual HRESULT get_DestinationBigEndian(VARIANT_BOOL* bigEndian) = 0;
    virtual HRESULT put_DestinationBigEndian(VARIANT_BOOL bigEndian) = 0;
    virtual HRESULT get_SourceIncrement(LONG* increment) = 0;
    virtual HRESULT put_SourceIncrement(LONG increment) = 0;
    virtual HRESULT get_DestinationIncrement(LONG* increment) = 0;
    virtual HRESULT put_DestinationIncrement(LONG increment) = 0;

protected:
    ~IRegister() = default;
};

// Shared memory of a register-based resource (not offered by sockets and serial lines).
struct ISharedRegister : IUnknown {
    QV_DECLARE_IID("DB8CBF08-D6D3-11D4-AA51-00A024EE30BD");
    virtual HRESULT AllocateMemory(LONG size, LONG* offset) = 0;
    virtual HRESULT FreeMemory(LONG offset) = 0;

protected:
    ~ISharedRegister() = default;
};

// An event delivered by the event manager.
struct IVisaEvent : IUnknown {
    QV_DECLARE_IID("DB8CBF13-D6D3-11D4-AA51-00A024EE30BD");
    virtual HRESULT get_Type(LONG* type) = 0;

protected:
    ~IVisaEvent() = default;
};

// A client's event callback.
struct IEventHandler : IUnknown {
    QV_DECLARE_IID("DB8CBF12-D6D3-11D4-AA51-00A024EE30BD");
    virtual HRESULT HandleEvent(IEventManager* manager, IVisaEvent* event, LONG userHandle) = 0;

protected:
    ~IEventHandler() = default;
};

// Events of a resource session. Sockets and serial lines raise none: WaitOnEvent on an enabled
// type fails with VISA_E_TMO at once.
struct IEventManager : IUnknown {
    QV_DECLARE_IID("DB8CBF14-D6D3-11D4-AA51-00A024EE30BD");
    virtual HRESULT get_MaximumQueueLength(LONG* length) = 0;
    virtual HRESULT put_MaximumQueueLength(LONG length) = 0;
    virtual HRESULT EnableEvent(LONG type, LONG mechanism, LONG customEventType) = 0;
    virtual HRESULT DisableEvent(LONG type, LONG mechanism, LONG customEventType) = 0;
    virtual HRESULT DiscardEvents(LONG type, LONG mechanism, LONG customEventType) = 0;
    virtual HRESULT InstallHandler(LONG type, IEventHandler* handler, LONG userHandle,
                                   LONG customEventType) = 0;
    virtual HRESULT UninstallHandler(LONG type, LONG userHandle, LONG customEventType) = 0;
    virtual HRESULT WaitOnEvent(LONG timeout, LONG type, LONG customEventType,
                                IVisaEvent** event) = 0;

protected:
    ~IEventManager() = default;
};

// The formatted-I/O object; the driver only binds it to a resource for its clients.
struct IFormattedIO488 : IUnknown {
    QV_DECLARE_IID("DB8CBF1A-D6D3-11D4-AA51-00A024EE30BD");
    virtual HRESULT get_IO(IMessage** io) = 0;
    virtual HRESULT putref_IO(IMessage* io) = 0;

protected:
    ~IFormattedIO488() = default;
};

struct IResourceManager : IUnknown {
    QV_DECLARE_IID("DB8CBF02-D6D3-11D4-AA51-00A024EE30BD");
    // openTimeout bounds the connection set-up (milliseconds; -1 infinite). options is unused.
    virtual HRESULT Open(BSTR resourceName, LONG accessMode, LONG openTimeout, BSTR options,
                         IVisaSession** session) = 0;

protected:
    ~IResourceManager() = default;
};
