// What the C API's tests share: the recorded errors and texts as strings, and sessions opened
// in simulation or against the simulator.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ScopeSim.h"
#include "ivic/IviCSession.h"
#include "platform/ivisession.h"
#include "qvtessarion-c/QvTessarion.h"
#include "scope/ScopeTestSupport.h"

namespace qv::ivic::testing {

inline constexpr const char* kSimulate = "Simulate=true, DriverSetup=Model=QTK02004";

// The simulator's resource over a socket.
inline std::string Resource(const sim::CScopeSim& sim) {
    return "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
}

inline std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The error recorded on a session (0: the calling thread's), read through the export.
inline std::pair<ViStatus, std::string> SessionError(ViSession vi) {
    ViStatus code = -1;
    ViChar text[1024] = "";
    const ViStatus status = QvTessarion_GetError(vi, &code, sizeof text, text);
    if (status != VI_SUCCESS)
        return {status, "GetError failed"};
    return {code, text};
}
inline std::pair<ViStatus, std::string> ThreadError() {
    return SessionError(0);
}

inline std::string ErrorMessage(ViStatus status) {
    ViChar text[256] = "untouched";
    if (QvTessarion_error_message(0, status, text) != VI_SUCCESS)
        return "error_message failed";
    return text;
}

// The messages the simulator received before a fence sent through the session's direct I/O,
// and clears the log (qv::testing::SentBeforeFence): a check that a function sent nothing sees
// a command still on its way when the function returned.
inline std::vector<std::string> SentBeforeFence(sim::CScopeSim& sim, ViSession vi) {
    return qv::testing::SentBeforeFence(sim, [vi]() -> HRESULT {
        ViChar reply[256];
        ViInt32 actual = 0;
        // Direct I/O sends the text as it is: the terminator is the caller's.
        const std::string query = std::string(qv::testing::kFenceQuery) + "\n";
        if (QvTessarion_SystemWrite(vi, query.c_str()) != VI_SUCCESS ||
            QvTessarion_SystemRead(vi, sizeof reply, reply, &actual) != VI_SUCCESS)
            return E_FAIL;
        return S_OK;
    });
}

// A driver object of a test's own: counted references, QueryInterface for IIviDriver (also as
// IUnknown) and the interfaces listed, which a test scripts by overriding their methods, and an
// IIviDriver that is initialized and does nothing else. `asked` lists every interface asked for.
template <class... I>
class CTestDriver : public IIviDriver, public I... {
public:
    virtual ~CTestDriver() = default; // Release deletes the test's own class
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv)
            asked.push_back(riid);
        return QueryInterfaceList<IIviDriver, I...>(this, riid, ppv);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT get_DriverOperation(IIviDriverOperation**) override { return E_NOTIMPL; }
    HRESULT get_Identity(IIviDriverIdentity**) override { return E_NOTIMPL; }
    HRESULT get_Utility(IIviDriverUtility**) override { return E_NOTIMPL; }
    HRESULT Initialize(BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR) override { return E_NOTIMPL; }
    HRESULT get_Initialized(VARIANT_BOOL* val) override {
        *val = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Close() override { return S_OK; }

    std::vector<IID> asked;

private:
    ULONG m_refs = 0;
};

// A C session of its own around a test's driver object D.
template <class D>
class DriverSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver = new D;
        driver->AddRef();
        ASSERT_EQ(CreateIviSession(driver, &vi), VI_SUCCESS);
    }
    void TearDown() override {
        if (vi) {
            EXPECT_EQ(DestroyIviSession(vi), VI_SUCCESS);
        }
        driver->Release();
    }
    D* driver = nullptr;
    ViSession vi = 0;
};

// A session that closes itself.
class Session {
public:
    explicit Session(const std::string& resource, const std::string& options = kSimulate,
                     ViBoolean idQuery = VI_TRUE, ViBoolean reset = VI_FALSE) {
        m_status = QvTessarion_InitWithOptions(const_cast<ViChar*>(resource.c_str()), idQuery,
                                               reset, options.c_str(), &m_vi);
    }
    ~Session() {
        if (m_vi)
            (void)QvTessarion_close(m_vi);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ViSession vi() const { return m_vi; }
    ViStatus status() const { return m_status; }
    // Closes now; the handle is forgotten whatever close says.
    ViStatus Close() { return QvTessarion_close(std::exchange(m_vi, 0)); }

private:
    ViSession m_vi = 0;
    ViStatus m_status = -1;
};

} // namespace qv::ivic::testing
