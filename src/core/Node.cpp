/*
 * A node in the driver's tree: it holds counted links to its driver and parent, builds and tears
 * down repeated-capability collections from factory tables, and walks the tree to initialize,
 * close and invalidate caches. AttachToTree sets the links and creates the collections.
 * InitializeChildren then runs each instance's OnInitialize before its children's, and
 * CloseChildren runs in the reverse order, children first. DetachFromTree destroys the collections
 * and drops the links, releasing the tree references that would otherwise keep the driver alive.
 * Error reports go through the node's reporter, and the node also keeps a command stack and a
 * response-format stack. Only the driver link is guarded by a mutex.
 */
#include "core/Node.h"

#include <string>

#include "core/ChildNode.h"
#include "platform/com.h"
#include "platform/unicode.h"
#include "vocabulary/Vocabulary.h"

namespace qv {

// The getters below return this object by reference when a stack is empty, so the reference they
// hand out stays valid.
const CStringA CNode::s_strEmpty;

CNode::CNode() = default;

CNode::~CNode() = default;

// The driver link is dropped only while a parent is set. The parent link is always dropped last.
void CNode::FinalRelease() {
    if (m_pParent)
        SetDriver(nullptr);
    SetParent(nullptr);
}

void CNode::SetDriver(CNode* driver) {
    CNode* old = nullptr;
    bool oldCounted = false;
    {
        std::lock_guard<std::mutex> guard(m_linkMutex);
        // Setting the same driver again changes no counts and does not call the hook.
        if (driver == m_pDriver)
            return;
        old = m_pDriver;
        // Only a non-root node holds a counted reference on its driver. The root, which Initialize
        // links to itself, holds none, so none is released for it.
        oldCounted = old && !IsRoot();
        m_pDriver = driver;
        if (driver && !IsRoot())
            driver->AddTreeRef();
    }
    // The hook runs after the swap and outside the lock.
    OnDriverLinkChanged();
    // Released last, outside the guard: it may be the final reference to the old driver.
    if (oldCounted)
        old->ReleaseTreeRef();
}

CComPtr<CNode> CNode::AcquireDriverLink() {
    std::lock_guard<std::mutex> guard(m_linkMutex);
    // CComPtr adds a reference, so the caller keeps the driver even if SetDriver replaces the link
    // afterwards.
    return CComPtr<CNode>(m_pDriver);
}

// Unlike SetDriver, this takes no lock. The new parent is referenced before the old one is
// released, and that release may be the old parent's last.
void CNode::SetParent(CNode* parent) {
    if (parent == m_pParent)
        return;
    CNode* old = m_pParent;
    m_pParent = parent;
    if (parent)
        parent->AddTreeRef();
    if (old)
        old->ReleaseTreeRef();
}

// ---- model checks ---------------------------------------------------------------------------

bool CNode::DoIsSupportedModel() {
    // All three model checks answer false before initialization.
    return IsInitialized() && GetModelFamilyTable().IsModelName(GetModel());
}

bool CNode::DoIsModelInFamily(const CStringA& family) {
    return IsInitialized() && DoIsModelInFamilyOf(GetModel(), family);
}

bool CNode::DoIsModel(const CStringA& model) {
    return IsInitialized() && GetModel() == model;
}

bool CNode::DoIsModelInFamilyOf(const CStringA& model, const CStringA& family) {
    return GetModelFamilyTable().IsModelInFamily(model, family);
}

// The default adds no dynamic names. A node that has some overrides this.
HRESULT CNode::GetDynamicRepCapNames(const CStringA&, std::vector<CStringA>*) {
    return S_OK;
}

// ---- error reports --------------------------------------------------------------------------

HRESULT CNode::ForwardErrorV(MessageId id, const char* detail, InsertList inserts) {
    // Without a reporter the result is E_UNEXPECTED. A null detail is passed on as an empty
    // string.
    IErrorReporter* reporter = GetErrorReporter();
    if (!reporter)
        return E_UNEXPECTED;
    return reporter->ReportErrorWithTextV(static_cast<int>(id), detail ? detail : "", inserts);
}

HRESULT CNode::ReportInvalidBool(const char* method, const char* parameter, bool value) {
    IErrorReporter* reporter = GetErrorReporter();
    // A bool is reported as 1 or 0 through the integer format.
    return reporter ? reporter->ReportInvalidInt(method, parameter, value ? 1 : 0, "%d")
                    : E_UNEXPECTED;
}

HRESULT CNode::ReportInvalidShort(const char* method, const char* parameter, SHORT value) {
    return ReportInvalidLong(method, parameter, value);
}

HRESULT CNode::ReportInvalidLong(const char* method, const char* parameter, LONG value) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->ReportInvalidInt(method, parameter, value, "%d") : E_UNEXPECTED;
}

HRESULT CNode::ReportInvalidFloat(const char* method, const char* parameter, float value) {
    // A float is widened to double and printed with "%.15g", so 0.1f appears as 0.100000001490116.
    return ReportInvalidDouble(method, parameter, value);
}

HRESULT CNode::ReportInvalidDouble(const char* method, const char* parameter, double value) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->ReportInvalidDouble(method, parameter, value, "%.15g")
                    : E_UNEXPECTED;
}

HRESULT CNode::ReportInvalidValue(const char* method, const char* parameter, const char* value) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->ReportInvalidValue(method, parameter, value ? value : "")
                    : E_UNEXPECTED;
}

HRESULT CNode::ReportInvalidString(const char* method, const char* parameter,
                                   const OLECHAR* value) {
    // A null string is reported as empty. Otherwise the UTF-16 text is converted to UTF-8 first.
    std::string narrow = value ? Utf16ToUtf8(std::u16string_view(value)) : std::string();
    return ReportInvalidValue(method, parameter, narrow.c_str());
}

HRESULT CNode::ForwardIoFailure(bool timeout) {
    // The transport's description moves into the detail: the reporter would otherwise read it
    // as its %1 from the thread's error information, which is taken here.
    CStringA detail;
    CComPtr<IErrorInfo> info;
    // GetErrorInfo gives S_FALSE and no object when the thread has none, and the detail then stays
    // empty.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description) {
            std::string u8 =
                Utf16ToUtf8(std::u16string_view(description, SysStringLen(description)));
            detail = CStringA(u8.data(), static_cast<int>(u8.size()));
        }
        SysFreeString(description);
    }
    IErrorReporter* reporter = GetErrorReporter();
    if (!reporter)
        return E_UNEXPECTED;
    return timeout ? reporter->ReportIoTimeout(detail) : reporter->ReportIoError(detail);
}

HRESULT CNode::ReportIoError() {
    return ForwardIoFailure(false);
}

HRESULT CNode::ReportIoTimeout() {
    return ForwardIoFailure(true);
}

// ---- tree walks -----------------------------------------------------------------------------

HRESULT CNode::AttachToTree(CNode* driver, CNode* parent) {
    // The driver link must be set first, because the instances created below are attached to
    // m_pDriver.
    SetDriver(driver);
    SetParent(parent);
    InvalidateAttributeCache();
    RepCapFactory* const* factories = GetRepCapFactories();
    // The factory list ends with a null entry. The first failure stops the loop, and collections
    // built before it stay stored.
    for (; factories && *factories; ++factories) {
        HRESULT hr = CreateRepCapCollection(*factories);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CNode::DetachFromTree() {
    HRESULT hr = S_OK;
    RepCapFactory* const* factories = GetRepCapFactories();
    // Destruction stops at the first failure, but the links below are dropped whatever the result.
    for (; factories && *factories && SUCCEEDED(hr); ++factories)
        hr = DestroyRepCapCollection(*factories);
    SetDriver(nullptr);
    SetParent(nullptr);
    return hr;
}

void CNode::ReleaseInstances(std::vector<CNode*>& instances) {
    // Detaching drops the instances' references on their driver and parent, which would
    // otherwise keep this tree alive.
    while (!instances.empty()) {
        // Taken from the back, so instances are released in reverse creation order.
        CNode* instance = instances.back();
        instances.pop_back();
        (void)instance->DetachFromTree();
        instance->ReleaseTreeRef();
    }
}

HRESULT CNode::CreateRepCapCollection(const RepCapFactory* factory) {
    if (!factory || !factory->create)
        return E_POINTER;
    std::vector<CStringA> names;
    if (factory->defaultNames)
        for (const CStringA* name = factory->defaultNames(); name && !name->IsEmpty(); ++name)
            names.push_back(*name);
    std::vector<CStringA> dynamicNames;
    HRESULT hr = GetDynamicRepCapNames(factory->className, &dynamicNames);
    if (FAILED(hr))
        return hr;
    names.insert(names.end(), dynamicNames.begin(), dynamicNames.end());

    std::vector<CNode*> instances;
    instances.reserve(names.size());
    // The index is the position in the combined list. For example, defaults {"A","B",""} with
    // dynamic {"X"} give three instances, and "X" gets index 2.
    for (size_t i = 0; i < names.size(); ++i) {
        CNode* node = factory->create();
        if (!node) {
            hr = E_OUTOFMEMORY;
            break;
        }
        // This reference belongs to the collection and is dropped by ReleaseInstances or
        // DestroyRepCapCollection.
        node->AddTreeRef();
        instances.push_back(node);
        // Only CRepCap instances get a name and index; other nodes are attached without them.
        if (auto* repCap = dynamic_cast<CRepCap*>(node)) {
            repCap->SetInstanceName(names[i]);
            repCap->SetIndex(static_cast<int>(i));
        }
        hr = node->AttachToTree(m_pDriver, this);
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr)) {
        // On failure every instance built so far is released, and the stored collection is left
        // unchanged.
        ReleaseInstances(instances);
        return hr;
    }
    // A collection built again (a second Initialize without Close) replaces the old one.
    std::vector<CNode*> previous =
        std::exchange(m_repCapCollections[factory->className], std::move(instances));
    ReleaseInstances(previous);
    return hr;
}

HRESULT CNode::DestroyRepCapCollection(const RepCapFactory* factory) {
    if (!factory)
        return E_POINTER;
    // A class with no collection is not an error.
    auto it = m_repCapCollections.find(factory->className);
    if (it == m_repCapCollections.end())
        return S_OK;
    // The collection is moved out and erased before any instance is detached.
    std::vector<CNode*> instances = std::move(it->second);
    m_repCapCollections.erase(it);
    // Every instance is detached and released, also after a failure, so none keeps the
    // driver alive.
    HRESULT result = S_OK;
    for (CNode* instance : instances) {
        HRESULT hr = instance->DetachFromTree();
        // The first failure is kept, but every instance is still detached and released.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        instance->ReleaseTreeRef();
    }
    return result;
}

HRESULT CNode::InitializeChildren() {
    for (auto& [className, instances] : m_repCapCollections) {
        for (CNode* instance : instances) {
            // A parent's OnInitialize runs before its children's. The walk stops at the first
            // failure.
            HRESULT hr = instance->OnInitialize();
            if (SUCCEEDED(hr))
                hr = instance->InitializeChildren();
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CNode::CloseChildren() {
    for (auto& [className, instances] : m_repCapCollections) {
        for (CNode* instance : instances) {
            // Children are closed before their parent's OnClose, the reverse of initialization.
            HRESULT hr = instance->CloseChildren();
            if (SUCCEEDED(hr))
                hr = instance->OnClose();
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

void CNode::InvalidateAttributeCacheTree() {
    InvalidateAttributeCache();
    for (auto& [className, instances] : m_repCapCollections)
        for (CNode* instance : instances)
            instance->InvalidateAttributeCacheTree();
}

void CNode::InvalidateCacheEntriesTree() {
    // Entries are marked invalid, not removed, so each slot stays in place.
    for (auto& [key, slots] : m_attributeCache)
        for (auto& entry : slots)
            entry->Invalidate();
    for (auto& [className, instances] : m_repCapCollections)
        for (CNode* instance : instances)
            instance->InvalidateCacheEntriesTree();
}

const std::vector<CNode*>* CNode::GetRepCapCollection(const CStringA& className) const {
    auto it = m_repCapCollections.find(className);
    // The pointer refers to the stored vector, so a later create or destroy for that class changes
    // or removes what it points at.
    return it == m_repCapCollections.end() ? nullptr : &it->second;
}

// ---- command stacks -------------------------------------------------------------------------

const CStringA& CNode::GetCurrentCommand() const {
    // The top of the stack is the last element. An empty stack gives the shared empty string.
    return m_commandStack.empty() ? s_strEmpty : m_commandStack.back();
}

const CStringA& CNode::GetCurrentResponseFormat() const {
    return m_responseFormatStack.empty() ? s_strEmpty : m_responseFormatStack.back();
}

CStringA CNode::PopCommand() {
    // Popping an empty stack returns an empty string and is not an error.
    if (m_commandStack.empty())
        return CStringA();
    // The top is moved out before pop_back destroys the element.
    CStringA head = std::move(m_commandStack.back());
    m_commandStack.pop_back();
    return head;
}

CStringA CNode::PopResponseFormat() {
    if (m_responseFormatStack.empty())
        return CStringA();
    // The top is moved out before pop_back destroys the element.
    CStringA head = std::move(m_responseFormatStack.back());
    m_responseFormatStack.pop_back();
    return head;
}

} // namespace qv
