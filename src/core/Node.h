// The base of every object of the driver's tree: the driver object and each repeated-capability
// instance (a channel). One virtual interface through which implementation methods reach the
// driver's configuration and state, the model checks, the error reports and the node's
// attribute cache; and the walks that build and tear down the tree in Initialize and Close.
#pragma once

#include <cassert>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/CacheEntry.h"
#include "core/CallContext.h"
#include "core/DriverServices.h"
#include "core/ErrorReporter.h"
#include "platform/atlstr.h"
#include "platform/oleauto.h"
#include "platform/wintypes.h"

namespace qv {

class CNode;
class CTraceFile;
class CCoercionRecordQueue;
class IIoSession;

// Describes one repeated capability of a node class. A node class answers a table of pointers
// to these records, ended by a null pointer.
struct RepCapFactory {
    // The repeated capability's class name; also the key of its collection in the parent.
    CStringA className;
    // Creates a new instance (reference count 0); null when creation fails.
    CNode* (*create)();
    // The names that always exist, ended by an empty string.
    const CStringA* (*defaultNames)();
};

class CNode : public IInstrErrorPoller, public ICallContextProvider {
public:
    // Supplied by the COM object class at the bottom of each concrete class.
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;
    virtual ~CNode();

    virtual HRESULT FinalConstruct() { return S_OK; }
    // Releases the driver link (when the node has a parent) and the parent link.
    virtual void FinalRelease();

    // Hooks run after the tree is built in Initialize and when it is closed.
    virtual HRESULT OnInitialize() = 0;
    virtual HRESULT OnClose() = 0;

    virtual CNode* GetDriver() = 0;
    virtual CNode* GetRootDriver() = 0;
    // Returns the node's shadow of the instrument state to its defaults.
    virtual void InvalidateAttributeCache() {}

    // Set the links; the driver link is counted unless it is the node itself, the parent
    // link always.
    void SetDriver(CNode* driver);
    void SetParent(CNode* parent);
    bool IsRoot() const { return m_pDriver == this; }
    CNode* GetDriverLink() const { return m_pDriver; }
    CNode* GetParentLink() const { return m_pParent; }

    virtual CTraceFile* GetTraceFile() = 0;
    virtual IIoSession* GetIoSession() = 0;
    virtual IErrorReporter* GetErrorReporter() = 0;
    virtual const CStringA& GetClassName() = 0;

    // The driver's configuration and state.
    virtual CStringA GetModel() = 0;
    virtual CStringA GetResourceDescriptor() = 0;
    virtual CStringA GetInitOption(const CStringA& name) = 0;
    virtual CStringA GetDriverSetupOption(const CStringA& key) = 0;
    // True when the setting exists and converts to the type; out untouched otherwise.
    virtual bool GetInitialSettingBool(const CStringA& name, bool* value) = 0;
    virtual bool GetInitialSettingDouble(const CStringA& name, double* value) = 0;
    virtual bool GetInitialSettingInt(const CStringA& name, int* value) = 0;
    virtual bool GetInitialSettingString(const CStringA& name, CStringA* value) = 0;
    virtual bool GetInitialSetting(const CStringA& name, VARIANT* value) = 0;
    virtual CStringA GetPhysicalName(const CStringA& name) = 0;
    virtual CStringA GetVirtualName(const CStringA& name) = 0;
    virtual CStringA GetQualifiedPhysicalName(const CStringA& repCapName,
                                              const CStringA& physicalName) = 0;
    virtual bool IsInitialized() = 0;
    virtual bool IsAvailable() = 0;
    virtual HRESULT VerifyConnected() = 0;
    virtual bool IsCacheEnabled() = 0;
    virtual bool IsInterchangeCheckEnabled() = 0;
    virtual bool IsQueryInstrumentStatusEnabled() = 0;
    virtual bool IsRangeCheckEnabled() = 0;
    virtual bool IsRecordCoercionsEnabled() = 0;
    virtual bool IsSimulating() = 0;

    // Model checks against the model-family table. A derived class replaces a check by
    // overriding its Do form.
    bool IsSupportedModel() { return DoIsSupportedModel(); }
    bool IsModelInFamily(const CStringA& family) { return DoIsModelInFamily(family); }
    bool IsModel(const CStringA& model) { return DoIsModel(model); }
    bool IsModelInFamilyOf(const CStringA& model, const CStringA& family) {
        return DoIsModelInFamilyOf(model, family);
    }
    virtual bool DoIsSupportedModel();
    virtual bool DoIsModelInFamily(const CStringA& family);
    virtual bool DoIsModel(const CStringA& model);
    // Answers from the table alone, initialized or not.
    virtual bool DoIsModelInFamilyOf(const CStringA& model, const CStringA& family);

    // Instance names beyond a repeated capability's default names; none by default.
    virtual HRESULT GetDynamicRepCapNames(const CStringA& className, std::vector<CStringA>* names);
    virtual RepCapFactory* const* GetRepCapFactories() = 0;
    virtual CCoercionRecordQueue* GetCoercionRecordQueue() = 0;
    // "" for the driver; "Class[name]" (with the parent's full name and "." before it) for an
    // instance.
    virtual CStringA GetFullName() { return CStringA(); }

    // ---- error reports through the driver's reporter ------------------------------------
    // Each returns the reporter's result, which the caller returns in turn.
    template <class... Inserts>
    HRESULT ReportError(int id, const Inserts&... inserts) {
        const char* list[] = {InsertText(inserts)..., nullptr};
        return ForwardErrorV(id, "", InsertList(list, sizeof...(Inserts)));
    }
    template <class... Inserts>
    HRESULT ReportErrorWithText(int id, const char* detail, const Inserts&... inserts) {
        const char* list[] = {InsertText(inserts)..., nullptr};
        return ForwardErrorV(id, detail, InsertList(list, sizeof...(Inserts)));
    }
    HRESULT ReportInvalidBool(const char* method, const char* parameter, bool value);
    HRESULT ReportInvalidShort(const char* method, const char* parameter, SHORT value);
    HRESULT ReportInvalidLong(const char* method, const char* parameter, LONG value);
    HRESULT ReportInvalidFloat(const char* method, const char* parameter, float value);
    HRESULT ReportInvalidDouble(const char* method, const char* parameter, double value);
    HRESULT ReportInvalidValue(const char* method, const char* parameter, const char* value);
    HRESULT ReportInvalidString(const char* method, const char* parameter, const OLECHAR* value);
    // Message 0x2D (0x2E) with the description of the thread's current COM error information,
    // if any, as the detail.
    HRESULT ReportIoError();
    HRESULT ReportIoTimeout();

    // ---- tree walks -----------------------------------------------------------------------
    // Attach this node and build its repeated-capability instances, recursively.
    [[nodiscard]] HRESULT AttachToTree(CNode* driver, CNode* parent);
    // Destroy this node's repeated-capability instances, recursively, and clear both links.
    [[nodiscard]] HRESULT DetachFromTree();
    [[nodiscard]] HRESULT CreateRepCapCollection(const RepCapFactory* factory);
    [[nodiscard]] HRESULT DestroyRepCapCollection(const RepCapFactory* factory);
    // OnInitialize on every node below this one, parents before children.
    [[nodiscard]] HRESULT InitializeChildren();
    // OnClose on every node below this one, children before parents.
    [[nodiscard]] HRESULT CloseChildren();
    void InvalidateAttributeCacheTree();
    void InvalidateCacheEntriesTree();
    // The instances of a repeated capability in index order; null when there is no collection.
    const std::vector<CNode*>* GetRepCapCollection(const CStringA& className) const;

    // ---- command and response-format stacks ---------------------------------------------
    // The heads of the stacks, or an empty text when a stack is empty.
    const CStringA& GetCurrentCommand() const;
    const CStringA& GetCurrentResponseFormat() const;
    // Remove and return the head; an empty text when the stack is empty.
    CStringA PopCommand();
    CStringA PopResponseFormat();

    // ---- attribute cache ------------------------------------------------------------------
    // The entry of a property key, created invalid on first use. A key names an entry of one
    // value type; asking for it as another type is a programming error (asserted), which gets
    // a separate entry instead of a reinterpreted one.
    template <class T>
    CCacheEntry<T>* GetCacheEntry(const CStringA& key);

    static const CStringA s_strEmpty;

protected:
    // The entry points push a property's formatted command (and a getter's reply format) at
    // the head (back) of these before calling the implementation, and pop them after it.
    std::vector<CStringA> m_commandStack;
    std::vector<CStringA> m_responseFormatStack;

private:
    HRESULT ForwardErrorV(int id, const char* detail, InsertList inserts);
    HRESULT ForwardIoFailure(bool timeout);
    void ReleaseInstances(std::vector<CNode*>& instances);

    CNode* m_pDriver = nullptr;
    CNode* m_pParent = nullptr;
    // Repeated capability class name -> its instances in index order, one counted reference
    // each.
    std::unordered_map<CStringA, std::vector<CNode*>> m_repCapCollections;
    // Property key -> its entries; more than one only after a key was misused with two types.
    std::unordered_map<CStringA, std::vector<std::unique_ptr<CCacheEntryBase>>> m_attributeCache;
};

template <class T>
CCacheEntry<T>* CNode::GetCacheEntry(const CStringA& key) {
    auto& slots = m_attributeCache[key];
    for (const auto& entry : slots)
        if (auto* typed = dynamic_cast<CCacheEntry<T>*>(entry.get()))
            return typed;
    assert(slots.empty() && "a cache key is read with one value type only");
    auto entry = std::make_unique<CCacheEntry<T>>();
    entry->Invalidate();
    CCacheEntry<T>* result = entry.get();
    slots.push_back(std::move(entry));
    return result;
}

} // namespace qv
