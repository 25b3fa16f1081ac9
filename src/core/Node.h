// The base of every object of the driver's tree: the driver object and each repeated-capability
// instance (a channel). One virtual interface through which implementation methods reach the
// driver's configuration and state, the model checks, the error reports and the node's
// attribute cache; and the walks that build and tear down the tree in Initialize and Close.
#pragma once

#include <cassert>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/DriverServices.h"
#include "base/IErrorReporter.h"
#include "core/CacheEntry.h"
#include "core/CallContext.h"
#include "core/EnumReply.h"
#include "platform/atlstr.h"
#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/wintypes.h"
#include "session/IoSession.h"

namespace qv {

class CNode;
class CTraceFile;
class CCoercionRecordQueue;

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
    [[nodiscard]] virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // The references by which the tree holds its own nodes: a collection its instances, a node
    // its driver and its parent. The object roots (_Driver, _RepCap) count them apart from the
    // references of clients, so that a tree nobody else holds can be closed and freed; other
    // nodes count them as any reference.
    virtual ULONG AddTreeRef() { return AddRef(); }
    virtual ULONG ReleaseTreeRef() { return Release(); }

    CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;
    virtual ~CNode();

    [[nodiscard]] virtual HRESULT FinalConstruct() { return S_OK; }
    // Releases the driver link (when the node has a parent) and the parent link.
    virtual void FinalRelease();

    // Hooks run after the tree is built in Initialize and when it is closed.
    [[nodiscard]] virtual HRESULT OnInitialize() = 0;
    [[nodiscard]] virtual HRESULT OnClose() = 0;

    virtual CNode* GetDriver() = 0;
    virtual CNode* GetRootDriver() = 0;
    // Returns the node's shadow of the instrument state to its defaults.
    virtual void InvalidateAttributeCache() {}

    // Set the links; the driver link is counted (a tree reference) unless it is the node
    // itself, the parent link always.
    void SetDriver(CNode* driver);
    void SetParent(CNode* parent);
    bool IsRoot() const { return m_pDriver == this; }
    // Plain reads: the driver's lock keeps the link still (Initialize and Close, which set and
    // clear it, run under it).
    CNode* GetDriverLink() const { return m_pDriver; }
    CNode* GetParentLink() const { return m_pParent; }
    // The driver link with a reference of the caller's own, for a caller that does not hold the
    // driver's lock yet (a channel's entry point, which takes that lock next): the driver stays
    // alive even if Close unlinks the node meanwhile. Null when unlinked.
    CComPtr<CNode> AcquireDriverLink();
    // The COM object root whose critical section every entry point of this node's object
    // holds; null for a node that is no COM object.
    virtual CComObjectRootEx* GetObjectRoot() { return nullptr; }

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
    [[nodiscard]] virtual HRESULT VerifyConnected() = 0;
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
    [[nodiscard]] virtual HRESULT GetDynamicRepCapNames(const CStringA& className,
                                                        std::vector<CStringA>* names);
    virtual RepCapFactory* const* GetRepCapFactories() = 0;
    virtual CCoercionRecordQueue* GetCoercionRecordQueue() = 0;
    // "" for the driver; "Class[name]" (with the parent's full name and "." before it) for an
    // instance.
    virtual CStringA GetFullName() { return CStringA(); }

    // ---- error reports through the driver's reporter ------------------------------------
    // Each returns the reporter's result, which the caller returns in turn.
    template <class... Inserts>
    [[nodiscard]] HRESULT ReportError(MessageId id, const Inserts&... inserts) {
        const char* list[] = {InsertText(inserts)..., nullptr};
        return ForwardErrorV(id, "", InsertList(list, sizeof...(Inserts)));
    }
    template <class... Inserts>
    [[nodiscard]] HRESULT ReportErrorWithText(MessageId id, const char* detail,
                                              const Inserts&... inserts) {
        const char* list[] = {InsertText(inserts)..., nullptr};
        return ForwardErrorV(id, detail, InsertList(list, sizeof...(Inserts)));
    }
    [[nodiscard]] HRESULT ReportInvalidBool(const char* method, const char* parameter, bool value);
    [[nodiscard]] HRESULT ReportInvalidShort(const char* method, const char* parameter,
                                             SHORT value);
    [[nodiscard]] HRESULT ReportInvalidLong(const char* method, const char* parameter, LONG value);
    [[nodiscard]] HRESULT ReportInvalidFloat(const char* method, const char* parameter,
                                             float value);
    [[nodiscard]] HRESULT ReportInvalidDouble(const char* method, const char* parameter,
                                              double value);
    [[nodiscard]] HRESULT ReportInvalidValue(const char* method, const char* parameter,
                                             const char* value);
    [[nodiscard]] HRESULT ReportInvalidString(const char* method, const char* parameter,
                                              const OLECHAR* value);
    // IoError (IoTimeout) with the description of the thread's current COM error information,
    // if any, as the detail.
    [[nodiscard]] HRESULT ReportIoError();
    [[nodiscard]] HRESULT ReportIoTimeout();

    // ---- instrument I/O ---------------------------------------------------------------------
    // Thin forms of the session's operations with fixed arguments filled in. Each reaches the
    // session through GetIoSession() and returns the result of the last session call it made;
    // a failed step skips the steps after it (a failed write is not followed by the read).
    // The plain forms poll the instrument status once (after the write of a pure write, after
    // the read of a query); the NoPoll forms never poll. Time-outs are in milliseconds: -1
    // infinite, -2 keep the session's current time-out.
    //
    // Formats are the driver's own VISA-style directive strings; the variadic arguments must be
    // numbers or pointers (checked at compile time where the form is a template).

    // The current command (and response format), formatted with the arguments.
    template <class... Args>
    [[nodiscard]] HRESULT PrintfCommand(Args... args) {
        static_assert((VarArg<Args> && ...), "pass numbers or pointers");
        return PrintfCurrentCommand(kPoll, args...);
    }
    template <class... Args>
    [[nodiscard]] HRESULT PrintfCommandNoPoll(Args... args) {
        static_assert((VarArg<Args> && ...), "pass numbers or pointers");
        return PrintfCurrentCommand(kNoPoll, args...);
    }
    [[nodiscard]] HRESULT SendCommand();
    [[nodiscard]] HRESULT SendCommandNoPoll();
    // The command's directives take the leading arguments, the response format's the rest.
    [[nodiscard]] HRESULT QueryCommandFormatted(int timeout, ...);
    [[nodiscard]] HRESULT QueryCommandBstr(BSTR* reply, int timeout);
    // The whole reply is read; the maximum length is kept for callers that pass one.
    [[nodiscard]] HRESULT QueryCommandString(CStringA* reply, int maxLength, int timeout);
#define QV_NODE_FORM(Suffix, T, ...)                                                               \
    [[nodiscard]] HRESULT QueryCommand##Suffix(T* value, int timeout);
    QV_IO_TYPES_NUMBER(QV_NODE_FORM, )
#undef QV_NODE_FORM
    // The reply as a keyword of the current property's table (E_POINTER for a null value).
    [[nodiscard]] virtual HRESULT QueryCommandEnum(VARIANT_BOOL* value, LONG timeout) {
        return enum_reply::QueryBool(*this, value, timeout);
    }
    template <class E>
    [[nodiscard]] HRESULT QueryEnumReply(E* value, LONG timeout) {
        return enum_reply::Query(*this, value, timeout);
    }
    template <class E>
    bool ParseEnumReply(const CStringA& reply, E* value) {
        return enum_reply::Parse(*this, reply, value);
    }
    // For getters that read and rework the reply themselves.
    template <class E>
    bool ConvertEnumReply(const CStringA& reply, E* value) {
        return enum_reply::Parse(*this, reply, value);
    }

    // Other formatted forms.
    [[nodiscard]] HRESULT Printf(const char* format, ...);
    [[nodiscard]] HRESULT PrintfNoPoll(const char* format, ...);
    // The first word of the reply, at most maxLength characters. The command is sent as text,
    // never read as a format.
    [[nodiscard]] HRESULT QueryFormattedText(const CStringA& command, CStringA* reply,
                                             int maxLength, int timeout);
    [[nodiscard]] HRESULT PrintfQueryString(const char* format, CStringA* reply, int maxLength,
                                            ...);
#define QV_NODE_FORM(Suffix, T, ...)                                                               \
    [[nodiscard]] HRESULT Query##Suffix(const CStringA& command, T* value, int timeout);           \
    [[nodiscard]] HRESULT PrintfQuery##Suffix(const char* format, T* value, ...);
    QV_IO_TYPES_NUMBER(QV_NODE_FORM, )
#undef QV_NODE_FORM

    // Raw and string transfers.
    [[nodiscard]] HRESULT ReadByteArray(SAFEARRAY** data, int count, int timeout);
    // keepTerminator false reads with the session's read terminator set to "" and restores it
    // afterwards, also when the read fails.
    [[nodiscard]] HRESULT ReadStringWithTerminator(CStringA* reply, int maxLength, int timeout,
                                                   bool keepTerminator);
    [[nodiscard]] HRESULT ReadBytes(char* buffer, int count, int* read, int timeout);
    [[nodiscard]] HRESULT WriteRawArray(SAFEARRAY* data, int count, int timeout);
    [[nodiscard]] HRESULT WriteString(const CStringA& text, int timeout);
    [[nodiscard]] HRESULT WriteRawBytes(const char* data, int count, int* written, int timeout);
    [[nodiscard]] HRESULT WriteRawArrayNoPoll(SAFEARRAY* data, int count, int timeout);
    [[nodiscard]] HRESULT WriteStringNoPoll(const CStringA& text, int timeout);
    [[nodiscard]] HRESULT WriteRawBytesNoPoll(const char* data, int count, int* written,
                                              int timeout);
    [[nodiscard]] HRESULT WriteStringEnd(const CStringA& text, bool sendEnd, int timeout);
    [[nodiscard]] HRESULT ReadBstr(BSTR* reply, int timeout);
    [[nodiscard]] HRESULT ReadString(CStringA* reply, int timeout);

    // Numbers. A variant must hold VT_UI1, VT_I2, VT_I4, VT_R4 or VT_R8 (else E_INVALIDARG);
    // a read variant becomes VT_R8. The int arguments of the variant forms carry nothing.
    [[nodiscard]] HRESULT WriteNumberVariant(const VARIANT* value, int unused, bool sendEnd,
                                             int timeout);
    [[nodiscard]] HRESULT ReadNumberVariant(int unused, VARIANT* value, bool flush, int timeout);

    // Lists. Element types of the array forms: VT_UI1, VT_I2, VT_I4, VT_R4, VT_R8 and VT_BSTR
    // (else E_INVALIDARG). A read variant is initialized, not cleared: it is an [out] value.
    [[nodiscard]] HRESULT WriteListVariant(const VARIANT* values, int unused,
                                           const CStringA& separator, bool sendEnd, int timeout);
    [[nodiscard]] HRESULT WriteList(SAFEARRAY* values, int unused, const CStringA& separator,
                                    bool sendEnd, int timeout);
    [[nodiscard]] HRESULT ReadListArray(VARTYPE elementType, const CStringA& separators,
                                        SAFEARRAY** values, int timeout);
    [[nodiscard]] HRESULT ReadListVariant(VARTYPE elementType, const CStringA& separators,
                                          VARIANT* values, int timeout);

    // IEEE 488.2 definite-length blocks. The command is a prefix sent without END, the block
    // follows in the same message. Element types: as for lists, without VT_BSTR.
    [[nodiscard]] HRESULT WriteCommandAndBlock(const CStringA& command, SAFEARRAY* data,
                                               bool sendEnd, int timeout);
    [[nodiscard]] HRESULT WriteCommandAndBlockVariant(const CStringA& command, const VARIANT* data,
                                                      bool sendEnd, int timeout);
    // A sink sees the elements while they arrive (IBlockDataSink).
    [[nodiscard]] HRESULT ReadBinaryBlock(VARTYPE elementType, SAFEARRAY** data, bool seekHeader,
                                          bool flush, int timeout, IBlockDataSink* sink = nullptr);
    [[nodiscard]] HRESULT ReadBinaryBlockVariant(VARTYPE elementType, VARIANT* data,
                                                 bool seekHeader, bool flush, int timeout);

    // The typed number, list and block forms: each passes its arguments unchanged to the
    // session's operation of its row in IoSessionOps.def (WriteNumberByte, ReadListBstr,
    // WriteCommandAndBlockShort, ReadBinaryBlockDouble, ...).
#define QV_IO_FAMILY(owner, types, result, name, shape, nodeForm, nodeTypes)                       \
    QV_IO_TYPES_##nodeTypes(QV_NODE_FORWARD, nodeForm, shape)
#define QV_NODE_FORWARD(Suffix, T, nodeForm, shape)                                                \
    [[nodiscard]] HRESULT nodeForm##Suffix QV_IO_PARAMS(shape, T);
#include "session/IoSessionOps.def"
#undef QV_IO_FAMILY
#undef QV_NODE_FORWARD

    // Session control. Buffer masks: 16 input, 32 output, 48 both (else E_INVALIDARG).
    [[nodiscard]] HRESULT ClearDevice();
    // The status byte, sign-extended.
    [[nodiscard]] HRESULT ReadStatusByte(LONG* status);
    [[nodiscard]] HRESULT SetTimeout(int milliseconds);
    [[nodiscard]] HRESULT GetTimeout(int* milliseconds);
    [[nodiscard]] HRESULT Flush(bool sendEnd, int timeout);
    [[nodiscard]] HRESULT DiscardInput(int timeout);
    [[nodiscard]] HRESULT SetBufferSize(int mask, int size);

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
    // Publish at the head (CCommandScope does both and pops them again).
    void PushCommand(CStringA command) {
        m_commandStack.push_back(std::move(command));
    }
    void PushResponseFormat(CStringA format) {
        m_responseFormatStack.push_back(std::move(format));
    }
    size_t GetCommandDepth() const {
        return m_commandStack.size();
    }
    size_t GetResponseFormatDepth() const {
        return m_responseFormatStack.size();
    }

    // ---- attribute cache ------------------------------------------------------------------
    // The entry of a property key, created invalid on first use. A key names an entry of one
    // value type; asking for it as another type is a programming error (asserted), which gets
    // a separate entry instead of a reinterpreted one.
    template <class T>
    CCacheEntry<T>* GetCacheEntry(const CStringA& key);
    // Removes every entry of this node's attribute cache.
    void ClearAttributeCache() {
        m_attributeCache.clear();
    }

    static const CStringA s_strEmpty;

protected:
    // Runs after SetDriver changed the driver link.
    virtual void OnDriverLinkChanged() {}

    // The entry points push a property's formatted command (and a getter's reply format) at
    // the head (back) of these before calling the implementation, and pop them after it.
    std::vector<CStringA> m_commandStack;
    std::vector<CStringA> m_responseFormatStack;

private:
    // What may travel through a C variadic argument list: numbers and pointers.
    template <class T>
    static constexpr bool VarArg = std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                                   std::is_pointer_v<T> || std::is_null_pointer_v<T>;
    static constexpr int kPoll = 0;
    static constexpr int kNoPoll = 1;
    [[nodiscard]] HRESULT PrintfCurrentCommand(int noPoll, ...);

    [[nodiscard]] HRESULT ForwardErrorV(MessageId id, const char* detail, InsertList inserts);
    [[nodiscard]] HRESULT ForwardIoFailure(bool timeout);
    void ReleaseInstances(std::vector<CNode*>& instances);

    CNode* m_pDriver = nullptr;
    CNode* m_pParent = nullptr;
    // Guards the driver link against AcquireDriverLink while SetDriver changes it.
    std::mutex m_linkMutex;
    // Repeated capability class name -> its instances in index order, one tree reference
    // each.
    std::unordered_map<CStringA, std::vector<CNode*>> m_repCapCollections;
    // Property key -> its entries; more than one only after a key was misused with two types.
    std::unordered_map<CStringA, std::vector<std::unique_ptr<CCacheEntryBase>>> m_attributeCache;
};

// An entry point's formatted command (and reply format) at the heads of its node's stacks for
// the length of the call: popped on every way out, command first.
class CCommandScope {
public:
    CCommandScope(CNode& node, CStringA command) : m_node(node) {
        m_node.PushCommand(std::move(command));
    }
    CCommandScope(CNode& node, CStringA command, CStringA responseFormat)
        : m_node(node), m_bResponseFormat(true) {
        m_node.PushCommand(std::move(command));
        try {
            m_node.PushResponseFormat(std::move(responseFormat));
        } catch (...) {
            (void)m_node.PopCommand();
            throw;
        }
    }
    ~CCommandScope() {
        (void)m_node.PopCommand();
        if (m_bResponseFormat)
            (void)m_node.PopResponseFormat();
    }
    CCommandScope(const CCommandScope&) = delete;
    CCommandScope& operator=(const CCommandScope&) = delete;

private:
    CNode& m_node;
    bool m_bResponseFormat = false;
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
