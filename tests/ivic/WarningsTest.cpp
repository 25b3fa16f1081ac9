// Warnings of the driver through the C API, on a scripted driver whose calls answer what each
// test says: a configuration of several channels stops at the first warning or failure,
// through the function exports and the attribute setters alike; the revision query keeps the
// first of two warnings.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "IviCTestSupport.h"
#include "ivic/IviCSession.h"
#include "platform/atlcomcli.h"
#include "qvtessarion/Interfaces.h"

namespace qv::ivic {
namespace warnings_test {

using testing::Hex;
using testing::SessionError;

constexpr HRESULT kIdQueryWarning = 0x00047065;  // 0x3FFA0065
constexpr HRESULT kRevisionWarning = 0x00047069; // 0x3FFA0069
constexpr HRESULT kInvalidValue = static_cast<HRESULT>(0x80047010u);
constexpr ViStatus kIdQueryStatus = 0x3FFA0065;
constexpr ViStatus kRevisionStatus = 0x3FFA0069;
constexpr ViStatus kInvalidStatus = static_cast<ViStatus>(0xBFFA0010u);

// Every method of every interface answers E_NOTIMPL (made from the interface rows); a scripted
// object overrides what it serves.
#define QV_INTERFACE(Name, Base, Group, guid, methods) struct Stub##Name : Name {
#define QV_METHOD(Group, Method, ...)                                                              \
    HRESULT Method(QV_PARAMS_TYPES(__VA_ARGS__)) override {                                        \
        return E_NOTIMPL;                                                                          \
    }
#define QV_END_INTERFACE(Name)                                                                     \
    }                                                                                              \
    ;
#include "qvtessarion/Interfaces.def"
#undef QV_INTERFACE
#undef QV_METHOD
#undef QV_END_INTERFACE

// What the channels were asked, in order, and what each answers, by channel name.
struct Script {
    std::map<std::string, HRESULT> results;
    std::vector<std::string> calls;

    HRESULT Call(const std::string& channel, const std::string& what) {
        calls.push_back(channel + " " + what);
        const auto it = results.find(channel);
        return it == results.end() ? S_OK : it->second;
    }
};

// An analog channel: both channel interfaces, every configuration answering its script.
class CScriptedChannel final : public StubIQuorvelTessarionChannel, public StubIIviScopeChannel {
public:
    CScriptedChannel(Script& script, std::string name) : m_script(script), m_name(name) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryInterfaceList<IQuorvelTessarionChannel, IIviScopeChannel>(this, riid, ppv);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    using StubIQuorvelTessarionChannel::Configure;
    HRESULT Configure(double range, double, IviScopeVerticalCouplingEnum, double,
                      VARIANT_BOOL) override {
        return m_script.Call(m_name, "Configure " + std::to_string(int(range)));
    }
    HRESULT put_Range(double range) override {
        return m_script.Call(m_name, "put_Range " + std::to_string(int(range)));
    }
    HRESULT ClearProtection() override { return m_script.Call(m_name, "ClearProtection"); }

private:
    Script& m_script;
    std::string m_name;
    ULONG m_refs = 0;
};

// The driver: its channels Channel1 to Channel4 by name, and an identity whose revisions answer
// their script.
class CScriptedDriver final
    : public testing::CTestDriver<IQuorvelTessarionChannels, StubIIviDriverIdentity> {
public:
    // IQuorvelTessarionChannels
    HRESULT get_Count(LONG* val) override {
        *val = 4;
        return S_OK;
    }
    HRESULT get_Item(BSTR name, IQuorvelTessarionChannel** item) override {
        const std::string text = BstrToUtf8(name);
        if (text.size() != 8 || text.rfind("Channel", 0) != 0 || text[7] < '1' || text[7] > '4')
            return E_INVALIDARG;
        auto* channel = new CScriptedChannel(script, text);
        channel->AddRef();
        *item = channel;
        return S_OK;
    }
    HRESULT get_Name(LONG, BSTR*) override { return E_NOTIMPL; }
    // IIviComponentIdentity; the rest of IIviDriverIdentity from its stub
    HRESULT get_Description(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Vendor(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Revision(BSTR* val) override {
        *val = SysAllocStringUtf8("1.2.3");
        return script.Call("driver", "get_Revision");
    }
    HRESULT get_InstrumentFirmwareRevision(BSTR* val) override {
        *val = SysAllocStringUtf8("4.5");
        return script.Call("instrument", "get_InstrumentFirmwareRevision");
    }

    Script script;
};

using WarningsOfAScriptedDriver = testing::DriverSessionTest<CScriptedDriver>;

// Channel1 to Channel3 configured by an export and by an attribute setter, each channel
// answering as the case says: the first call that does not answer 0, a warning as a failure,
// ends the configuration and is the result; the channels after it are not reached.
TEST_F(WarningsOfAScriptedDriver, SeveralChannelsStopAtTheFirstWarningOrFailure) {
    using Calls = std::vector<std::string>;
    const struct Case {
        std::map<std::string, HRESULT> results;
        ViStatus status;
        Calls reached;
    } cases[] = {
        {{}, VI_SUCCESS, {"Channel1", "Channel2", "Channel3"}},
        {{{"Channel1", kIdQueryWarning}}, kIdQueryStatus, {"Channel1"}},
        {{{"Channel2", kIdQueryWarning}, {"Channel3", kRevisionWarning}},
         kIdQueryStatus,
         {"Channel1", "Channel2"}},
        {{{"Channel3", kRevisionWarning}}, kRevisionStatus, {"Channel1", "Channel2", "Channel3"}},
        {{{"Channel2", kInvalidValue}}, kInvalidStatus, {"Channel1", "Channel2"}},
        {{{"Channel1", kInvalidValue}}, kInvalidStatus, {"Channel1"}},
    };
    const struct {
        const char* what;
        const char* call; // as the channels see it
        ViStatus (*run)(ViSession, ViConstString);
    } ways[] = {
        {"ConfigureChannel", "Configure 2",
         [](ViSession vi, ViConstString selector) {
             return QvTessarion_ConfigureChannel(vi, selector, 2.0, 0.0, 1, 1.0, VI_TRUE);
         }},
        {"ChannelClearProtection", "ClearProtection",
         [](ViSession vi, ViConstString selector) {
             return QvTessarion_ChannelClearProtection(vi, selector);
         }},
        {"SetAttributeViReal64 (vertical range)", "put_Range 2",
         [](ViSession vi, ViConstString selector) {
             return QvTessarion_SetAttributeViReal64(vi, selector, 1250001, 2.0);
         }},
    };
    for (const auto& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.what) + ", case " + std::to_string(&c - cases));
            driver->script.results = c.results;
            driver->script.calls.clear();
            EXPECT_EQ(Hex(way.run(vi, "Channel1-Channel3")), Hex(c.status))
                << SessionError(vi).second;
            Calls expected;
            for (const std::string& channel : c.reached)
                expected.push_back(channel + " " + way.call);
            EXPECT_EQ(driver->script.calls, expected);
        }
    }
}

// Both revisions answer a warning: both are delivered, and the first warning is the result.
TEST_F(WarningsOfAScriptedDriver, TheRevisionQueryKeepsTheFirstWarning) {
    const struct {
        std::map<std::string, HRESULT> results;
        ViStatus status;
    } cases[] = {
        {{{"driver", kIdQueryWarning}, {"instrument", kRevisionWarning}}, kIdQueryStatus},
        {{{"driver", kRevisionWarning}, {"instrument", kIdQueryWarning}}, kRevisionStatus},
        {{{"instrument", kRevisionWarning}}, kRevisionStatus},
        {{{"driver", kIdQueryWarning}}, kIdQueryStatus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.status));
        driver->script.results = c.results;
        ViChar driverRev[256] = "";
        ViChar instrRev[256] = "";
        EXPECT_EQ(Hex(QvTessarion_revision_query(vi, driverRev, instrRev)), Hex(c.status));
        EXPECT_STREQ(driverRev, "1.2.3");
        EXPECT_STREQ(instrRev, "4.5");
    }
}

} // namespace warnings_test
} // namespace qv::ivic
