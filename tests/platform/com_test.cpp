/*
 * Exercises the in-process COM layer through a test class, Counter, which exposes two interfaces
 * via QueryInterfaceList on top of CComObjectRootEx. Two globals record constructions,
 * destructions and FinalRelease calls, so a test can check that reference counting frees the
 * object exactly once. Further tests cover the CLSID class table and ProgID lookup, GUID text
 * conversion, error information and apartment mode, each of which is kept per thread. The globals
 * are shared by all tests, so a test that checks g_finalReleases resets it first and releases
 * every object it created before its final checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/com.h"
#include "platform/oleauto.h"

namespace {

// A minimal interface whose IID is attached with QV_DECLARE_IID, so that templates and tests can
// refer to it as ICounter::iid.
struct ICounter : IUnknown {
    QV_DECLARE_IID("0B5C3E55-7A2D-4C1E-9F43-6D1A2B3C4D5E");
    virtual int Next() = 0;
};
struct INamed : IUnknown {
    QV_DECLARE_IID("1C6D4F66-8B3E-4D2F-A054-7E2B3C4D5E6F");
    virtual const char* Name() = 0;
};

// The number of live Counter objects: the constructor raises it and the destructor lowers it, so
// zero after a scope means every reference was released.
int g_counters = 0;
int g_finalReleases = 0;

// Deriving from both interfaces gives one object two vtables, which is why the identity test below
// checks that IUnknown comes back as one pointer.
class Counter : public CComObjectRootEx, public ICounter, public INamed {
public:
    Counter() { ++g_counters; }
    ~Counter() { --g_counters; }
    // Routes every interface request to QueryInterfaceList. The tests expect it to answer
    // ICounter, INamed and IUnknown, and for any other IID to return E_NOINTERFACE with the
    // out-pointer set to null.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return QueryInterfaceList<ICounter, INamed>(this, riid, ppv);
    }
    // Returning E_FAIL when failConstruct is set lets a test make creation fail after the
    // constructor has already run.
    HRESULT FinalConstruct() { return failConstruct ? E_FAIL : S_OK; }
    void FinalRelease() { ++g_finalReleases; }
    int Next() override { return ++n; }
    const char* Name() override { return "counter"; }

    // An inline static, so a single flag is shared by all instances; the test that sets it puts it
    // back to false at its end, so later creations succeed.
    static inline bool failConstruct = false;
    int n = 0;
};

TEST(ComObjectTest, ReferenceCountsAndIdentity) {
    g_finalReleases = 0;
    {
        CComPtr<ICounter> counter;
        // CreateComObject hands back one reference, which counter owns; leaving the block releases
        // it, and that is what brings g_counters to 0 and g_finalReleases to 1.
        ASSERT_EQ(CreateComObject<Counter>(ICounter::iid, reinterpret_cast<void**>(&counter)),
                  S_OK);
        EXPECT_EQ(g_counters, 1);
        CComQIPtr<INamed> named(counter.p);
        ASSERT_TRUE(named);
        EXPECT_STREQ(named->Name(), "counter");

        // Every query for IUnknown yields the same pointer, whichever interface it starts from.
        CComPtr<IUnknown> u1, u2;
        counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1));
        named->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2));
        EXPECT_EQ(u1.p, u2.p);

        // none starts non-null, so the check below proves that a failed QueryInterface writes
        // nullptr into its out-parameter instead of leaving it untouched.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(counter->QueryInterface(IID_IErrorInfo, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(g_counters, 0);
    EXPECT_EQ(g_finalReleases, 1);
}

TEST(ComObjectTest, FailedFinalConstructDestroysTheObject) {
    Counter::failConstruct = true;
    // obj starts non-null, so the test can see that CreateInstance clears it on failure.
    CComObject<Counter>* obj = reinterpret_cast<CComObject<Counter>*>(1);
    EXPECT_EQ(CComObject<Counter>::CreateInstance(&obj), E_FAIL);
    EXPECT_EQ(obj, nullptr);
    // Zero here shows that the constructed object was destroyed when FinalConstruct reported
    // E_FAIL.
    EXPECT_EQ(g_counters, 0);
    Counter::failConstruct = false;
}

TEST(ComObjectTest, CriticalSectionIsReentrant) {
    CComPtr<ICounter> counter;
    ASSERT_EQ(CreateComObject<Counter>(ICounter::iid, reinterpret_cast<void**>(&counter)), S_OK);
    // The object behind the ICounter pointer was created as a Counter, so the downcast reaches
    // CriticalSection.
    auto* obj = static_cast<Counter*>(counter.p);
    CObjectLock outer(obj);
    CObjectLock inner(obj); // the same thread enters again without deadlock
    // While this thread holds the lock twice, another thread must fail try_lock, so re-entry is
    // allowed only for the owning thread.
    std::thread other([&] { EXPECT_FALSE(obj->CriticalSection().try_lock()); });
    other.join();
}

constexpr CLSID kCounterClsid = MakeGuid("{2D7E5A77-9C4F-4E30-B165-8F3C4D5E6F70}");

// The creation function registered for kCounterClsid: any outer unknown is refused; otherwise a
// Counter is created and queried for riid.
HRESULT CreateCounter(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return CreateComObject<Counter>(riid, ppv);
}

TEST(ClassTableTest, CreatesRegisteredClassesOnly) {
    CComPtr<ICounter> c;
    // Before registration the class table does not know the CLSID.
    EXPECT_EQ(c.CoCreateInstance(kCounterClsid), REGDB_E_CLASSNOTREG);
    RegisterComClass({kCounterClsid, "Test.Counter.1", "Test.Counter", &CreateCounter});
    EXPECT_EQ(c.CoCreateInstance(kCounterClsid), S_OK);
    EXPECT_EQ(c->Next(), 1);

    // ProgIDFromCLSID allocates the returned string, so the caller frees it with CoTaskMemFree.
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kCounterClsid, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Test.Counter.1");
    CoTaskMemFree(progId);

    CLSID found{};
    // Lookup works with the version-independent ProgID; an unregistered ProgID gives
    // CO_E_CLASSSTRING.
    EXPECT_EQ(CLSIDFromProgID(u"Test.Counter", &found), S_OK);
    EXPECT_EQ(found, kCounterClsid);
    EXPECT_EQ(CLSIDFromProgID(u"Nope", &found), CO_E_CLASSSTRING);

    // Registered without a class object: known, but not creatable.
    RegisterComClass({kCounterClsid, "Test.Counter.1", "Test.Counter", nullptr});
    EXPECT_EQ(c.CoCreateInstance(kCounterClsid), CLASS_E_CLASSNOTAVAILABLE);
    // Removes the entry so that no registration made by this test remains in the table.
    UnregisterComClass(kCounterClsid);
}

TEST(GuidTest, TextRoundTrip) {
    EXPECT_EQ(GuidToString(kCounterClsid), "{2D7E5A77-9C4F-4E30-B165-8F3C4D5E6F70}");
    // 39 = the 38 characters of the braced GUID text plus the terminating NUL; StringFromGUID2
    // counts the NUL in its return value.
    OLECHAR buf[39];
    EXPECT_EQ(StringFromGUID2(kCounterClsid, buf, 39), 39);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(buf, &back), S_OK);
    EXPECT_EQ(back, kCounterClsid);
    // The last group is one hex digit short, so the parse must fail.
    EXPECT_EQ(CLSIDFromString(u"{2D7E5A77-9C4F-4E30-B165-8F3C4D5E6F7}", &back), CO_E_CLASSSTRING);
    GUID g{};
    // The length of 36 is right, but a '+' stands where a hyphen belongs, so ParseGuid must reject
    // the text.
    EXPECT_FALSE(ParseGuid("2D7E5A77+9C4F-4E30-B165-8F3C4D5E6F70", 36, &g));
}

TEST(ErrorInfoTest, GetErrorInfoHandsOverAndClears) {
    CComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(u"broken"));
    create->SetHelpContext(3);
    CComQIPtr<IErrorInfo> info(create.p);
    ASSERT_TRUE(info);
    // This hands the object to the thread; the GetErrorInfo below takes it over, which is why a
    // second GetErrorInfo returns S_FALSE.
    SetErrorInfo(0, info);

    CComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    BSTR d = nullptr;
    got->GetDescription(&d);
    // The BSTR's length comes from SysStringLen rather than a NUL search.
    EXPECT_EQ(std::u16string(d, SysStringLen(d)), u"broken");
    SysFreeString(d);
    DWORD ctx = 0;
    got->GetHelpContext(&ctx);
    EXPECT_EQ(ctx, 3u);

    CComPtr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
    EXPECT_EQ(again.p, nullptr);
}

TEST(ErrorInfoTest, IsPerThread) {
    CComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    CComQIPtr<IErrorInfo> info(create.p);
    SetErrorInfo(0, info);
    // The new thread has no error information of its own, even though the main thread has set
    // some.
    std::thread other([] {
        CComPtr<IErrorInfo> none;
        EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    });
    other.join();
    // Clears this thread's error information so that it does not leak into later tests that run on
    // the same thread.
    SetErrorInfo(0, nullptr);
}

TEST(ApartmentTest, ModeIsKeptPerThread) {
    // A fresh thread keeps this mode juggling away from the main thread. Both successful calls,
    // S_OK and S_FALSE, need their own CoUninitialize; only after two can the thread pick the
    // other mode.
    std::thread t([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    });
    t.join();
}

} // namespace

namespace {
TEST(ComPtrTest, MoveAndCopyKeepCountsRight) {
    g_finalReleases = 0;
    {
        CComPtr<ICounter> a;
        ASSERT_EQ(CreateComObject<Counter>(ICounter::iid, reinterpret_cast<void**>(&a)), S_OK);
        CComPtr<ICounter> b;
        b = std::move(a); // the out-parameter operator& must not get in the way
        EXPECT_FALSE(a);
        // Copying adds a reference to the same object, so only one Counter exists.
        CComPtr<ICounter> c = b;
        // Self-move must leave c holding its pointer, which the comparison with b then checks.
        c = std::move(c);
        EXPECT_EQ(c.p, b.p);
        EXPECT_EQ(g_counters, 1);
    }
    EXPECT_EQ(g_counters, 0);
    EXPECT_EQ(g_finalReleases, 1);
}
} // namespace
