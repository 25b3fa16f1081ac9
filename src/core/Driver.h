// The root node of the driver tree: everything that belongs to the driver session rather than
// to one node, and the services the driver offers the framework (status poll, enumeration
// formatter, current call context, personality host).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/ModuleLock.h"
#include "core/Node.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"

namespace qv {

class CTraceFile;

// The driver's fixed identity and tuning values; the driver class fills them in its final
// construction.
struct CDriverSettings {
    CStringA strPrefix;
    CStringA strIdentifier;
    CStringA strVendor;
    CStringA strDescription;
    CStringA strRevision;
    CStringA strGroupCapabilities;
    CStringA strSupportedModels; // comma-separated
    CStringA strDefaultSimulationModel;
    int nSpecMinorVersion = 0;
    int nSpecMajorVersion = 0;
    bool bInterchangeCheckSupported = false;
    int nSelfTestTimeout = 30000; // ms
    int nDisableTimeout = 30000;  // ms
    int nResetTimeout = 30000;    // ms
    int nCoercionRecordLimit = 0;
    // Installable personalities by lower-case name.
    std::unordered_map<CStringA, GUID> mapPersonalityIds;
};

// Coercion records, oldest first. Nothing in this driver records coercions, so it stays empty.
class CCoercionRecordQueue {
public:
    explicit CCoercionRecordQueue(int limit) : m_nLimit(limit) {}
    // Removes and returns the oldest record; empty text when there is none.
    CStringA RemoveOldest();
    int GetLimit() const { return m_nLimit; }
    int GetCount() const { return static_cast<int>(m_records.size()); }

private:
    std::deque<CStringA> m_records;
    int m_nLimit;
};

// The driver framework's own interfaces.
inline constexpr IID IID_IPersonalityHost = MakeGuid("BC3D8EC5-345C-462F-9DF2-59B704C2BD54");
inline constexpr IID IID_IDriverPersonality = MakeGuid("19522B35-FC40-4197-B482-1D5AC5BFECCA");
inline constexpr IID IID_IDriverCallLock = MakeGuid("23700B6D-B93C-4EEB-B21A-9C83281876B9");

// Switches between personalities hosted by the driver; reachable by QueryInterface on the
// driver object.
struct IPersonalityHost : IUnknown {
    static constexpr IID iid = IID_IPersonalityHost;
    [[nodiscard]] virtual HRESULT ActivatePersonality(BSTR name) = 0;

protected:
    ~IPersonalityHost() = default;
};

// Another driver object acting as a personality of this one.
struct IDriverPersonality : IPersonalityHost {
    static constexpr IID iid = IID_IDriverPersonality;
    [[nodiscard]] virtual HRESULT Close() = 0;
    [[nodiscard]] virtual HRESULT Activate() = 0;
    [[nodiscard]] virtual HRESULT Deactivate() = 0;
    [[nodiscard]] virtual HRESULT Disable() = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT ResetWithDefaults() = 0;
    [[nodiscard]] virtual HRESULT InvalidateAllAttributes() = 0;
    // The personality's own formatter, owned by it.
    virtual IEnumFormatter* GetEnumFormatter() = 0;

protected:
    ~IDriverPersonality() = default;
};

// The lock that every entry point of the driver object and of its channels holds while it runs;
// reachable by QueryInterface on the driver object, for a caller in the same process that talks
// to the instrument past the entry points and must not run inside another call (direct I/O).
struct IDriverCallLock : IUnknown {
    static constexpr IID iid = IID_IDriverCallLock;
    virtual std::recursive_mutex& CallLock() = 0;

protected:
    ~IDriverCallLock() = default;
};

class CDriver : public CNode,
                public IPersonalityHost,
                public IDriverCallLock,
                public IEnumFormatter {
public:
    // Supplied by the COM object class, for CNode, IPersonalityHost and IDriverCallLock alike.
    [[nodiscard]] HRESULT QueryInterface(REFIID riid, void** ppv) override = 0;
    ULONG AddRef() override = 0;
    ULONG Release() override = 0;

    CDriver();
    ~CDriver() override;

    // Runs OnFinalConstruct, then creates the coercion-record queue whatever it returned.
    [[nodiscard]] HRESULT FinalConstruct() override;
    // OnFinalRelease, then the node's own final release.
    void FinalRelease() override;

    CNode* GetDriver() override { return this; }
    CNode* GetRootDriver() override { return this; }
    CTraceFile* GetTraceFile() override { return m_pTraceFile.get(); }
    // The instrument model when initialized, else "".
    CStringA GetModel() override;
    CStringA GetResourceDescriptor() override { return m_strResourceDescriptor; }
    // Lower-cased name looked up in the option (DriverSetup) table; "" when absent.
    CStringA GetInitOption(const CStringA& name) override;
    CStringA GetDriverSetupOption(const CStringA& key) override;
    bool GetInitialSettingBool(const CStringA& name, bool* value) override;
    bool GetInitialSettingDouble(const CStringA& name, double* value) override;
    bool GetInitialSettingInt(const CStringA& name, int* value) override;
    // Only a setting that is a string counts.
    bool GetInitialSettingString(const CStringA& name, CStringA* value) override;
    bool GetInitialSetting(const CStringA& name, VARIANT* value) override;
    // The physical name of a virtual name (or the name itself), without a "rep-cap!!" prefix.
    CStringA GetPhysicalName(const CStringA& name) override;
    CStringA GetVirtualName(const CStringA& name) override;
    // "repCap!!physical" when the configuration publishes exactly that name, else physical.
    CStringA GetQualifiedPhysicalName(const CStringA& repCapName,
                                      const CStringA& physicalName) override;
    bool IsInitialized() override { return m_bInitialized; }
    bool IsAvailable() override { return true; }
    [[nodiscard]] HRESULT VerifyConnected() override { return S_OK; }
    bool IsCacheEnabled() override { return m_bCache; }
    bool IsInterchangeCheckEnabled() override { return m_bInterchangeCheck; }
    bool IsQueryInstrumentStatusEnabled() override { return m_bQueryInstrStatus; }
    bool IsRangeCheckEnabled() override { return m_bRangeCheck; }
    bool IsRecordCoercionsEnabled() override { return m_bRecordCoercions; }
    bool IsSimulating() override { return m_bSimulate; }
    CCoercionRecordQueue* GetCoercionRecordQueue() override { return m_pCoercionRecords.get(); }

    // ---- services to the framework ----------------------------------------------------------
    // With instrument status query on: "*ESR?" without polling; a set bit 0x04, 0x08, 0x10 or
    // 0x20, or a failed exchange (then followed by a device clear), is InstrumentStatus.
    [[nodiscard]] HRESULT PollInstrumentStatus() override;
    // The innermost running call; throws _com_error(E_FAIL) when no call runs.
    const CCallContext* GetCurrentCallContext() override;
    [[nodiscard]] HRESULT FormatEnum(const CStringA& typeName, int value,
                                     CStringA* keyword) override;
    [[nodiscard]] HRESULT ParseEnum(const CStringA& typeName, const CStringA& text,
                                    int* value) override;
    int GetMaxEnumLength(const CStringA& typeName) override;
    [[nodiscard]] HRESULT ActivatePersonality(BSTR name) override;

    // ---- Initialize and Close ----------------------------------------------------------------
    // Binds the driver to an instrument (or to none when simulating): configuration, trace,
    // I/O session, identity, repeated-capability tree, optional reset. A failure leaves the
    // driver uninitialized with the session closed and the tree released.
    [[nodiscard]] virtual HRESULT Initialize(BSTR resourceName, VARIANT_BOOL idQuery,
                                             VARIANT_BOOL reset, BSTR optionString);
    [[nodiscard]] virtual HRESULT Close();
    // "*IDN?" into the four identity strings; nothing when simulating.
    [[nodiscard]] virtual HRESULT QueryIdentity();
    [[nodiscard]] virtual HRESULT OpenIoSession();
    [[nodiscard]] virtual HRESULT CloseIoSession();

    // ---- inherent operations and attributes -------------------------------------------------
    // A null out pointer is reported (NullPointer: the method, "val" unless named otherwise)
    // and nothing is written through it. Out strings are new BSTRs; an [out] string that the
    // caller passes in is never freed: it may hold anything.
    [[nodiscard]] virtual HRESULT get_Initialized(VARIANT_BOOL* val);
    // Unless simulating, "*RST;*OPC?" under the reset time-out; then, whatever it returned, the
    // shadow state and every cache entry of the tree are reset. Returns the query's result.
    [[nodiscard]] virtual HRESULT Reset();
    // Reset, then the inherent flags as Initialize left them.
    [[nodiscard]] virtual HRESULT ResetWithDefaults();
    [[nodiscard]] virtual HRESULT Disable();
    // "*TST?" under the self-test time-out; "Selftest passed" for 0, else "Selftest failed".
    [[nodiscard]] virtual HRESULT SelfTest(LONG* testResult, BSTR* testMessage);
    // ":SYST:ERR?" read as "<code>,<text>" with the status poll suspended; the text without
    // surrounding blanks and double quotes. Any failure is UnexpectedResponse.
    [[nodiscard]] virtual HRESULT ErrorQuery(LONG* errorCode, BSTR* errorMessage);
    [[nodiscard]] virtual HRESULT LockObject();
    [[nodiscard]] virtual HRESULT UnlockObject();

    [[nodiscard]] virtual HRESULT get_Description(BSTR* val);
    [[nodiscard]] virtual HRESULT get_Revision(BSTR* val);
    [[nodiscard]] virtual HRESULT get_Vendor(BSTR* val);
    [[nodiscard]] virtual HRESULT get_GroupCapabilities(BSTR* val);
    [[nodiscard]] virtual HRESULT get_Identifier(BSTR* val);
    // Simulating: "Sim" and the driver's revision; else the instrument's.
    [[nodiscard]] virtual HRESULT get_InstrumentFirmwareRevision(BSTR* val);
    // Simulating: the driver's vendor; else the instrument's.
    [[nodiscard]] virtual HRESULT get_InstrumentManufacturer(BSTR* val);
    [[nodiscard]] virtual HRESULT get_InstrumentModel(BSTR* val);
    [[nodiscard]] virtual HRESULT get_SpecificationMajorVersion(LONG* val);
    [[nodiscard]] virtual HRESULT get_SpecificationMinorVersion(LONG* val);
    [[nodiscard]] virtual HRESULT get_SupportedInstrumentModels(BSTR* val);

    [[nodiscard]] virtual HRESULT get_LogicalName(BSTR* val);
    [[nodiscard]] virtual HRESULT get_IoResourceDescriptor(BSTR* val);
    [[nodiscard]] virtual HRESULT get_DriverSetup(BSTR* val);
    [[nodiscard]] virtual HRESULT get_Cache(VARIANT_BOOL* val);
    [[nodiscard]] virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* val);
    [[nodiscard]] virtual HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* val);
    [[nodiscard]] virtual HRESULT get_RangeCheck(VARIANT_BOOL* val);
    [[nodiscard]] virtual HRESULT get_RecordCoercions(VARIANT_BOOL* val);
    [[nodiscard]] virtual HRESULT get_Simulate(VARIANT_BOOL* val);
    // False also invalidates every cache entry.
    [[nodiscard]] virtual HRESULT put_Cache(VARIANT_BOOL val);
    // True only while the driver supports interchange checking (EnumValueNotSupported otherwise).
    [[nodiscard]] virtual HRESULT put_InterchangeCheck(VARIANT_BOOL val);
    // True while not simulating also clears the instrument's status ("*CLS", then the poll).
    [[nodiscard]] virtual HRESULT put_QueryInstrumentStatus(VARIANT_BOOL val);
    [[nodiscard]] virtual HRESULT put_RangeCheck(VARIANT_BOOL val);
    [[nodiscard]] virtual HRESULT put_RecordCoercions(VARIANT_BOOL val);
    // False after a simulated Initialize is refused (SimulationStateLocked).
    [[nodiscard]] virtual HRESULT put_Simulate(VARIANT_BOOL val);
    [[nodiscard]] virtual HRESULT InvalidateAllAttributes();
    [[nodiscard]] virtual HRESULT ClearInterchangeWarnings();
    [[nodiscard]] virtual HRESULT ResetInterchangeCheck();
    [[nodiscard]] virtual HRESULT GetNextInterchangeWarning(BSTR* pbstrWarning);
    // The oldest coercion record ("" when none, or when RecordCoercions is off).
    [[nodiscard]] virtual HRESULT GetNextCoercionRecord(BSTR* val);

    // The last reference from outside the driver's tree went: an initialized driver closes
    // (through the driver class's Close), which lets go of its channels. The thread's error
    // information stays as the caller left it.
    virtual void OnLastOutsideRelease() noexcept;

    // Hooks of the IVI-C layer; neither is supported.
    [[nodiscard]] virtual HRESULT AttachToExistingCSession(int session);
    [[nodiscard]] virtual HRESULT get_NativeCHandle(LONG* val);

    // Puts the six flags captured at Initialize back through the object's own
    // IIviDriverOperation entry points (PutFlagThroughEntryPoint), in the order Cache,
    // InterchangeCheck, QueryInstrumentStatus, RangeCheck, RecordCoercions, Simulate. A value the
    // driver refuses as unsupported is skipped (the flag keeps its value) and the others are still
    // applied; any other failure stops there and is returned.
    [[nodiscard]] HRESULT ApplyInitialInherentSettings();

    // ---- the object's own entry points ------------------------------------------------------
    // Initialize's reset and the flag restore of ResetWithDefaults run as nested calls of the
    // object's own IIviDriverUtility::Reset and IIviDriverOperation put entry points, each in
    // its own frame (call context, trace). The COM object class supplies them; a driver object
    // without entry points answers E_NOINTERFACE.
    enum class InherentFlag : int {
        Cache,
        InterchangeCheck,
        QueryInstrumentStatus,
        RangeCheck,
        RecordCoercions,
        Simulate,
    };
    [[nodiscard]] virtual HRESULT ResetThroughEntryPoint() { return E_NOINTERFACE; }
    [[nodiscard]] virtual HRESULT PutFlagThroughEntryPoint(InherentFlag, VARIANT_BOOL) {
        return E_NOINTERFACE;
    }
    // One of the object's own interfaces, looked up in the object's own interface map (never
    // through an outer object), with a reference added; E_NOINTERFACE and null without one.
    [[nodiscard]] virtual HRESULT QueryOwnInterface(REFIID riid, void** ppv) {
        if (ppv)
            *ppv = nullptr;
        (void)riid;
        return E_NOINTERFACE;
    }

    // ---- the driver's own operations --------------------------------------------------------
    // The driver class's hooks around final construction and release.
    [[nodiscard]] virtual HRESULT OnFinalConstruct() = 0;
    virtual void OnFinalRelease() = 0;
    // Starts the trace session: the identifier, the trace plug-ins and, when tracing is
    // enabled, a new trace file (whose failure fails Initialize).
    [[nodiscard]] virtual HRESULT StartTrace();
    // The TraceEnabled property: on starts a trace (or resumes a paused one), off pauses it.
    [[nodiscard]] HRESULT SetTraceEnabled(VARIANT_BOOL enable);
    virtual CStringA GetSerialNumber() { return m_strSerialNumber; }
    // Sets the flag with no further effect; returns the new value. The driver class suspends
    // the status poll with it around its own operations.
    virtual bool SetQueryInstrumentStatusFlag(bool enabled);
    virtual bool GetInitResetArg() { return m_bInitReset; }
    virtual bool GetInitIdQueryArg() { return m_bInitIdQuery; }

    const CDriverSettings& GetSettings() const { return m_settings; }
    CCallContextStack& GetCallContextStack() { return m_callContextStack; }

protected:
    friend class CDriverConfiguration; // fills the tables from the configuration store

    // The option string (inherent flags, then its DriverSetup part) and DriverSetup texts.
    [[nodiscard]] HRESULT ProcessOptionString(const CStringA& options);
    [[nodiscard]] HRESULT ProcessInitOption(const CStringA& name, const CStringA& value);
    [[nodiscard]] HRESULT ProcessDriverSetup(const CStringA& text);
    [[nodiscard]] HRESULT ProcessDriverSetupOption(const CStringA& key, const CStringA& value);
    // Attach and initialize the repeated-capability tree; close and release it.
    [[nodiscard]] HRESULT InitializeNodeTree();
    [[nodiscard]] HRESULT CloseNodeTree();

    [[nodiscard]] HRESULT SwitchPersonality(IDriverPersonality* personality);
    // Unless simulating, "*RST;*OPC?" under the reset time-out; then, whatever it returned,
    // every node's shadow state and every cache entry of the tree go back to unknown.
    [[nodiscard]] HRESULT ResetInstrumentAndState();
    // The head of the call-context stack, null outside any call; never throws.
    const CCallContext* CurrentCallContextOrNull() const { return m_callContextStack.Head(); }

    // The six inherent flags; Initialize sets them. Until then they hold the documented
    // defaults.
    bool m_bCache = true;
    bool m_bInterchangeCheck = false;
    bool m_bQueryInstrStatus = false;
    bool m_bRangeCheck = true;
    bool m_bRecordCoercions = false;
    bool m_bSimulate = false;
    // The flags as they stood at the end of Initialize's configuration phase.
    bool m_bInitialCache = true;
    bool m_bInitialInterchangeCheck = false;
    bool m_bInitialQueryInstrStatus = false;
    bool m_bInitialRangeCheck = true;
    bool m_bInitialRecordCoercions = false;
    bool m_bInitialSimulate = false;
    // Arguments of the last Initialize.
    bool m_bInitReset = false;
    bool m_bInitIdQuery = false;
    bool m_bInitialized = false;

    CStringA m_strLogicalName;
    CStringA m_strResourceDescriptor;
    CStringA m_strDriverSetup;
    CStringA m_strInstrumentManufacturer;
    CStringA m_strInstrumentModel;
    CStringA m_strSerialNumber;
    CStringA m_strFirmwareRevision;
    // Keys are lower-case; values keep their case.
    std::unordered_map<CStringA, CStringA> m_mapInitOptions;
    std::unordered_map<CStringA, CStringA> m_mapDriverSetup;
    // The most bytes of one reply read into a string or a list (DriverSetup ReplySizeMax);
    // 0: the session's default.
    long long m_nReplySizeMax = 0;
    std::unordered_map<CStringA, CComVariant> m_mapInitialSettings;
    std::unordered_map<CStringA, CStringA> m_mapVirtualToPhysical;
    std::unordered_map<CStringA, CStringA> m_mapPhysicalToVirtual;
    std::unordered_map<CStringA, CStringA> m_mapQualifiedPhysicalNames;
    CDriverSettings m_settings;
    std::unique_ptr<CCoercionRecordQueue> m_pCoercionRecords;
    std::unique_ptr<CTraceFile> m_pTraceFile;
    CCallContextStack m_callContextStack;
    // Personality objects by lower-case name, one reference each.
    std::unordered_map<CStringA, CComPtr<IDriverPersonality>> m_mapPersonalities;
};

// Joins CDriver to the COM object root of the driver class T: its reference count and the
// object's critical section, the per-object call lock of every entry point. The reference
// count holds the references of clients (AddRef, Release; a channel that a client holds
// counts as one) and those of the driver's own tree (AddTreeRef, ReleaseTreeRef): when the
// last client reference goes, an initialized driver closes, which releases the tree and with
// it the rest of the count. A live driver object counts in the module's lock count.
template <class T>
class _Driver : public CDriver, public CComObjectRootEx {
public:
    [[nodiscard]] HRESULT FinalConstruct() override { return CDriver::FinalConstruct(); }
    void FinalRelease() override { CDriver::FinalRelease(); }
    CComObjectRootEx* GetObjectRoot() override { return this; }
    std::recursive_mutex& CallLock() override { return CriticalSection(); }

    // What CComObject<T>'s AddRef and Release run.
    ULONG InternalAddRef() noexcept {
        m_nOutsideRefs.fetch_add(1);
        return CComObjectRootEx::InternalAddRef();
    }
    ULONG InternalRelease() noexcept {
        if (m_nOutsideRefs.fetch_sub(1) == 1) {
            // Nobody else can reach the object now; the reference being released keeps it
            // alive while it closes.
            CObjectLock lock(this);
            OnLastOutsideRelease();
        }
        return CComObjectRootEx::InternalRelease();
    }
    ULONG AddTreeRef() override { return CComObjectRootEx::InternalAddRef(); }
    ULONG ReleaseTreeRef() override {
        const ULONG n = CComObjectRootEx::InternalRelease();
        if (n == 0) {
            m_dwRef = 1; // as CComObject's final release: guard against re-entry
            FinalRelease();
            delete this;
        }
        return n;
    }

private:
    std::atomic<ULONG> m_nOutsideRefs{0};
    CModuleLockHold m_moduleLock;
};

} // namespace qv
