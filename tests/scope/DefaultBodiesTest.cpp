// The bodies shared by one-command properties: against a session that records the driver's
// calls, with the command an entry point would have pushed, and end to end against the
// simulator with the status poll.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../core/RecordingIoSession.h"
#include "ScopeTestSupport.h"
#include "ScriptedScope.h"
#include "qvtessarion/Enums.h"
#include "scope/DefaultBodies.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

// The driver class over the recording session; simulated, so that Initialize builds the tree
// without I/O.
class RecordingScope : public CQuorvelTessarionObject {
public:
    IIoSession* GetIoSession() override { return &session; }
    RecordingIoSession session;
};

class DefaultBodies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, "Simulate=true"),
                  S_OK)
            << ErrorText();
        session().log.clear();
    }
    RecordingIoSession& session() { return scope->session; }
    CNode& Channel(int number) {
        return *(*scope->GetRepCapCollection("QuorvelTessarionChannel"))[number - 1];
    }

    ScopeHolder<RecordingScope> scope;
};

TEST_F(DefaultBodies, DoubleGetterSendsTheCommandAndReadsANumber) {
    session().number = 0.125;
    PushedCommand pushed(Channel(1), "CHAN1:OFFS?", "%lg");
    double value = -1;
    ASSERT_EQ(DefaultDoubleGetter(Channel(1), &value), S_OK);
    EXPECT_EQ(value, 0.125);
    // The reply format is not consulted: the reply is read as a number.
    EXPECT_EQ(session().log,
              (Log{"WriteStringNoPoll CHAN1:OFFS? true -2", "ReadNumber double true -2"}));
    EXPECT_EQ(DefaultDoubleGetter(Channel(1), nullptr), E_POINTER);
}

TEST_F(DefaultBodies, AFailedGetterLeavesTheValue) {
    PushedCommand pushed(*scope, "TRIG:HOLD?", "%lg");
    for (const char* step : {"WriteStringNoPoll", "ReadNumber double"}) {
        SCOPED_TRACE(step);
        session().log.clear();
        session().failOn = step;
        session().failResult = MakeHResult(0x80040015u);
        double value = 0;
        EXPECT_EQ(DefaultDoubleGetter(*scope, &value), MakeHResult(0x80040015u));
        EXPECT_EQ(value, 0);
        // A failed write is not followed by a read.
        EXPECT_EQ(session().log.size(), std::string(step) == "WriteStringNoPoll" ? 1u : 2u);
    }
}

TEST_F(DefaultBodies, SettersSendThePushedCommand) {
    struct Case {
        CNode* node;
        const char* command;
        std::function<HRESULT(CNode&)> set;
    };
    CComBSTR date(u"2026-01-02");
    const Case cases[] = {
        {&*scope, "ACQ:COUN 8", [](CNode& n) { return DefaultSetter(n, LONG(8)); }},
        {&*scope, "TRIG:EDGE:SLOP NEG",
         [](CNode& n) { return DefaultSetter(n, QuorvelTessarionTriggerSlopeNegative); }},
        {&Channel(2), "CHAN2:DISP 1", [](CNode& n) { return DefaultSetter(n, VARIANT_TRUE); }},
        {&*scope, "SYST:DATE 2026-01-02", [&](CNode& n) { return DefaultSetter(n, date.m_str); }},
        {&Channel(2), "CHAN2:RANG 1", [](CNode& n) { return DefaultSetter(n, 1.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        session().log.clear();
        PushedCommand pushed(*c.node, c.command);
        EXPECT_EQ(c.set(*c.node), S_OK);
        EXPECT_EQ(session().log, Log{std::string("WriteString ") + c.command + " true -2"});
    }
    session().failOn = "WriteString";
    PushedCommand pushed(Channel(3), "CHAN3:OFFS 0.5");
    EXPECT_EQ(DefaultSetter(Channel(3), 0.5), E_FAIL);
}

// An implementation method that calls another entry point of its object finds its own command
// again afterwards: the inner call pushes on top and pops before it returns.
TEST_F(DefaultBodies, NestedCallsKeepTheOuterCommand) {
    session().number = 2e-3;
    PushedCommand outer(*scope, "TRIG:HOLD 1e-06");
    double x1 = 0;
    {
        PushedCommand inner(*scope, "MARK:X1P?", "%lg");
        ASSERT_EQ(DefaultDoubleGetter(*scope, &x1), S_OK);
    }
    EXPECT_EQ(x1, 2e-3);
    EXPECT_EQ(scope->GetCurrentCommand(), "TRIG:HOLD 1e-06");
    ASSERT_EQ(DefaultSetter(*scope, 1e-6), S_OK);
    EXPECT_EQ(session().log,
              (Log{"WriteStringNoPoll MARK:X1P? true -2", "ReadNumber double true -2",
                   "WriteString TRIG:HOLD 1e-06 true -2"}));
    // Each node has its own stack: a channel's command is not the driver's.
    EXPECT_EQ(Channel(1).GetCurrentCommand(), "");
}

// ---- end to end --------------------------------------------------------------------------------

TEST(DefaultBodiesOverASocket, ChannelPropertiesWithTheStatusPoll) {
    const auto sim = StartScopeSim("QTK04004", false);
    ScopeHolder<CQuorvelTessarionObject> scope;
    ASSERT_EQ(
        Initialize(*scope, SocketResource(*sim).c_str(), true, false, "QueryInstrStatus=true"),
        S_OK)
        << ErrorText();
    sim->ClearLog();
    const std::vector<CNode*>& channels = *scope->GetRepCapCollection("QuorvelTessarionChannel");

    {
        PushedCommand pushed(*channels[1], "CHAN2:RANG 1");
        ASSERT_EQ(DefaultSetter(*channels[1], 1.0), S_OK) << ErrorText();
    }
    EXPECT_EQ(sim->Log(), (Log{"CHAN2:RANG 1", "*ESR?"}));
    EXPECT_EQ(sim->Value("CHAN2:RANG"), "1");

    sim->ClearLog();
    ASSERT_TRUE(sim->Preset("CHAN1:OFFS?", "0.25"));
    {
        PushedCommand pushed(*channels[0], "CHAN1:OFFS?", "%lg");
        double offset = 0;
        ASSERT_EQ(DefaultDoubleGetter(*channels[0], &offset), S_OK) << ErrorText();
        EXPECT_EQ(offset, 0.25);
    }
    EXPECT_EQ(sim->Log(), (Log{"CHAN1:OFFS?", "*ESR?"}));

    // A reply that is no number: the read engine's failure, and the value stays as it was.
    ASSERT_TRUE(sim->Preset("CHAN1:OFFS?", "\"none\""));
    {
        PushedCommand pushed(*channels[0], "CHAN1:OFFS?", "%lg");
        double offset = 0;
        EXPECT_TRUE(FAILED(DefaultDoubleGetter(*channels[0], &offset)));
        EXPECT_EQ(offset, 0);
    }
}

// The connection lost during the status poll after a command: the call reports the lost
// connection, not errors in the instrument's queue that nobody could have read.
TEST(DefaultBodiesOverASocket, AFailedStatusPollReportsItsOwnIoError) {
    const auto sim = StartScopeSim("QTK04004", false);
    ScopeHolder<CQuorvelTessarionObject> scope;
    ASSERT_EQ(
        Initialize(*scope, SocketResource(*sim).c_str(), true, false, "QueryInstrStatus=true"),
        S_OK)
        << ErrorText();
    CNode& channel = *(*scope->GetRepCapCollection("QuorvelTessarionChannel"))[0];
    // The command is logged and the connection closes; the poll's "*ESR?" finds it closed.
    sim->SetFaults({.dropOnNextMessage = true});
    PushedCommand pushed(channel, "CHAN1:RANG 1");
    const HRESULT hr = DefaultSetter(channel, 1.0);
    EXPECT_EQ(hr, kIoError);
    const std::string text = ErrorText();
    EXPECT_EQ(text.rfind("QuorvelTessarion: IO error: ", 0), 0u) << text;
    EXPECT_NE(text.find("has been lost"), std::string::npos) << text;
}

} // namespace
} // namespace qv::testing
