// The inherent operations end to end: the driver class over its VISA-COM session and a real
// loopback socket to the bundled simulator, with the simulator's message log checked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "ScriptedScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr HRESULT kVisaTimeout = MakeHResult(0x80040015u); // the transport's time-out

// The driver class with operation time-outs short enough for a test that waits them out.
class QuickScope : public CQuorvelTessarionObject {
public:
    HRESULT OnFinalConstruct() override {
        const HRESULT hr = QuorvelTessarion::OnFinalConstruct();
        m_settings.nResetTimeout = 300;
        m_settings.nSelfTestTimeout = 300;
        return hr;
    }
};

class InherentOverSocket : public ::testing::Test {
protected:
    void SetUp() override {
        sim.Start();
        resource = "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
    }
    void TearDown() override { sim.Stop(); }

    HRESULT Open(bool idQuery, bool reset, const char* options = "") {
        const HRESULT hr = Initialize(*scope, resource.c_str(), idQuery, reset, options);
        return hr;
    }
    // The messages the simulator received since the last call.
    Log Messages() {
        Log log = sim.Log();
        sim.ClearLog();
        return log;
    }

    sim::CScopeSim sim;
    std::string resource;
    ScopeHolder<QuickScope> scope;
};

TEST_F(InherentOverSocket, InitializeIdentifiesAndResets) {
    ASSERT_EQ(Open(true, true), S_OK) << ErrorText();
    // The second identity query is the capability detection's.
    EXPECT_EQ(Messages(), (Log{"*IDN?", "*IDN?", "*RST;*OPC?"}));

    struct {
        HRESULT (CDriver::*get)(BSTR*);
        std::string value;
    } rows[] = {
        {&CDriver::get_InstrumentManufacturer, std::string(sim::kManufacturer)},
        {&CDriver::get_InstrumentModel, std::string(sim::kDefaultModel)},
        {&CDriver::get_InstrumentFirmwareRevision, std::string(sim::kDefaultFirmware)},
        {&CDriver::get_IoResourceDescriptor, resource},
    };
    for (const auto& row : rows) {
        CComBSTR value;
        ASSERT_EQ(((*scope).*row.get)(&value), S_OK);
        EXPECT_EQ(value.ToUtf8(), row.value);
    }
    EXPECT_STREQ(scope->GetSerialNumber().GetString(), std::string(sim::kDefaultSerial).c_str());

    ASSERT_EQ(scope->Close(), S_OK);
    EXPECT_TRUE(Messages().empty());
    // A second session on the same object.
    ASSERT_EQ(Open(false, false), S_OK) << ErrorText();
    EXPECT_EQ(Messages(), (Log{"*IDN?", "*IDN?"}));
}

TEST_F(InherentOverSocket, IdQueryRefusesAnUnknownModel) {
    sim.Stop();
    sim::CScopeSim other({.model = "XYZ-1"});
    other.Start();
    resource = "TCPIP0::127.0.0.1::" + std::to_string(other.Port()) + "::SOCKET";
    EXPECT_TRUE(FAILED(Open(true, false)));
    EXPECT_NE(ErrorText().find("Unrecognized model: XYZ-1."), std::string::npos) << ErrorText();
    EXPECT_FALSE(scope->IsInitialized());
    // Without the check any SCPI instrument will do.
    ASSERT_EQ(Open(false, false), S_OK) << ErrorText();
    CComBSTR model;
    ASSERT_EQ(scope->get_InstrumentModel(&model), S_OK);
    EXPECT_EQ(model.ToUtf8(), "XYZ-1");
}

TEST_F(InherentOverSocket, ResetSelfTestAndErrorQuery) {
    ASSERT_EQ(Open(true, false), S_OK) << ErrorText();
    Messages();

    EXPECT_EQ(scope->Reset(), S_OK) << ErrorText();
    EXPECT_EQ(Interface<IIviDriverUtility>(*scope)->ResetWithDefaults(), S_OK) << ErrorText();
    EXPECT_EQ(Messages(), (Log{"*RST;*OPC?", "*RST;*OPC?"}));

    LONG result = -1;
    CComBSTR message;
    ASSERT_EQ(scope->SelfTest(&result, &message), S_OK) << ErrorText();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message.ToUtf8(), "Selftest passed");
    ASSERT_TRUE(sim.Preset("*TST?", "4"));
    message.Empty();
    ASSERT_EQ(scope->SelfTest(&result, &message), S_OK) << ErrorText();
    EXPECT_EQ(result, 4);
    EXPECT_EQ(message.ToUtf8(), "Selftest failed");
    EXPECT_EQ(Messages(), (Log{"*TST?", "*TST?"}));

    sim.PushError(-222, "Data out of range");
    LONG code = 0;
    message.Empty();
    ASSERT_EQ(scope->ErrorQuery(&code, &message), S_OK) << ErrorText();
    EXPECT_EQ(code, -222);
    EXPECT_EQ(message.ToUtf8(), "Data out of range");
    message.Empty();
    ASSERT_EQ(scope->ErrorQuery(&code, &message), S_OK) << ErrorText();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Messages(), (Log{":SYST:ERR?", ":SYST:ERR?"}));
}

TEST_F(InherentOverSocket, StatusPollAfterEachOperation) {
    ASSERT_EQ(Open(false, false, "QueryInstrStatus=true"), S_OK) << ErrorText();
    Messages();
    ASSERT_EQ(scope->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK) << ErrorText();
    EXPECT_EQ(Messages(), (Log{"*CLS", "*ESR?"}));

    // A query the instrument does not know sets an error bit: the poll after it reports it.
    EXPECT_EQ(scope->WriteString("BOGUS:HEADER?", -2), kInstrumentError);
    EXPECT_EQ(ErrorText(), "QuorvelTessarion: Instrument error detected.  Use ErrorQuery() to "
                           "determine error(s).");
    EXPECT_EQ(Messages(), (Log{"BOGUS:HEADER?", "*ESR?"}));

    // The error query reads the queue without polling, and the poll is on again afterwards.
    LONG code = 0;
    CComBSTR message;
    ASSERT_EQ(scope->ErrorQuery(&code, &message), S_OK) << ErrorText();
    EXPECT_EQ(code, -113);
    EXPECT_FALSE(message.ToUtf8().empty());
    EXPECT_EQ(Messages(), Log{":SYST:ERR?"});
    EXPECT_EQ(scope->Reset(), S_OK) << ErrorText();
    EXPECT_EQ(Messages(), (Log{"*RST;*OPC?", "*ESR?"}));

    // ResetWithDefaults puts the flags back as Initialize left them: the poll stays on and
    // "*CLS" is sent again.
    ASSERT_EQ(Interface<IIviDriverUtility>(*scope)->ResetWithDefaults(), S_OK) << ErrorText();
    EXPECT_EQ(Messages(), (Log{"*RST;*OPC?", "*ESR?", "*CLS", "*ESR?"}));
}

TEST_F(InherentOverSocket, FailuresOfTheInstrument) {
    ASSERT_EQ(Open(false, false), S_OK) << ErrorText();
    ASSERT_EQ(scope->SetTimeout(300), S_OK);

    // An answer that is no number: an unexpected response that quotes it.
    ASSERT_TRUE(sim.Preset("*TST?", "\"busy\""));
    LONG result = 7;
    BSTR message = reinterpret_cast<BSTR>(0x60);
    EXPECT_EQ(scope->SelfTest(&result, &message), kUnexpectedResponse);
    EXPECT_NE(ErrorText().find("no number where one is expected: '\"busy\"'"), std::string::npos)
        << ErrorText();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message, nullptr);
    // The rest of that reply is discarded before the next exchange.
    EXPECT_EQ(scope->Reset(), S_OK) << ErrorText();

    // No answer at all: the operation's own time-out runs out, and the transport's failure
    // comes back with the transport's description.
    sim.SetFaults({.noReply = true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(scope->Reset(), kVisaTimeout);
    EXPECT_NE(ErrorText().find("Timeout expired"), std::string::npos) << ErrorText();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 3s);

    message = reinterpret_cast<BSTR>(0x60);
    EXPECT_EQ(scope->SelfTest(&result, &message), kVisaTimeout);
    EXPECT_EQ(message, nullptr);

    LONG code = 5;
    message = reinterpret_cast<BSTR>(0x60);
    EXPECT_EQ(scope->ErrorQuery(&code, &message), kUnexpectedResponse);
    EXPECT_EQ(ErrorText(), "QuorvelTessarion: Unexpected response from the instrument.");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message, nullptr);

    sim.SetFaults({});
    // The session recovers once the instrument answers again.
    (void)scope->ClearDevice();
    EXPECT_EQ(scope->Reset(), S_OK) << ErrorText();
}

} // namespace
} // namespace qv::testing
