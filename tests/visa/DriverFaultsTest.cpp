// The driver object against instruments that misbehave, over TCP and over a pseudo-terminal:
// its operations say why they fail, never take another query's reply for their own, and
// honour the reply limit of DriverSetup.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "VisaTestSupport.h"
#include "com/QuorvelTessarionObject.h"
#include "support/MisbehavingServer.h"
#include "support/ResultCodes.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using qv::visatest::ErrorDescription;
using Clock = std::chrono::steady_clock;
using Link = MisbehavingServer::Link;

// How late a failing call may end after its time-out; the late self-test test allows kQuick plus
// this margin, 1050 ms in all.
constexpr auto kMargin = 750ms;
// Milliseconds used for the reset time-out, the self-test time-out and the session time-out set in
// Start.
constexpr int kQuick = 300;
// Every Start appends this pair to the replies of the well-behaved phase.
const std::pair<std::string, std::string> kIdn{"*IDN?", "QUORVEL,QT2024,SN1,1.0\n"};

// The driver class with short time-outs for the operations that wait for the instrument.
class QuickDriver : public CQuorvelTessarionObject {
public:
    // The base runs first so that the two short time-outs overwrite the values it set; the base's
    // result is still what is returned.
    HRESULT OnFinalConstruct() override {
        const HRESULT hr = QuorvelTessarion::OnFinalConstruct();
        m_settings.nResetTimeout = kQuick;
        m_settings.nSelfTestTimeout = kQuick;
        return hr;
    }
};

// Each test runs once over TCP and once over a pseudo-terminal.
class DriverFaults : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override {
        // ATL's CreateInstance returns the object with no reference; the AddRef here is balanced
        // by the Release in TearDown.
        ASSERT_EQ(CComObject<QuickDriver>::CreateInstance(&driver), S_OK);
        driver->AddRef();
    }
    void TearDown() override {
        // Close only when initialized, since Start may stop at a failed assertion before
        // Initialize succeeds.
        if (driver->IsInitialized())
            (void)driver->Close();
        driver->Release();
        if (m_server) {
            // The server gets 200 ms to finish its script; Failures().front() runs only when the
            // expectation fails, so it is never taken on an empty list.
            m_server->WaitDone(200ms);
            EXPECT_TRUE(m_server->Failures().empty()) << m_server->Failures().front();
        }
    }
    // Starts the server: a well-behaved instrument (with `replies`) until the test sends
    // "MARK", then the script under test. Initializes the driver on it.
    void Start(std::vector<std::pair<std::string, std::string>> replies,
               std::vector<ScriptStep> script, const char* options = "") {
        replies.push_back(kIdn);
        // The answering phase goes in front, so the server first handles `replies` plus the
        // identity pair until "MARK" arrives, and only then the steps under test.
        script.insert(script.begin(), Answer(std::move(replies), "MARK"));
        m_server = std::make_unique<MisbehavingServer>(GetParam(), std::move(script));
        ASSERT_TRUE(m_server->Ok());
        ASSERT_EQ(driver->Initialize(CComBSTR(m_server->Resource().c_str()), VARIANT_FALSE,
                                     VARIANT_FALSE, CComBSTR(options)),
                  S_OK)
            << ErrorDescription();
        // Set after Initialize, so every read in the scripted phase gives up after kQuick.
        ASSERT_EQ(driver->SetTimeout(kQuick), S_OK);
    }
    // Ends the answering phase; tests with an empty script still call it so the server's script
    // can complete.
    void Mark() { ASSERT_EQ(driver->WriteString("MARK", -2), S_OK) << ErrorDescription(); }

    CComObject<QuickDriver>* driver = nullptr;
    std::unique_ptr<MisbehavingServer> m_server;
};

TEST_P(DriverFaults, SelfTestAndResetThatGetNoNumberSayWhy) {
    Start({}, {ExpectLine("*TST?"), Send("busy\n"), ExpectLine("*RST;*OPC?"), Send("ready?\n"),
               ExpectLine(":SYST:ERR?"), Send("0,\"No error\"\n")});
    Mark();
    LONG result = 5;
    BSTR message = nullptr;
    // "busy" carries no number, so SelfTest fails with kUnexpectedResponse rather than returning a
    // result.
    EXPECT_EQ(driver->SelfTest(&result, &message), kUnexpectedResponse);
    EXPECT_NE(ErrorDescription().find("no number where one is expected: 'busy'"),
              std::string::npos);
    EXPECT_EQ(driver->Reset(), kUnexpectedResponse);
    EXPECT_NE(ErrorDescription().find("'ready?'"), std::string::npos);
    LONG code = 7;
    // A normal reply after the two failures shows the exchange is still in step.
    ASSERT_EQ(driver->ErrorQuery(&code, &message), S_OK) << ErrorDescription();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CComBSTR(message).ToUtf8(), "No error");
    SysFreeString(message);
}

TEST_P(DriverFaults, LateSelfTestReplyIsNotTheErrorQuerysReply) {
    // The "0" arrives 450 ms after "*TST?", after the 300 ms time-out, so the later ErrorQuery
    // must read -350 and not that stale "0".
    Start({}, {ExpectLine("*TST?"), Sleep(std::chrono::milliseconds(kQuick + 150)), Send("0\n"),
               ExpectLine(":SYST:ERR?"), Send("-350,\"Queue overflow\"\n")});
    Mark();
    LONG result = 5;
    BSTR message = nullptr;
    const auto start = Clock::now();
    EXPECT_TRUE(FAILED(driver->SelfTest(&result, &message)));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kQuick) + kMargin);
    EXPECT_FALSE(ErrorDescription().empty());
    LONG code = 7;
    ASSERT_EQ(driver->ErrorQuery(&code, &message), S_OK) << ErrorDescription();
    EXPECT_EQ(code, -350);
    EXPECT_EQ(CComBSTR(message).ToUtf8(), "Queue overflow");
    SysFreeString(message);
}

TEST_P(DriverFaults, QueryFormattedTextReturnsUpToTheMaximum) {
    Start({{"TEXT?", "ABCDEFG\n"}}, {});
    for (const auto& [maximum, expected] :
         std::vector<std::pair<int, const char*>>{{5, "ABCDE"}, {7, "ABCDEFG"}, {10, "ABCDEFG"}}) {
        CStringA reply;
        EXPECT_TRUE(SUCCEEDED(driver->QueryFormattedText("TEXT?", &reply, maximum, -2)))
            << ErrorDescription();
        EXPECT_STREQ(reply.GetString(), expected) << maximum;
    }
    Mark();
}

TEST_P(DriverFaults, ReplySizeMaxOfDriverSetupLimitsEveryReply) {
    // With a limit of 1024, the 1024-byte reply passes and the 1025-byte and 4000-byte replies
    // fail.
    Start({{"LONG?", std::string(4000, 'x') + "\n"},
           {"SHORT?", "ok\n"},
           {"EXACT?", std::string(1024, 'e') + "\n"},
           {"OVER?", std::string(1025, 'o') + "\n"}},
          {}, "DriverSetup=ReplySizeMax=1024");
    CStringA reply("untouched");
    // The limit itself is allowed; one byte more is not.
    ASSERT_EQ(driver->PrintfQueryString("EXACT?", &reply, 0), S_OK) << ErrorDescription();
    EXPECT_EQ(reply.GetLength(), 1024);
    reply = "untouched";
    EXPECT_EQ(driver->PrintfQueryString("OVER?", &reply, 0), kUnexpectedResponse);
    // A reply over the limit leaves the caller's string as it was.
    EXPECT_STREQ(reply.GetString(), "untouched");
    EXPECT_EQ(driver->PrintfQueryString("LONG?", &reply, 0), kUnexpectedResponse);
    EXPECT_NE(ErrorDescription().find("longer than the 1024 bytes allowed"), std::string::npos);
    EXPECT_STREQ(reply.GetString(), "untouched");
    ASSERT_EQ(driver->PrintfQueryString("SHORT?", &reply, 0), S_OK) << ErrorDescription();
    EXPECT_STREQ(reply.GetString(), "ok");
    Mark();
}

INSTANTIATE_TEST_SUITE_P(Links, DriverFaults, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) {
                             return info.param == Link::Tcp ? std::string("Tcp")
                                                            : std::string("Pty");
                         });

// No server is started; the serial line named does not exist, so Initialize must fail.
TEST(DriverOpenFailure, ResourceThatCannotBeOpenedSaysSoInOneSentenceEach) {
    CComObject<CQuorvelTessarionObject>* driver = nullptr;
    ASSERT_EQ(CComObject<CQuorvelTessarionObject>::CreateInstance(&driver), S_OK);
    driver->AddRef();
    EXPECT_TRUE(FAILED(driver->Initialize(CComBSTR("ASRL/dev/qv-no-such-line::INSTR"),
                                          VARIANT_FALSE, VARIANT_FALSE, CComBSTR(""))));
    const std::string text = ErrorDescription();
    EXPECT_NE(text.find("Failed to open VISA resource."), std::string::npos) << text;
    // No ".." anywhere, so joined sentences do not end in a doubled period.
    EXPECT_EQ(text.find(".."), std::string::npos) << text;
    driver->Release();
}

} // namespace
} // namespace qv
