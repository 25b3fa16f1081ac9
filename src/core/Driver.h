// The root node of the driver tree: everything that belongs to the driver session rather than
// to one node, and the services the driver offers the framework (status poll, enumeration
// formatter, current call context, personality host).
#pragma once

#include <deque>
#include <memory>
#include <unordered_map>

#include "com/Guids.h"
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

// Switches between personalities hosted by the driver; reachable by QueryInterface on the
// driver object.
struct IPersonalityHost : IUnknown {
    static constexpr IID iid = IID_IPersonalityHost;
    virtual HRESULT ActivatePersonality(BSTR name) = 0;

protected:
    ~IPersonalityHost() = default;
};

// Another driver object acting as a personality of this one.
struct IDriverPersonality : IPersonalityHost {
    static constexpr IID iid = IID_IDriverPersonality;
    virtual HRESULT Close() = 0;
    virtual HRESULT Activate() = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT Disable() = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT ResetWithDefaults() = 0;
    virtual HRESULT InvalidateAllAttributes() = 0;
    // The personality's own formatter, owned by it.
    virtual IEnumFormatter* GetEnumFormatter() = 0;

protected:
    ~IDriverPersonality() = default;
};

class CDriver : public CNode, public IPersonalityHost, public IEnumFormatter {
public:
    // Supplied by the COM object class, for CNode and IPersonalityHost alike.
    HRESULT QueryInterface(REFIID riid, void** ppv) override = 0;
    ULONG AddRef() override = 0;
    ULONG Release() override = 0;

    CDriver();
    ~CDriver() override;

    // Runs OnFinalConstruct, then creates the coercion-record queue whatever it returned.
    HRESULT FinalConstruct() override;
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
    HRESULT VerifyConnected() override { return S_OK; }
    bool IsCacheEnabled() override { return m_bCache; }
    bool IsInterchangeCheckEnabled() override { return m_bInterchangeCheck; }
    bool IsQueryInstrumentStatusEnabled() override { return m_bQueryInstrStatus; }
    bool IsRangeCheckEnabled() override { return m_bRangeCheck; }
    bool IsRecordCoercionsEnabled() override { return m_bRecordCoercions; }
    bool IsSimulating() override { return m_bSimulate; }
    CCoercionRecordQueue* GetCoercionRecordQueue() override { return m_pCoercionRecords.get(); }

    // ---- services to the framework ----------------------------------------------------------
    // With instrument status query on: "*ESR?" without polling; a set bit 0x04, 0x08, 0x10 or
    // 0x20, or a failed exchange (then followed by a device clear), is message 0x3.
    HRESULT PollInstrumentStatus() override;
    // The innermost running call; throws _com_error(E_FAIL) when no call runs.
    const CCallContext* GetCurrentCallContext() override;
    HRESULT FormatEnum(const CStringA& typeName, int value, CStringA* keyword) override;
    HRESULT ParseEnum(const CStringA& typeName, const CStringA& text, int* value) override;
    int GetMaxEnumLength(const CStringA& typeName) override;
    HRESULT ActivatePersonality(BSTR name) override;

    // ---- the driver's own operations --------------------------------------------------------
    // The driver class's hooks around final construction and release.
    virtual HRESULT OnFinalConstruct() = 0;
    virtual void OnFinalRelease() = 0;
    // Hands the driver's identifier to the trace object before the trace starts.
    [[nodiscard]] virtual HRESULT StartTrace();
    virtual CStringA GetSerialNumber() { return m_strSerialNumber; }
    // Sets the flag with no further effect; returns the new value. The driver class suspends
    // the status poll with it around its own operations.
    virtual bool SetQueryInstrumentStatusFlag(bool enabled);
    virtual bool GetInitResetArg() { return m_bInitReset; }
    virtual bool GetInitIdQueryArg() { return m_bInitIdQuery; }

    const CDriverSettings& GetSettings() const { return m_settings; }
    CCallContextStack& GetCallContextStack() { return m_callContextStack; }

protected:
    [[nodiscard]] HRESULT SwitchPersonality(IDriverPersonality* personality);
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
// object's critical section, the per-object call lock of every entry point.
template <class T>
class _Driver : public CDriver, public CComObjectRootEx {
public:
    HRESULT FinalConstruct() override { return CDriver::FinalConstruct(); }
    void FinalRelease() override { CDriver::FinalRelease(); }
};

} // namespace qv
