/*
 * Forwards every configuration and state query of a node below the driver to the node its driver
 * link points to, and gives a neutral answer (empty string, false, null or S_OK) once Close has
 * emptied that link. CRepCap adds reference bookkeeping on top. The count of outside references
 * and the hold target are read under one mutex to decide whether the node keeps a reference of its
 * own on its driver. AddOutsideRef and ReleaseOutsideRef act only when the count goes from 0 to 1
 * or from 1 to 0. OnDriverLinkChanged resets the target before it recomputes the hold. CRepCap
 * also builds and caches the dotted full name of one repeated-capability instance.
 */
#include "core/ChildNode.h"

#include <cassert>
#include <utility>

#include "core/Driver.h"

namespace qv {

// A detached node gives null, so any caller that traces must accept having no trace file.
CTraceFile* CChildNode::GetTraceFile() {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetTraceFile() : nullptr;
}

CStringA CChildNode::GetModel() {
    CNode* driver = GetDriverLink();
    // Empty stands for an unknown model here. The driver's own GetModel is also empty until it is
    // initialized.
    return driver ? driver->GetModel() : CStringA();
}

CStringA CChildNode::GetResourceDescriptor() {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetResourceDescriptor() : CStringA();
}

CStringA CChildNode::GetInitOption(const CStringA& name) {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetInitOption(name) : CStringA();
}

CStringA CChildNode::GetDriverSetupOption(const CStringA& key) {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetDriverSetupOption(key) : CStringA();
}

bool CChildNode::GetInitialSettingBool(const CStringA& name, bool* value) {
    CNode* driver = GetDriverLink();
    // Short-circuits: a detached node reports the setting as absent and leaves *value untouched.
    return driver && driver->GetInitialSettingBool(name, value);
}

bool CChildNode::GetInitialSettingDouble(const CStringA& name, double* value) {
    CNode* driver = GetDriverLink();
    return driver && driver->GetInitialSettingDouble(name, value);
}

bool CChildNode::GetInitialSettingInt(const CStringA& name, int* value) {
    CNode* driver = GetDriverLink();
    return driver && driver->GetInitialSettingInt(name, value);
}

bool CChildNode::GetInitialSettingString(const CStringA& name, CStringA* value) {
    CNode* driver = GetDriverLink();
    return driver && driver->GetInitialSettingString(name, value);
}

bool CChildNode::GetInitialSetting(const CStringA& name, VARIANT* value) {
    CNode* driver = GetDriverLink();
    return driver && driver->GetInitialSetting(name, value);
}

// When detached this gives an empty string, not the name itself. The driver's lookup, by contrast,
// falls back to the name it was given.
CStringA CChildNode::GetPhysicalName(const CStringA& name) {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetPhysicalName(name) : CStringA();
}

CStringA CChildNode::GetVirtualName(const CStringA& name) {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetVirtualName(name) : CStringA();
}

CStringA CChildNode::GetQualifiedPhysicalName(const CStringA& repCapName,
                                              const CStringA& physicalName) {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetQualifiedPhysicalName(repCapName, physicalName) : CStringA();
}

bool CChildNode::IsInitialized() {
    // The link alone decides; the driver is not asked anything.
    return GetDriverLink() != nullptr;
}

bool CChildNode::IsAvailable() {
    CNode* driver = GetDriverLink();
    return driver && driver->IsAvailable();
}

HRESULT CChildNode::VerifyConnected() {
    if (CNode* driver = GetDriverLink())
        return driver->VerifyConnected();
    // Detached: the node's own reporter raises NotInitialized. E_UNEXPECTED is returned only when
    // there is no reporter either.
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->ReportNotInitialized() : E_UNEXPECTED;
}

bool CChildNode::IsCacheEnabled() {
    CNode* driver = GetDriverLink();
    return driver && driver->IsCacheEnabled();
}

bool CChildNode::IsInterchangeCheckEnabled() {
    CNode* driver = GetDriverLink();
    return driver && driver->IsInterchangeCheckEnabled();
}

bool CChildNode::IsQueryInstrumentStatusEnabled() {
    CNode* driver = GetDriverLink();
    return driver && driver->IsQueryInstrumentStatusEnabled();
}

bool CChildNode::IsRangeCheckEnabled() {
    CNode* driver = GetDriverLink();
    return driver && driver->IsRangeCheckEnabled();
}

bool CChildNode::IsRecordCoercionsEnabled() {
    CNode* driver = GetDriverLink();
    return driver && driver->IsRecordCoercionsEnabled();
}

bool CChildNode::IsSimulating() {
    CNode* driver = GetDriverLink();
    return driver && driver->IsSimulating();
}

CCoercionRecordQueue* CChildNode::GetCoercionRecordQueue() {
    CNode* driver = GetDriverLink();
    return driver ? driver->GetCoercionRecordQueue() : nullptr;
}

HRESULT CChildNode::PollInstrumentStatus() {
    CNode* driver = GetDriverLink();
    // A detached node has no instrument to poll. S_OK lets the caller's own result stand.
    return driver ? driver->PollInstrumentStatus() : S_OK;
}

const CCallContext* CChildNode::GetCurrentCallContext() {
    CNode* driver = GetDriverLink();
    // Attached, this can throw _com_error when the driver has no call in progress, because
    // CDriver::GetCurrentCallContext throws in that case. Only the detached case yields null.
    return driver ? driver->GetCurrentCallContext() : nullptr;
}

// ---- CRepCap --------------------------------------------------------------------------------

CRepCap::~CRepCap() {
    // The last outside reference let go of the hold; a detached node has none to hold.
    assert(m_pHeldDriver == nullptr);
}

void CRepCap::AddOutsideRef() noexcept {
    // fetch_add returns the previous count, so only the first outside reference recomputes the
    // hold.
    if (m_nOutsideRefs.fetch_add(1) == 0)
        UpdateDriverHold();
}

void CRepCap::ReleaseOutsideRef() noexcept {
    // Only the drop from 1 to 0 recomputes. UpdateDriverHold rereads the count under the mutex, so
    // an AddOutsideRef racing in between still ends with the hold taken.
    if (m_nOutsideRefs.fetch_sub(1) == 1)
        UpdateDriverHold();
}

void CRepCap::OnDriverLinkChanged() {
    {
        std::lock_guard lock(m_holdMutex);
        // The root keeps no hold target. Any other node targets its driver link, which is null
        // once detached, so the next UpdateDriverHold lets go of the driver.
        m_pHoldTarget = IsRoot() ? nullptr : GetDriverLink();
    }
    // Called after the scope ends, because UpdateDriverHold takes the same non-recursive mutex.
    UpdateDriverHold();
}

void CRepCap::UpdateDriverHold() noexcept {
    // Decided on the current count and link, so that racing changes settle on the last state.
    CNode* released = nullptr;
    {
        std::lock_guard lock(m_holdMutex);
        // Example: count 2, target D and nothing held give wanted D, so D gets an AddRef and
        // becomes m_pHeldDriver. When the count returns to 0, wanted is null, D is swapped out and
        // released below.
        CNode* wanted = m_nOutsideRefs.load() > 0 ? m_pHoldTarget : nullptr;
        if (wanted != m_pHeldDriver) {
            // Taken under the lock: the driver cannot go while its link is set.
            if (wanted)
                wanted->AddRef();
            released = std::exchange(m_pHeldDriver, wanted);
        }
    }
    // Outside the lock: it may be the driver's last outside reference, which closes the
    // driver and detaches this node.
    if (released)
        released->Release();
}

CNode* CRepCap::GetDriver() {
    // Asks the linked node for its driver rather than returning the link itself; null when
    // detached.
    CNode* driver = GetDriverLink();
    return driver ? driver->GetDriver() : nullptr;
}

CNode* CRepCap::GetRootDriver() {
    // Same as GetDriver: a repeated capability has no other root to report.
    return GetDriver();
}

CStringA CRepCap::GetFullName() {
    // Once cached while attached, the name is still returned after detaching.
    if (!m_strFullName.IsEmpty())
        return m_strFullName;
    CStringA prefix;
    if (CNode* parent = GetParentLink()) {
        prefix = parent->GetFullName();
        // An empty parent name adds no separating dot.
        if (!prefix.IsEmpty())
            prefix += ".";
    }
    // The virtual-name lookup lives in the driver; a detached instance can only give its own
    // name, and that answer is not kept.
    const bool attached = GetDriverLink() != nullptr;
    CStringA name = attached ? GetVirtualName(m_strInstanceName) : m_strInstanceName;
    CStringA fullName;
    // Example: prefix "Channel[CH1].", class name "Marker" and virtual name "M1" give
    // "Channel[CH1].Marker[M1]".
    fullName.Format("%s%s[%s]", prefix.GetString(), GetClassName().GetString(), name.GetString());
    if (attached)
        m_strFullName = fullName;
    return fullName;
}

CDriver* CRepCap::GetParentDriver() const {
    // dynamic_cast gives null when the parent is not a CDriver or the link is empty.
    return dynamic_cast<CDriver*>(GetParentLink());
}

} // namespace qv
