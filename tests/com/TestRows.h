// The test rows (TestDriverInterfaces.def, TestChannelInterfaces.def and their entry rows) on
// a driver object and its channels: the driver class over a scripted instrument, with one
// more interface table for its test rows, and channel objects with theirs. Every
// implementation method of a test row records what it saw and runs what the test asked.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "qvtessarion/Enums.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/QuorvelTessarionDigitalChannel.h"
#include "scope/ScriptedScope.h"

namespace qv::testing::rows {
#define QV_INTERFACE QV_DECLARE_FORWARD
#define QV_METHOD QV_IGNORE_METHOD
#define QV_END_INTERFACE QV_IGNORE_END
#include "com/TestChannelInterfaces.def"
#include "com/TestDriverInterfaces.def"
#undef QV_INTERFACE
#undef QV_METHOD
#undef QV_END_INTERFACE
#define QV_INTERFACE QV_DECLARE_INTERFACE
#define QV_METHOD QV_DECLARE_METHOD
#define QV_END_INTERFACE QV_DECLARE_END
#include "com/TestChannelInterfaces.def"
#include "com/TestDriverInterfaces.def"
#undef QV_INTERFACE
#undef QV_METHOD
#undef QV_END_INTERFACE
} // namespace qv::testing::rows

#define QV_EP_NAMESPACE ::qv::testing::rows
#define QV_EP_TABLE TestDriver
#define QV_EP_INTERFACES "com/TestDriverInterfaces.def"
#define QV_EP_ENTRIES "com/TestDriverEntries.def"
#include "com/ReadRows.inc"
#undef QV_EP_TABLE
#undef QV_EP_INTERFACES
#undef QV_EP_ENTRIES
#define QV_EP_TABLE TestChannel
#define QV_EP_INTERFACES "com/TestChannelInterfaces.def"
#define QV_EP_ENTRIES "com/TestChannelEntries.def"
#include "com/ReadRows.inc"
#undef QV_EP_TABLE
#undef QV_EP_INTERFACES
#undef QV_EP_ENTRIES
#undef QV_EP_NAMESPACE

namespace qv::testing {

// What an implementation method saw when it ran.
struct ImplCall {
    std::string impl;        // "TestChannel_put_Offset"
    std::string command;     // the head of its node's command stack
    std::string replyFormat; // the head of its node's reply-format stack
    size_t commandDepth = 0;
    size_t replyDepth = 0;
    size_t contextDepth = 0;   // of the driver's call-context stack
    std::string contextMethod; // the method of the current call context
};

// Counts implementations of one driver that run on two threads at once: each thread's
// outermost implementation enters, and finding another thread inside is a violation.
class CExclusive {
public:
    void Enter() {
        if (Depth()++ == 0 && m_inside.fetch_add(1) != 0)
            ++m_violations;
    }
    void Leave() {
        if (--Depth() == 0)
            m_inside.fetch_sub(1);
    }
    int Violations() const { return m_violations.load(); }

private:
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }
    std::atomic<int> m_inside{0};
    std::atomic<int> m_violations{0};
};

// The log and the behaviour of the test rows' implementations of one driver and its channels.
// An action gets the addresses of the method's arguments, in order.
class CImplRecorder {
public:
    using Action = std::function<HRESULT(CNode& node, void* const* args)>;

    std::vector<ImplCall> calls;
    std::map<std::string, Action> actions;
    CExclusive exclusive;

    template <class... A>
    HRESULT Implement(CNode& node, CDriver& driver, const char* impl, A&... args) {
        exclusive.Enter();
        ImplCall call;
        call.impl = impl;
        call.command = node.GetCurrentCommand().GetString();
        call.replyFormat = node.GetCurrentResponseFormat().GetString();
        call.commandDepth = node.GetCommandDepth();
        call.replyDepth = node.GetResponseFormatDepth();
        call.contextDepth = driver.GetCallContextStack().GetCount();
        const CCallContext* context = driver.GetCallContextStack().Head();
        call.contextMethod = context ? context->GetMethodName().GetString() : "";
        calls.push_back(call);
        HRESULT hr = S_OK;
        struct Leave {
            CExclusive& e;
            ~Leave() { e.Leave(); }
        } leave{exclusive};
        auto it = actions.find(impl);
        if (it != actions.end()) {
            void* const addresses[] = {static_cast<void*>(&args)..., nullptr};
            hr = it->second(node, addresses);
        }
        return hr;
    }
    std::vector<std::string> Impls() const {
        std::vector<std::string> names;
        for (const ImplCall& call : calls)
            names.push_back(call.impl);
        return names;
    }
};

// The implementation method of every row of a test table: the recorder's.
#define QV_INTERFACE(Name, Base, Group, guid, methods)
#define QV_END_INTERFACE(Name)
#define QV_METHOD(Group, Method, ...)                                                              \
    HRESULT Group##_##Method(QV_PARAMS_DECL(__VA_ARGS__)) {                                        \
        return Implement(#Group "_" #Method QV_PARAMS_NAMES_AFTER(__VA_ARGS__));                   \
    }

class CRowScope;

class CRowChannel : public QuorvelTessarionChannel {
public:
    // Out of line (TestRows.cpp), the table made there: its frames are compiled once, not in
    // every test file.
    CRowChannel();
    static CNode* Create() {
        CComObject<CRowChannel>* channel = nullptr;
        if (FAILED(CComObject<CRowChannel>::CreateInstance(&channel)))
            return nullptr;
        return channel;
    }
    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (void* found = riid == IID_IUnknown ? nullptr : m_rows.Find(riid)) {
            *ppv = found;
            static_cast<CNode*>(this)->AddRef();
            return S_OK;
        }
        return QuorvelTessarionChannel::InternalQueryInterface(riid, ppv);
    }
    template <class I>
    CComPtr<I> Interface() {
        CComPtr<I> itf;
        if (FAILED(static_cast<CNode*>(this)->QueryInterface(I::iid,
                                                             reinterpret_cast<void**>(&itf.p))))
            return nullptr;
        return itf;
    }

#include "com/TestChannelInterfaces.def"

private:
    template <class... A>
    HRESULT Implement(const char* impl, A&... args);

    ep::TestChannel::CTables<CRowChannel> m_rows;
};

class CRowScope : public ScriptedScope {
public:
    CRowScope(); // out of line, as CRowChannel's
    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (void* found = riid == IID_IUnknown ? nullptr : m_rows.Find(riid)) {
            *ppv = found;
            AddRef();
            return S_OK;
        }
        return CQuorvelTessarionObject::InternalQueryInterface(riid, ppv);
    }
    // Channels of the test class: "Channel1", "Channel2"; one digital channel of the driver's
    // own class, "DigitalChannel1".
    RepCapFactory* const* GetRepCapFactories() override {
        static RepCapFactory channels{
            "QuorvelTessarionChannel", &CRowChannel::Create, [] {
                static const CStringA names[] = {"Channel1", "Channel2", ""};
                return static_cast<const CStringA*>(names);
            }};
        static RepCapFactory digitalChannels{
            "QuorvelTessarionDigitalChannel", &QuorvelTessarionDigitalChannel::Create, [] {
                static const CStringA names[] = {"DigitalChannel1", ""};
                return static_cast<const CStringA*>(names);
            }};
        static RepCapFactory* const table[] = {&channels, &digitalChannels, nullptr};
        return table;
    }
    // The digital channel of the 0-based index (null before Initialize and after Close).
    QuorvelTessarionDigitalChannel* DigitalChannel(size_t index) {
        const std::vector<CNode*>* channels = GetRepCapCollection("QuorvelTessarionDigitalChannel");
        if (!channels || index >= channels->size())
            return nullptr;
        return dynamic_cast<QuorvelTessarionDigitalChannel*>((*channels)[index]);
    }
    // The channel of the 0-based index (null before Initialize and after Close).
    CRowChannel* Channel(size_t index) {
        const std::vector<CNode*>* channels = GetRepCapCollection("QuorvelTessarionChannel");
        if (!channels || index >= channels->size())
            return nullptr;
        return dynamic_cast<CRowChannel*>((*channels)[index]);
    }
    template <class I>
    CComPtr<I> Interface() {
        CComPtr<I> itf;
        if (FAILED(static_cast<CNode*>(this)->QueryInterface(I::iid,
                                                             reinterpret_cast<void**>(&itf.p))))
            return nullptr;
        return itf;
    }

#include "com/TestDriverInterfaces.def"

    CImplRecorder recorder;

private:
    template <class... A>
    HRESULT Implement(const char* impl, A&... args) {
        return recorder.Implement(*this, *this, impl, args...);
    }

    ep::TestDriver::CTables<CRowScope> m_rows;
};

template <class... A>
HRESULT CRowChannel::Implement(const char* impl, A&... args) {
    auto* driver = dynamic_cast<CRowScope*>(GetDriverLink());
    if (!driver)
        return E_UNEXPECTED;
    return driver->recorder.Implement(*this, *driver, impl, args...);
}

#undef QV_INTERFACE
#undef QV_END_INTERFACE
#undef QV_METHOD

// The interfaces of one entry-point table on an object, whatever the object's own
// QueryInterface answers: how the registry walks reach a channel's rows. The view only hands
// out the object's references; it lives on the stack of the test.
template <class Tables, class T>
class CTableView final : public IUnknown {
public:
    explicit CTableView(T& object) : m_object(object), m_tables(object) {}
    CTableView(const CTableView&) = delete;
    CTableView& operator=(const CTableView&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        void* found = riid == IID_IUnknown ? nullptr : m_tables.Find(riid);
        *ppv = found;
        if (!found)
            return E_NOINTERFACE;
        static_cast<CNode&>(m_object).AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

private:
    T& m_object;
    Tables m_tables;
};
using CChannelView =
    CTableView<ep::Channel::CTables<QuorvelTessarionChannel>, QuorvelTessarionChannel>;
using CDigitalChannelView = CTableView<ep::DigitalChannel::CTables<QuorvelTessarionDigitalChannel>,
                                       QuorvelTessarionDigitalChannel>;

// The objects' IUnknown.
inline IUnknown* Unknown(CRowScope& scope) {
    return static_cast<IPersonalityHost*>(&scope);
}
inline IUnknown* Unknown(CRowChannel& channel) {
    return static_cast<ISupportErrorInfo*>(&channel);
}

} // namespace qv::testing
