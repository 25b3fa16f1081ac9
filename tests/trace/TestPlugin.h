// Trace plug-ins for the tests: a class registered in the plug-in category that records what
// "OnTraceEvent" receives, and classes that misbehave in the ways the trace must survive.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/comcat.h"
#include "platform/oleauto.h"
#include "trace/TraceFile.h"

namespace qv::test {

// One OnTraceEvent call as the recording plug-in received it. The four argument types are kept in
// the order the method declares them, so a test can check which variant kinds the trace passed.
// The other fields are the values read from those arguments.
struct Delivery {
    VARTYPE types[4]; // in declaration order
    ULONG processId;
    std::string identifier;
    LONG recordCount;
    std::string text;
};

// What every recording plug-in of the process received, and how many are alive.
struct PluginLog {
    // Guards deliveries only. Invoke appends under it and Take swaps the whole list out under it,
    // so a reader never sees a half-added entry.
    std::mutex mutex;
    std::vector<Delivery> deliveries;
    // Counts recording plug-in objects that exist now: each constructor adds one and each
    // destructor takes one away. A value of zero after Close shows the trace released every
    // plug-in it created.
    std::atomic<int> alive{0};
    // Only ever grows, so it counts every recording plug-in constructed in the process, including
    // ones already destroyed.
    std::atomic<int> created{0};
    // Each call also replaces the thread's error information, as a careless plug-in may.
    bool clobberErrorInfo = false;

    // Returns what has been recorded so far and leaves the list empty, so a test sees only the
    // deliveries since its last Take. PluginRegistration calls it to drop leftovers from earlier
    // tests.
    std::vector<Delivery> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(deliveries, {});
    }
};

// A function-local static, so every plug-in object and every test in the process share one log,
// created on first use.
inline PluginLog& Plugins() {
    static PluginLog log;
    return log;
}

// A plain IDispatch object with a reference count; the subclasses say what its members do.
class CDispatchBase : public IDispatch {
public:
    // Hands out the object only as IUnknown or IDispatch, which are the same pointer, and adds a
    // reference for the caller. Any other interface leaves *ppv null.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    // Deletes the object when the count reaches zero. It returns the new count, so the last
    // release returns 0.
    ULONG Release() override {
        const ULONG n = --m_ref;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    // Protected and virtual, so objects end only through Release, and its delete this also runs
    // the subclass destructor.
    virtual ~CDispatchBase() = default;
    // Starts at zero; CreateObject's own AddRef makes it one before the first QueryInterface.
    std::atomic<ULONG> m_ref{0};
};

// The factory registered for each class. It refuses aggregation, then brackets QueryInterface with
// its own AddRef and Release. On success the caller holds the only reference: 0, then AddRef 1,
// then QueryInterface 2, then Release 1. On failure, Release takes 1 to 0 and deletes the object,
// so a refused interface leaves no object behind.
template <class T>
HRESULT CreateObject(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    T* object = new T;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

// The well-behaved plug-in. It resolves exactly the name OnTraceEvent and records every valid call
// into the shared PluginLog.
class CRecordingPlugin final : public CDispatchBase {
public:
    static constexpr CLSID clsid = MakeGuid("6F1B3C52-7E0A-4B8D-9C1E-2A5D8F4B6C01");
    // The dispatch id GetIDsOfNames hands out and Invoke insists on; any other id is refused.
    static constexpr DISPID kOnTraceEvent = 7;

    // Both counters rise together, so tests can compare how many plug-ins the trace created with
    // how many it still holds.
    CRecordingPlugin() {
        ++Plugins().alive;
        ++Plugins().created;
    }
    ~CRecordingPlugin() override { --Plugins().alive; }

    // Only a lookup of one name that is exactly "OnTraceEvent" (case-sensitive) succeeds;
    // everything else is DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (count != 1 || std::u16string_view(names[0]) != u"OnTraceEvent")
            return DISP_E_UNKNOWNNAME;
        ids[0] = kOnTraceEvent;
        return S_OK;
    }
    // Accepts only a method call with id 7 and exactly four arguments; anything else returns
    // DISP_E_MEMBERNOTFOUND and records nothing. The argument types are not checked here: they are
    // stored so the tests can check them.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        if (id != kOnTraceEvent || flags != DISPATCH_METHOD || !params || params->cArgs != 4)
            return DISP_E_MEMBERNOTFOUND;
        // DISPPARAMS holds arguments in reverse. rgvarg[3] is the first declared argument (the
        // process id) and rgvarg[0] the last (the record text), so indexes 3 down to 0 give
        // declaration order.
        const VARIANT* args = params->rgvarg; // last argument first
        Delivery d{{args[3].vt, args[2].vt, args[1].vt, args[0].vt},
                   args[3].ulVal,
                   BstrToUtf8(args[2].bstrVal),
                   args[1].lVal,
                   BstrToUtf8(args[0].bstrVal)};
        {
            // The lock covers only the append. Converting the strings happens before it, so the
            // time spent holding the lock stays short.
            std::lock_guard lock(Plugins().mutex);
            Plugins().deliveries.push_back(std::move(d));
        }
        // With the flag set, the plug-in overwrites the thread's error information after
        // recording, so a test can check that the driver's own error survives a plug-in call.
        if (Plugins().clobberErrorInfo)
            (void)SetErrorDescription(E_FAIL, IID_IUnknown, "plug-in", "the plug-in's own error");
        return S_OK;
    }
};

// Has IDispatch but no "OnTraceEvent".
class CDeafPlugin final : public CDispatchBase {
public:
    static constexpr CLSID clsid = MakeGuid("6F1B3C52-7E0A-4B8D-9C1E-2A5D8F4B6C02");
};

// An object without IDispatch.
class CNoDispatchObject final : public IUnknown {
public:
    static constexpr CLSID clsid = MakeGuid("6F1B3C52-7E0A-4B8D-9C1E-2A5D8F4B6C03");
    // Answers only IUnknown, so the trace's request for IDispatch gets E_NOINTERFACE and a null
    // pointer.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG n = --m_ref;
        if (n == 0)
            delete this;
        return n;
    }

private:
    // Private, so the object can only end through the delete this in Release.
    ~CNoDispatchObject() = default;
    std::atomic<ULONG> m_ref{0};
};

// Registered as a class whose factory always returns E_FAIL, so creating it fails even though the
// class is known.
inline constexpr CLSID kUncreatableClsid = MakeGuid("6F1B3C52-7E0A-4B8D-9C1E-2A5D8F4B6C04");
// Added to the plug-in category but never registered as a class, so an attempt to create it finds
// no class at all.
inline constexpr CLSID kUnregisteredClsid = MakeGuid("6F1B3C52-7E0A-4B8D-9C1E-2A5D8F4B6C05");

// Registers the plug-in classes in the plug-in category for the life of the object, in the
// order: uncreatable, unregistered, no IDispatch, deaf, recording.
class PluginRegistration {
public:
    // Registers four classes as creatable and leaves kUnregisteredClsid uncreatable. Only the ids
    // in m_classes join the category. With recordingOnly, all four stay creatable but only the
    // recording plug-in is listed, so the trace finds exactly one plug-in.
    explicit PluginRegistration(bool recordingOnly = false) {
        RegisterComClass(
            {CRecordingPlugin::clsid, nullptr, nullptr, &CreateObject<CRecordingPlugin>});
        RegisterComClass({CDeafPlugin::clsid, nullptr, nullptr, &CreateObject<CDeafPlugin>});
        RegisterComClass(
            {CNoDispatchObject::clsid, nullptr, nullptr, &CreateObject<CNoDispatchObject>});
        RegisterComClass({kUncreatableClsid, nullptr, nullptr,
                          +[](IUnknown*, REFIID, void**) -> HRESULT { return E_FAIL; }});
        if (recordingOnly) {
            m_classes = {CRecordingPlugin::clsid};
        } else {
            m_classes = {kUncreatableClsid, kUnregisteredClsid, CNoDispatchObject::clsid,
                         CDeafPlugin::clsid, CRecordingPlugin::clsid};
        }
        // Category registration results are ignored. A failure would show up as a plug-in that
        // never receives anything.
        for (const CLSID& c : m_classes)
            (void)RegisterClassImplCategories(c, 1, &CATID_QvTessarionTracePlugins);
        // Drops deliveries left by earlier tests and turns clobbering off, so each registration
        // starts from an empty log and a well-behaved plug-in. The alive counter is not reset.
        Plugins().Take();
        Plugins().clobberErrorInfo = false;
    }
    // Removes the category entries first, then the classes. kUnregisteredClsid is skipped in the
    // second loop because it was never registered as a class.
    ~PluginRegistration() {
        for (const CLSID& c : m_classes)
            (void)UnRegisterClassImplCategories(c, 1, &CATID_QvTessarionTracePlugins);
        for (const CLSID& c : {CRecordingPlugin::clsid, CDeafPlugin::clsid,
                               CNoDispatchObject::clsid, kUncreatableClsid})
            UnregisterComClass(c);
    }
    // Not copyable: a copy's destructor would remove the same registrations a second time.
    PluginRegistration(const PluginRegistration&) = delete;
    PluginRegistration& operator=(const PluginRegistration&) = delete;

private:
    // Exactly the ids this object added to the category, so the destructor removes those and no
    // others.
    std::vector<CLSID> m_classes;
};

} // namespace qv::test
