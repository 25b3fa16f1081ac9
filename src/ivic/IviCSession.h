// The IVI-C session glue: a session of the registry (platform/ivisession.h) stands for one
// driver object, kept in the global interface table under the cookie that is the session's
// data value. Every export reaches the driver through IviCGetDriver or one of the accessors
// below, and turns the result of its call into a status with IviCCheckResult (IviCStatus.h).
//
// Where the rest of the C API plugs in: the attribute rows (Attributes.def, which also
// generates the header's ID constants) and their typed callbacks reach the driver through the
// accessors of this file; the exports of attributes and functions are extern "C" definitions of
// prototypes declared in include/qvtessarion-c/QvTessarion.h, and the library exports every
// QvTessarion_ function it defines (cmake/qvtessarion.map) — tests/ivic checks that the header
// and the exports agree.
#pragma once

#include "ivic/IviCStatus.h"
#include "platform/com.h"
#include "platform/visatype.h"
#include "qvtessarion/Interfaces.h"

namespace qv::ivic {

// Initializes COM on the calling thread once, in the multithreaded apartment; a thread already
// in a single-threaded apartment is left as it is.
[[nodiscard]] HRESULT IviCEnsureComInitialized() noexcept;

// The session's driver object with a new reference, fetched under the session lock: 0, the
// registry's status for a handle that is not an open session (nothing recorded), or
// 0xBFFA0000 with its text recorded on vi.
ViStatus IviCGetDriver(ViSession vi, IUnknown** driver) noexcept;

// A new, uninitialized driver object of this library, made by its own class object: a program
// that links the library opens sessions without registering it, and always gets the driver
// it linked, whatever another registration names.
[[nodiscard]] HRESULT IviCCreateDriverObject(IUnknown** out) noexcept;

// Registers an initialized driver object under a new session (vi 0 on entry to the registry).
// A failure after the registry issued the handle leaves it in *vi with the failure recorded.
ViStatus CreateIviSession(IIviDriver* driver, ViSession* vi) noexcept;
// Revokes the driver object of vi and disposes of the handle; a failure is recorded on the
// calling thread's error (session 0), which outlives the handle.
ViStatus DestroyIviSession(ViSession vi) noexcept;

// Holds the session lock of a non-zero session for a scope.
class CIviCSessionLock {
public:
    explicit CIviCSessionLock(ViSession vi) noexcept;
    ~CIviCSessionLock();
    CIviCSessionLock(const CIviCSessionLock&) = delete;
    CIviCSessionLock& operator=(const CIviCSessionLock&) = delete;

private:
    ViSession m_vi;
};

// One interface of the session's driver object, with a reference for the caller. With
// sessionRequired false and vi 0 the interface is that of a new, uninitialized driver object
// that lives as long as the caller holds it (0x80000000 when none can be made).
ViStatus IviCGetInterface(ViSession vi, REFIID iid, void** out, bool sessionRequired) noexcept;

template <class I>
ViStatus IviCGetInterface(ViSession vi, I** out, bool sessionRequired = true) noexcept {
    return IviCGetInterface(vi, I::iid, reinterpret_cast<void**>(out), sessionRequired);
}

// The named accessors: Get<interface without its I>Interface(vi, out, sessionRequired).
#define QV_IVIC_ACCESSORS(X)                                                                       \
    X(IviDriverIdentity)                                                                           \
    X(IviDriverOperation)                                                                          \
    X(IviDriverUtility)                                                                            \
    X(IviScopeAcquisition)                                                                         \
    X(IviScopeChannels)                                                                            \
    X(IviScopeMeasurements)                                                                        \
    X(IviScopeReferenceLevel)                                                                      \
    X(IviScopeTrigger)                                                                             \
    X(IviScopeTriggerAcLine)                                                                       \
    X(IviScopeTriggerEdge)                                                                         \
    X(IviScopeTriggerGlitch)                                                                       \
    X(IviScopeTriggerRunt)                                                                         \
    X(IviScopeTriggerTv)                                                                           \
    X(IviScopeTriggerWidth)                                                                        \
    X(QuorvelTessarionChannels)                                                                    \
    X(QuorvelTessarionConfigurableMeasurement)                                                     \
    X(QuorvelTessarionCursors)                                                                     \
    X(QuorvelTessarionDigitalChannels)                                                             \
    X(QuorvelTessarionDisplay)                                                                     \
    X(QuorvelTessarionExternal)                                                                    \
    X(QuorvelTessarionMultiWaveformMeasurement)                                                    \
    X(QuorvelTessarionStatus)                                                                      \
    X(QuorvelTessarionSystem)                                                                      \
    X(QuorvelTessarionTriggerPattern)                                                              \
    X(QuorvelTessarionTriggerState)

#define QV_IVIC_DECLARE_ACCESSOR(Name)                                                             \
    inline ViStatus Get##Name##Interface(ViSession vi, I##Name** out,                              \
                                         bool sessionRequired = true) noexcept {                   \
        return IviCGetInterface<I##Name>(vi, out, sessionRequired);                                \
    }
QV_IVIC_ACCESSORS(QV_IVIC_DECLARE_ACCESSOR)
#undef QV_IVIC_DECLARE_ACCESSOR

} // namespace qv::ivic
