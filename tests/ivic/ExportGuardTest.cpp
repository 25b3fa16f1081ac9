// Nothing thrown crosses into the C caller: an exception met under any kind of export (a
// session function, an attribute, a function row) becomes a status with its text recorded on the
// session. A driver object of the test's own, in a session of its own, throws from its methods;
// the driver of this library never does, but the exports must not trust what they call.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "IviCTestSupport.h"
#include "ivic/IviCSession.h"

namespace qv::ivic {
namespace export_guard_test {

using testing::SessionError;

constexpr ViStatus kOutOfMemoryStatus = static_cast<ViStatus>(0xBFFA0056u);
constexpr ViStatus kGenericStatus = static_cast<ViStatus>(0x80000000u);
constexpr ViAttr kPersistTime = 1150042;  // ViReal64, IQuorvelTessarionDisplay
constexpr ViAttr kLabelEnabled = 1150040; // ViBoolean, IQuorvelTessarionDisplay

enum class Throw { OutOfMemory, Exception, Other };

// A driver whose utility and display methods throw, and that offers nothing else.
class CThrowingDriver final : public IIviDriver,
                              public IIviDriverUtility,
                              public IQuorvelTessarionDisplay {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        asked.push_back(riid);
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IIviDriver::iid))
            *ppv = static_cast<IIviDriver*>(this);
        else if (IsEqualGUID(riid, IIviDriverUtility::iid))
            *ppv = static_cast<IIviDriverUtility*>(this);
        else if (IsEqualGUID(riid, IQuorvelTessarionDisplay::iid))
            *ppv = static_cast<IQuorvelTessarionDisplay*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    // IIviDriver
    HRESULT get_DriverOperation(IIviDriverOperation**) override { return E_NOTIMPL; }
    HRESULT get_Identity(IIviDriverIdentity**) override { return E_NOTIMPL; }
    HRESULT get_Utility(IIviDriverUtility**) override { return E_NOTIMPL; }
    HRESULT Initialize(BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR) override { return E_NOTIMPL; }
    HRESULT get_Initialized(VARIANT_BOOL* val) override {
        *val = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Close() override { return S_OK; }
    // IIviDriverUtility
    HRESULT Reset() override { return Fail(); }
    HRESULT ResetWithDefaults() override { return Fail(); }
    HRESULT Disable() override { return Fail(); }
    HRESULT SelfTest(LONG*, BSTR*) override { return Fail(); }
    HRESULT ErrorQuery(LONG*, BSTR*) override { return Fail(); }
    HRESULT LockObject() override { return Fail(); }
    HRESULT UnlockObject() override { return Fail(); }
    // IQuorvelTessarionDisplay
    HRESULT Erase() override { return Fail(); }
    HRESULT Configure(double) override { return Fail(); }
    HRESULT get_LabelEnabled(VARIANT_BOOL*) override { return Fail(); }
    HRESULT put_LabelEnabled(VARIANT_BOOL) override { return Fail(); }
    HRESULT get_Persistence(VARIANT_BOOL*) override { return Fail(); }
    HRESULT put_Persistence(VARIANT_BOOL) override { return Fail(); }
    HRESULT get_PersistTime(double*) override { return Fail(); }
    HRESULT put_PersistTime(double) override { return Fail(); }

    Throw what = Throw::OutOfMemory;
    std::vector<IID> asked;

private:
    HRESULT Fail() {
        switch (what) {
        case Throw::OutOfMemory:
            throw std::bad_alloc();
        case Throw::Exception:
            throw std::runtime_error("the driver failed");
        case Throw::Other:
            throw 42;
        }
        return S_OK;
    }

    ULONG m_refs = 0;
};

class ExportGuard : public ::testing::Test {
protected:
    void SetUp() override {
        driver = new CThrowingDriver;
        driver->AddRef();
        ASSERT_EQ(CreateIviSession(driver, &vi), VI_SUCCESS);
    }
    void TearDown() override {
        if (vi) {
            EXPECT_EQ(DestroyIviSession(vi), VI_SUCCESS);
        }
        driver->Release();
    }
    CThrowingDriver* driver = nullptr;
    ViSession vi = 0;
};

struct GuardRow {
    const char* what;
    std::function<ViStatus(ViSession)> call;
};

// One export of each kind, and of each path through its kind.
std::vector<GuardRow> GuardRows() {
    static ViReal64 r64;
    static ViInt16 i16;
    static ViChar text[256];
    return {
        {"reset", [](ViSession vi) { return QvTessarion_reset(vi); }},
        {"self_test", [](ViSession vi) { return QvTessarion_self_test(vi, &i16, text); }},
        {"attribute getter",
         [](ViSession vi) { return QvTessarion_GetAttributeViReal64(vi, "", kPersistTime, &r64); }},
        {"attribute setter",
         [](ViSession vi) { return QvTessarion_SetAttributeViBoolean(vi, "", kLabelEnabled, 1); }},
        {"function row", [](ViSession vi) { return QvTessarion_DisplayConfigure(vi, 1.0); }},
        {"function row without arguments",
         [](ViSession vi) { return QvTessarion_DisplayErase(vi); }},
    };
}

TEST_F(ExportGuard, AnExceptionBecomesAStatusWithItsText) {
    struct Case {
        Throw what;
        ViStatus status;
        const char* text;
    };
    const Case cases[] = {
        {Throw::OutOfMemory, kOutOfMemoryStatus, "Could not allocate necessary memory."},
        {Throw::Exception, kGenericStatus, ""},
        {Throw::Other, kGenericStatus, ""},
    };
    for (const Case& c : cases) {
        driver->what = c.what;
        for (const GuardRow& row : GuardRows()) {
            SCOPED_TRACE(row.what);
            // An earlier error is replaced: it is not the cause of this one.
            (void)IviSession_SetError(vi, 7, "earlier");
            EXPECT_EQ(row.call(vi), c.status);
            EXPECT_EQ(SessionError(vi), std::make_pair(c.status, std::string(c.text)));
        }
    }
}

// Direct I/O holds the driver's call lock; a driver object that does not offer it gets none,
// and nothing of the transfer is reached.
TEST_F(ExportGuard, DirectIoWithoutTheDriversCallLockIsRefused) {
    const std::string text = "Direct I/O needs the driver object's call lock, which this driver "
                             "object does not offer.";
    ViChar reply[16] = "untouched";
    ViInt32 actual = -1;
    EXPECT_EQ(QvTessarion_SystemRead(vi, sizeof reply, reply, &actual), kGenericStatus);
    EXPECT_EQ(SessionError(vi), std::make_pair(kGenericStatus, text));
    EXPECT_EQ(actual, 0);
    EXPECT_STREQ(reply, "untouched");
    EXPECT_EQ(QvTessarion_SystemWrite(vi, "*RST\n"), kGenericStatus);
    EXPECT_EQ(SessionError(vi), std::make_pair(kGenericStatus, text));
    for (const IID& iid : driver->asked) {
        EXPECT_FALSE(IsEqualGUID(iid, IQuorvelTessarionSystem::iid))
            << "the system interface was asked for";
    }
}

} // namespace export_guard_test
} // namespace qv::ivic
