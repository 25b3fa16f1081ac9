// The VISA-side views of an I/O session: protocol and typed attributes, resource information,
// asynchronous transfers and trigger, register and memory access; and CVisaSession, the abstract
// session that joins them to the generic CIoSession.
#pragma once

#include "platform/atlsafe.h"
#include "platform/atlstr.h"
#include "platform/oleauto.h"
#include "platform/wintypes.h"
#include "session/GenericIoSession.h"
#include "session/IoSession.h"

namespace qv {

// I/O protocol (session values 0 to 4) and typed access to VISA attributes by number.
class IVisaIoSession : public virtual IIoSession {
public:
    [[nodiscard]] virtual HRESULT SetProtocol(LONG protocol) = 0;
    [[nodiscard]] virtual HRESULT GetProtocol(LONG* protocol) = 0;
    [[nodiscard]] virtual HRESULT SetAttribute(ULONG id, const CStringA& value) = 0;
    [[nodiscard]] virtual HRESULT SetAttribute(ULONG id, bool value) = 0;
    [[nodiscard]] virtual HRESULT SetAttribute(ULONG id, ULONGLONG value) = 0;
    [[nodiscard]] virtual HRESULT SetAttribute(ULONG id, ULONG value) = 0;
    [[nodiscard]] virtual HRESULT SetAttribute(ULONG id, USHORT value) = 0;
    [[nodiscard]] virtual HRESULT SetAttribute(ULONG id, BYTE value) = 0;
    [[nodiscard]] virtual HRESULT GetAttribute(ULONG id, CStringA* value) = 0;
    [[nodiscard]] virtual HRESULT GetAttribute(ULONG id, bool* value) = 0;
    [[nodiscard]] virtual HRESULT GetAttribute(ULONG id, ULONGLONG* value) = 0;
    [[nodiscard]] virtual HRESULT GetAttribute(ULONG id, ULONG* value) = 0;
    [[nodiscard]] virtual HRESULT GetAttribute(ULONG id, USHORT* value) = 0;
    [[nodiscard]] virtual HRESULT GetAttribute(ULONG id, BYTE* value) = 0;

protected:
    ~IVisaIoSession() = default;
};

// Asynchronous transfers and trigger assertion (trigger protocols 0 default, 1 on, 2 off,
// 3 synchronous).
class IVisaLowLevelIo : public virtual ILowLevelIo {
public:
    [[nodiscard]] virtual HRESULT ReadAsync(BYTE* buffer, LONG count, LONG* jobId) = 0;
    [[nodiscard]] virtual HRESULT WriteAsync(SAFEARRAY** data, LONG count, LONG* jobId) = 0;
    [[nodiscard]] virtual HRESULT WriteAsync(const BYTE* buffer, LONG count, LONG* jobId) = 0;
    [[nodiscard]] virtual HRESULT AssertTrigger(LONG protocol) = 0;

protected:
    ~IVisaLowLevelIo() = default;
};

// Interface types: 0 GPIB, 1 VXI, 2 GPIB-VXI, 3 serial, 4 PXI, 5 TCP/IP, 6 USB, 8 other.
class IVisaSessionInfo {
public:
    [[nodiscard]] virtual HRESULT GetResourceName(CStringA* name) = 0;
    [[nodiscard]] virtual HRESULT GetInterfaceName(CStringA* name) = 0;
    [[nodiscard]] virtual HRESULT GetInterfaceType(LONG* type) = 0;
    [[nodiscard]] virtual HRESULT GetInterfaceNumber(USHORT* number) = 0;
    [[nodiscard]] virtual HRESULT GetResourceClass(CStringA* resourceClass) = 0;
    [[nodiscard]] virtual HRESULT GetManufacturerName(CStringA* name) = 0;
    [[nodiscard]] virtual HRESULT GetManufacturerId(USHORT* id) = 0;

protected:
    ~IVisaSessionInfo() = default;
};

// Register access. Spaces: 0 A16, 1 A24, 2 A32, 3 A64, 4 PXI configuration, 5-10 PXI BAR0-5,
// 11 PXI allocated memory. Widths: 0 8-bit, 1 16-bit, 2 32-bit. Offsets above 0x7FFFFFFF are
// refused (VISA-COM takes 32-bit signed offsets).
class IVisaMemoryIo {
public:
    [[nodiscard]] virtual HRESULT In8(LONG space, ULONGLONG offset, BYTE* value) = 0;
    [[nodiscard]] virtual HRESULT In16(LONG space, ULONGLONG offset, SHORT* value) = 0;
    [[nodiscard]] virtual HRESULT In32(LONG space, ULONGLONG offset, LONG* value) = 0;
    [[nodiscard]] virtual HRESULT In64(LONG space, ULONGLONG offset, LONGLONG* value) = 0;
    [[nodiscard]] virtual HRESULT Out8(LONG space, ULONGLONG offset, BYTE value) = 0;
    [[nodiscard]] virtual HRESULT Out16(LONG space, ULONGLONG offset, SHORT value) = 0;
    [[nodiscard]] virtual HRESULT Out32(LONG space, ULONGLONG offset, LONG value) = 0;
    [[nodiscard]] virtual HRESULT Out64(LONG space, ULONGLONG offset, LONGLONG value) = 0;

    [[nodiscard]] virtual HRESULT MoveIn8(LONG space, ULONGLONG offset, LONG count,
                                          CComSafeArray<BYTE>& buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn8(LONG space, ULONGLONG offset, LONG count,
                                          SAFEARRAY** buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn8(LONG space, ULONGLONG offset, LONG count,
                                          BYTE* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn16(LONG space, ULONGLONG offset, LONG count,
                                           CComSafeArray<USHORT, VT_UI2>& buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn16(LONG space, ULONGLONG offset, LONG count,
                                           SAFEARRAY** buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn16(LONG space, ULONGLONG offset, LONG count,
                                           USHORT* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn32(LONG space, ULONGLONG offset, LONG count,
                                           CComSafeArray<ULONG, VT_UI4>& buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn32(LONG space, ULONGLONG offset, LONG count,
                                           SAFEARRAY** buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn32(LONG space, ULONGLONG offset, LONG count,
                                           ULONG* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn64(LONG space, ULONGLONG offset, LONG count,
                                           CComSafeArray<ULONGLONG, VT_UI8>& buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn64(LONG space, ULONGLONG offset, LONG count,
                                           SAFEARRAY** buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveIn64(LONG space, ULONGLONG offset, LONG count,
                                           ULONGLONG* buffer) = 0;

    [[nodiscard]] virtual HRESULT MoveOut8(LONG space, ULONGLONG offset, LONG count,
                                           const CComSafeArray<BYTE>& buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut8(LONG space, ULONGLONG offset, LONG count,
                                           SAFEARRAY* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut8(LONG space, ULONGLONG offset, LONG count,
                                           const BYTE* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut16(LONG space, ULONGLONG offset, LONG count,
                                            const CComSafeArray<USHORT, VT_UI2>& buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut16(LONG space, ULONGLONG offset, LONG count,
                                            SAFEARRAY* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut16(LONG space, ULONGLONG offset, LONG count,
                                            const USHORT* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut32(LONG space, ULONGLONG offset, LONG count,
                                            const CComSafeArray<ULONG, VT_UI4>& buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut32(LONG space, ULONGLONG offset, LONG count,
                                            SAFEARRAY* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut32(LONG space, ULONGLONG offset, LONG count,
                                            const ULONG* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut64(LONG space, ULONGLONG offset, LONG count,
                                            const CComSafeArray<ULONGLONG, VT_UI8>& buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut64(LONG space, ULONGLONG offset, LONG count,
                                            SAFEARRAY* buffer) = 0;
    [[nodiscard]] virtual HRESULT MoveOut64(LONG space, ULONGLONG offset, LONG count,
                                            const ULONGLONG* buffer) = 0;

    [[nodiscard]] virtual HRESULT Move(LONG sourceSpace, ULONGLONG sourceOffset, LONG sourceWidth,
                                       LONG destinationSpace, ULONGLONG destinationOffset,
                                       LONG destinationWidth, LONG count) = 0;
    [[nodiscard]] virtual HRESULT MoveAsync(LONG sourceSpace, ULONGLONG sourceOffset,
                                            LONG sourceWidth, LONG destinationSpace,
                                            ULONGLONG destinationOffset, LONG destinationWidth,
                                            LONG count, LONG* jobId) = 0;

    [[nodiscard]] virtual HRESULT SetSourceBigEndian(bool bigEndian) = 0;
    [[nodiscard]] virtual HRESULT GetSourceBigEndian(bool* bigEndian) = 0;
    [[nodiscard]] virtual HRESULT SetDestinationBigEndian(bool bigEndian) = 0;
    [[nodiscard]] virtual HRESULT GetDestinationBigEndian(bool* bigEndian) = 0;
    [[nodiscard]] virtual HRESULT SetSourceIncrement(LONG increment) = 0;
    [[nodiscard]] virtual HRESULT GetSourceIncrement(LONG* increment) = 0;
    [[nodiscard]] virtual HRESULT SetDestinationIncrement(LONG increment) = 0;
    [[nodiscard]] virtual HRESULT GetDestinationIncrement(LONG* increment) = 0;

    [[nodiscard]] virtual HRESULT AllocateMemory(ULONGLONG size, ULONGLONG* offset) = 0;
    [[nodiscard]] virtual HRESULT FreeMemory(ULONGLONG offset) = 0;

protected:
    ~IVisaMemoryIo() = default;
};

// Abstract: every VISA operation is left to the concrete session.
class CVisaSession : public virtual CIoSession,
                     public virtual IVisaIoSession,
                     public virtual IVisaLowLevelIo,
                     public virtual IVisaSessionInfo,
                     public virtual IVisaMemoryIo {
public:
    ~CVisaSession() override = default;
};

} // namespace qv
