// Nodes below the driver: CChildNode answers every question about the driver's configuration
// and state by asking the driver; CRepCap is one named, indexed instance of a repeated
// capability; _RepCap<T> joins it to the COM object root of the channel class T.
#pragma once

#include <atomic>
#include <mutex>

#include "base/ModuleLock.h"
#include "core/Node.h"
#include "platform/com.h"

namespace qv {

class CDriver;

// Attached while its driver link is set: from its creation in Initialize until Close. A node
// detached by Close (a client may still hold it) gives neutral answers and reaches nothing
// through the empty driver link.
class CChildNode : public CNode {
public:
    CTraceFile* GetTraceFile() override;
    CStringA GetModel() override;
    CStringA GetResourceDescriptor() override;
    CStringA GetInitOption(const CStringA& name) override;
    CStringA GetDriverSetupOption(const CStringA& key) override;
    bool GetInitialSettingBool(const CStringA& name, bool* value) override;
    bool GetInitialSettingDouble(const CStringA& name, double* value) override;
    bool GetInitialSettingInt(const CStringA& name, int* value) override;
    bool GetInitialSettingString(const CStringA& name, CStringA* value) override;
    bool GetInitialSetting(const CStringA& name, VARIANT* value) override;
    CStringA GetPhysicalName(const CStringA& name) override;
    CStringA GetVirtualName(const CStringA& name) override;
    CStringA GetQualifiedPhysicalName(const CStringA& repCapName,
                                      const CStringA& physicalName) override;
    // Attached, which is the same as the driver being initialized while the tree stands.
    bool IsInitialized() override;
    bool IsAvailable() override;
    // Detached: NotInitialized through the node's own reporter.
    [[nodiscard]] HRESULT VerifyConnected() override;
    bool IsCacheEnabled() override;
    bool IsInterchangeCheckEnabled() override;
    bool IsQueryInstrumentStatusEnabled() override;
    bool IsRangeCheckEnabled() override;
    bool IsRecordCoercionsEnabled() override;
    bool IsSimulating() override;
    CCoercionRecordQueue* GetCoercionRecordQueue() override;

    // The driver's poll; S_OK without I/O when detached.
    [[nodiscard]] HRESULT PollInstrumentStatus() override;
    // The driver's current call; null when detached.
    const CCallContext* GetCurrentCallContext() override;
};

class CRepCap : public CChildNode {
public:
    ~CRepCap() override;

    CNode* GetDriver() override;
    CNode* GetRootDriver() override;
    // "<parent full name>.<class name>[<virtual name>]", without the parent part directly under
    // the driver. Computed once, while attached, and kept.
    CStringA GetFullName() override;

    const CStringA& GetInstanceName() const { return m_strInstanceName; }
    int GetIndex() const { return m_nIndex; }
    void SetInstanceName(const CStringA& name) { m_strInstanceName = name; }
    void SetIndex(int index) { m_nIndex = index; }
    // The parent link as the driver object; null when detached or under another instance.
    CDriver* GetParentDriver() const;

protected:
    // References from outside the tree (clients): while there is any and the node is
    // attached, the node holds one reference of its own to the driver, so that the driver
    // stays open for a client that holds only a channel. Called by the object root.
    void AddOutsideRef() noexcept;
    void ReleaseOutsideRef() noexcept;
    void OnDriverLinkChanged() override;

private:
    // Takes or lets go of the reference to the driver to match the outside references and
    // the driver link as they are now.
    void UpdateDriverHold() noexcept;

    std::atomic<ULONG> m_nOutsideRefs{0};
    std::mutex m_holdMutex;
    CNode* m_pHoldTarget = nullptr; // the driver while attached
    CNode* m_pHeldDriver = nullptr; // holds one reference
    CStringA m_strInstanceName;
    int m_nIndex = 0;
    CStringA m_strFullName;
};

// The COM object root of a channel object: its reference count and its own critical section,
// taken by every entry point of the channel's interfaces. The reference count holds the
// references of clients (AddRef, Release) and of the tree (AddTreeRef, ReleaseTreeRef); the
// object goes when both are gone. A live channel object counts in the module's lock count.
template <class T>
class _RepCap : public CRepCap, public CComObjectRootEx {
public:
    [[nodiscard]] HRESULT FinalConstruct() override { return CRepCap::FinalConstruct(); }
    void FinalRelease() override { CRepCap::FinalRelease(); }
    CComObjectRootEx* GetObjectRoot() override { return this; }

    // What CComObject<T>'s AddRef and Release run.
    ULONG InternalAddRef() noexcept {
        const ULONG n = CComObjectRootEx::InternalAddRef();
        AddOutsideRef();
        return n;
    }
    ULONG InternalRelease() noexcept {
        ReleaseOutsideRef(); // may close the driver, which lets go of this node's tree refs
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
    CModuleLockHold m_moduleLock;
};

} // namespace qv
