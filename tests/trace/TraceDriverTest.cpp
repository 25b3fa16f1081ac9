// The trace through the driver: DriverSetup keys at Initialize, the file's end at Close, a
// failed Initialize, two driver objects tracing at once, plug-ins per session, and a traced
// session against the simulator over a socket, each call recorded as its entry point will.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../scope/ScriptedScope.h"
#include "ScopeSim.h"
#include "TestPlugin.h"
#include "TraceTestSupport.h"
#include "support/ResultCodes.h"

namespace qv::test {
namespace {

using qv::testing::ErrorText;
using qv::testing::Initialize;
using qv::testing::ScopeHolder;

// The driver's Close as its entry point runs it: recorded, and the file closes at its end.
HRESULT TracedClose(CDriver& driver) {
    // Runs Close inside TracedCall with no parameters, so Close is itself written as a Method
    // record. The close it requests is carried out when that traced call ends, so Close is the
    // file's last record.
    return TracedCall(driver.GetTraceFile(), "IIviDriver", "Close", [&] { return driver.Close(); });
}

// Every trace key inside DriverSetup must reach the trace object. TraceName "driver" has no
// extension, so the file becomes driver.xml.
TEST(TraceThroughInitialize, DriverSetupKeysConfigureTheTrace) {
    // Generated and relative trace files land in the scratch folder, and its ivi subfolder serves
    // as the IVI root, as the expected paths below show.
    ScratchFolder folder;
    ScopeHolder<CQuorvelTessarionObject> scope;
    const std::string options =
        "Simulate=true, DriverSetup=Trace=true, TraceName=" + (folder.path / "driver").string() +
        ", TraceArray=true, TraceArraySizeMax=3, TraceSizeMax=123456, "
        "TraceSaveInterval=7, TraceTransform=mine";
    // Simulated, with no identity query and no reset, so no instrument answers at the resource
    // address.
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, options.c_str()), S_OK)
        << ErrorText();
    CTraceFile* trace = scope->GetTraceFile();
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->IsRecording());
    EXPECT_EQ(trace->GetFilePath(), (folder.path / "driver.xml").string());
    EXPECT_TRUE(trace->GetTraceArray());
    EXPECT_EQ(trace->GetTraceArraySizeMax(), 3);
    EXPECT_EQ(trace->GetTraceSizeMax(), 123456);
    EXPECT_EQ(trace->GetTraceSaveInterval(), 7);
    // The bare transform name was resolved against the IVI root when the file was opened.
    EXPECT_EQ(std::string(trace->GetTransform().GetString()),
              (folder.path / "ivi/Components/Brenmoor Systems/mine.xslt").string());
    EXPECT_STREQ(trace->GetIdentifier().GetString(), "QuorvelTessarion");

    // After the traced Close the file must be shut, and its last record must be Close.
    EXPECT_EQ(TracedClose(*scope), S_OK);
    EXPECT_FALSE(trace->IsFileOpen());
    const pugi::xml_document doc = Parse(folder.path / "driver.xml");
    EXPECT_STREQ(doc.child("TraceRecords").last_child().attribute("Name").value(), "Close");
}

// With Trace=false, Initialize must neither open nor create a trace file.
TEST(TraceThroughInitialize, TracingOffOpensNoFile) {
    ScratchFolder folder;
    ScopeHolder<CQuorvelTessarionObject> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false,
                         "Simulate=true, DriverSetup=Trace=false"),
              S_OK);
    EXPECT_FALSE(scope->GetTraceFile()->IsFileOpen());
    // Any .xml file in the scratch folder would mean a trace file was created.
    for (const auto& entry : fs::directory_iterator(folder.path))
        EXPECT_NE(entry.path().extension(), ".xml") << entry.path();
    // TraceEnabled turns it on later with a generated name.
    ASSERT_EQ(scope->SetTraceEnabled(VARIANT_TRUE), S_OK);
    EXPECT_TRUE(scope->GetTraceFile()->IsRecording());
    EXPECT_EQ(fs::path(scope->GetTraceFile()->GetFilePath()).parent_path(), folder.path);
}

// A failed Initialize ends the trace it started: the next Initialize can start one.
TEST(TraceThroughInitialize, AFailedInitializeEndsItsTrace) {
    ScratchFolder folder;
    ScopeHolder<CQuorvelTessarionObject> scope;
    const std::string trace = ", TraceName=" + (folder.path / "failed").string();
    // An unknown model with the identity check on fails after the trace has started.
    const std::string bad = "Simulate=true, DriverSetup=Trace=true, Model=NOSUCH" + trace;
    // The identity query (third argument true) rejects the unknown model, so Initialize fails
    // after the trace file is already open.
    EXPECT_TRUE(FAILED(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", true, false, bad.c_str())));
    EXPECT_EQ(scope->GetTraceFile()->GetState(), CTraceFile::kNotRecording);
    EXPECT_FALSE(scope->GetTraceFile()->IsFileOpen());
    // The file written before the failure must still read back as a well-formed document.
    Parse(folder.path / "failed.xml");

    // Same driver and same TraceName: this start would be refused if the failed Initialize had
    // left its trace open.
    const std::string good = "Simulate=true, DriverSetup=Trace=true" + trace;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", true, false, good.c_str()), S_OK)
        << ErrorText();
    EXPECT_TRUE(scope->GetTraceFile()->IsRecording());
    EXPECT_EQ(TracedClose(*scope), S_OK);
}

// Two driver objects started in the same second with generated names must get different files.
TEST(TraceThroughInitialize, TwoDriversTraceAtOnceIntoTheirOwnFiles) {
    ScratchFolder folder;
    ScopeHolder<CQuorvelTessarionObject> one, two;
    for (QuorvelTessarion* scope : {&*one, &*two})
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false,
                             "Simulate=true, DriverSetup=Trace=true"),
                  S_OK);
    const fs::path a = one->GetTraceFile()->GetFilePath(), b = two->GetTraceFile()->GetFilePath();
    EXPECT_NE(a, b);
    for (QuorvelTessarion* scope : {&*one, &*two}) {
        CComBSTR model;
        // Each driver records exactly two calls: get_InstrumentModel and its Close. Initialize
        // here is not traced, and Reset is off.
        EXPECT_EQ(TracedCall(
                      scope->GetTraceFile(), "IIviDriverIdentity", "get_InstrumentModel",
                      [&](CTraceParameterList& p) {
                          p.push_back(CTraceParameter::OutString("pVal", &model));
                      },
                      [&] { return scope->get_InstrumentModel(&model); }),
                  S_OK);
        EXPECT_EQ(TracedClose(*scope), S_OK);
    }
    for (const fs::path& file : {a, b}) {
        const pugi::xml_document doc = Parse(file);
        // Counts the element children of TraceRecords; 2 means nothing from the other driver
        // leaked into this file.
        EXPECT_EQ(std::distance(doc.child("TraceRecords").children().begin(),
                                doc.child("TraceRecords").children().end()),
                  2);
    }
}

// The driver is never closed through a traced call; its file must still end properly.
TEST(TraceThroughInitialize, ADriverDestroyedWithoutCloseLeavesACompleteFile) {
    ScratchFolder folder;
    const fs::path file = folder.path / "abandoned.xml";
    {
        ScopeHolder<CQuorvelTessarionObject> scope;
        const std::string options =
            "Simulate=true, DriverSetup=Trace=true, TraceName=" + file.string();
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, options.c_str()),
                  S_OK);
        // Gives the file one record, so the check below shows the record survived the abandoned
        // end.
        EXPECT_EQ(TracedCall(scope->GetTraceFile(), "IIviDriverUtility", "Reset",
                             [&] { return scope->Reset(); }),
                  S_OK);
        // The holder closes the driver without a traced Close call, then releases it.
    }
    // Read after the holder's scope has ended, so the trace has been closed and the driver
    // released.
    const pugi::xml_document doc = Parse(file);
    EXPECT_STREQ(doc.child("TraceRecords").child("Method").attribute("Name").value(), "Reset");
}

// One set of plug-ins per Initialize, released at Close: each record reaches each plug-in once.
TEST(TraceThroughInitialize, PluginsLiveFromInitializeToClose) {
    // The same driver runs three sessions: each Initialize must create one new plug-in and each
    // Close must release it.
    ScratchFolder folder;
    // Only the recording plug-in is in the category, so alive counts exactly the plug-ins the
    // trace holds.
    PluginRegistration registration(/*recordingOnly=*/true);
    ScopeHolder<CQuorvelTessarionObject> scope;
    const std::string options =
        "Simulate=true, DriverSetup=Trace=true, TraceName=" + (folder.path / "p").string();
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, options.c_str()),
                  S_OK);
        // One plug-in exists during the session, not one per earlier session.
        EXPECT_EQ(Plugins().alive, 1);
        EXPECT_EQ(TracedCall(scope->GetTraceFile(), "IIviDriverUtility", "Reset",
                             [&] { return scope->Reset(); }),
                  S_OK);
        EXPECT_EQ(TracedClose(*scope), S_OK);
        // Zero once Close ends shows the trace released its plug-in.
        EXPECT_EQ(Plugins().alive, 0);
        const std::vector<Delivery> got = Plugins().Take();
        // Exactly Reset and Close reach the plug-in. Initialize, which started the file, is not
        // delivered, and no record is delivered twice.
        ASSERT_EQ(got.size(), 2u);
        // The delivered text is the record's XML, starting with its Method element.
        EXPECT_TRUE(got[0].text.starts_with("<Method Name=\"Reset\""));
        EXPECT_TRUE(got[1].text.starts_with("<Method Name=\"Close\""));
    }
}

// Plug-in discovery never fails Initialize, tracing on or off.
TEST(TraceThroughInitialize, InitializeSucceedsWithoutTheCategoriesManager) {
    // Without the component categories manager, plug-in discovery must fail quietly, with tracing
    // both off and on.
    ScratchFolder folder;
    ComClassInfo manager{};
    // Keeps the manager's registration so it can be restored. The ASSERT runs before anything is
    // changed, so a failure here leaves the registry intact.
    ASSERT_TRUE(FindComClass(CLSID_StdComponentCategoriesMgr, &manager));
    UnregisterComClass(CLSID_StdComponentCategoriesMgr);
    for (const char* options : {"Simulate=true", "Simulate=true, DriverSetup=Trace=true"}) {
        SCOPED_TRACE(options);
        ScopeHolder<CQuorvelTessarionObject> scope;
        EXPECT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, options), S_OK)
            << ErrorText();
        // No manager means no plug-ins were found.
        EXPECT_EQ(scope->GetTraceFile()->GetPluginCount(), 0u);
    }
    // Restores the manager. The EXPECT checks above do not return early, so this line runs even
    // when they fail.
    RegisterComClass(manager);
}

// A session against the simulator, every call recorded the way its entry point will record
// it; the file is read back with an XML parser and every record checked.
TEST(TraceOverSocket, ARealSessionReadsBackRecordByRecord) {
    ScratchFolder folder;
    // The simulator listens on a local port, and the resource string points the driver at it as a
    // raw socket.
    sim::CScopeSim sim;
    sim.Start();
    const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
    const fs::path file = folder.path / "session.xml";
    // No Simulate key, so the driver talks to the simulator for real. TraceArray is on, so array
    // parameters are written too.
    const std::string options =
        "DriverSetup=Trace=true, TraceArray=true, TraceName=" + file.string();
    ScopeHolder<CQuorvelTessarionObject> scope;
    // The trace object exists before Initialize, so the traced Initialize can be handed it;
    // recording itself starts inside Initialize.
    CTraceFile* trace = scope->GetTraceFile();

    CComBSTR name(resource), optionText(options);
    // Initialize is wrapped the way its entry point wraps it, with all four parameters, and with
    // the identity query and reset both on.
    HRESULT hr = TracedCall(
        trace, "IIviDriver", "Initialize",
        [&](CTraceParameterList& p) {
            p.push_back(CTraceParameter::InString("ResourceName", name));
            p.push_back(CTraceParameter::InBool("IdQuery", VARIANT_TRUE));
            p.push_back(CTraceParameter::InBool("Reset", VARIANT_TRUE));
            p.push_back(CTraceParameter::InString("OptionString", optionText));
        },
        [&] { return scope->Initialize(name, VARIANT_TRUE, VARIANT_TRUE, optionText); });
    ASSERT_EQ(hr, S_OK) << ErrorText();

    CComBSTR model;
    EXPECT_EQ(TracedCall(
                  trace, "IIviDriverIdentity", "get_InstrumentModel",
                  [&](CTraceParameterList& p) {
                      p.push_back(CTraceParameter::OutString("pVal", &model));
                  },
                  [&] { return scope->get_InstrumentModel(&model); }),
              S_OK);
    LONG code = -1;
    CComBSTR message;
    EXPECT_EQ(TracedCall(
                  trace, "IIviDriverUtility", "ErrorQuery",
                  [&](CTraceParameterList& p) {
                      p.push_back(CTraceParameter::OutLong("ErrorCode", &code));
                      p.push_back(CTraceParameter::OutString("ErrorMessage", &message));
                  },
                  [&] { return scope->ErrorQuery(&code, &message); }),
              S_OK);
    LONG testResult = -1;
    CComBSTR testMessage;
    EXPECT_EQ(TracedCall(
                  trace, "IIviDriverUtility", "SelfTest",
                  [&](CTraceParameterList& p) {
                      p.push_back(CTraceParameter::OutLong("TestResult", &testResult));
                      p.push_back(CTraceParameter::OutString("TestMessage", &testMessage));
                  },
                  [&] { return scope->SelfTest(&testResult, &testMessage); }),
              S_OK);
    // The driver refuses interchange checking with kValueNotSupported; the record must still be
    // written with that failure.
    EXPECT_EQ(TracedCall(
                  trace, "IIviDriverOperation", "put_InterchangeCheck",
                  [&](CTraceParameterList& p) {
                      p.push_back(CTraceParameter::InBool("val", VARIANT_TRUE));
                  },
                  [&] { return scope->put_InterchangeCheck(VARIANT_TRUE); }),
              kValueNotSupported);
    // The error description is taken right after the refusal and is compared below with the
    // record's Message attribute.
    const std::string refusal = ErrorText();
    EXPECT_FALSE(refusal.empty());
    EXPECT_EQ(TracedClose(*scope), S_OK);
    // Stopped only after Close, so every recorded call ran against a live simulator.
    sim.Stop();

    const pugi::xml_document doc = Parse(file);
    const pugi::xml_node root = doc.child("TraceRecords");
    std::vector<std::string> names;
    for (pugi::xml_node m : root.children()) {
        SCOPED_TRACE(m.attribute("Name").value());
        EXPECT_STREQ(m.name(), "Method");
        names.push_back(m.attribute("Name").value());
        for (const char* attribute : {"Interface", "StartTime", "Thread", "Timestamp"})
            EXPECT_FALSE(std::string(m.attribute(attribute).value()).empty()) << attribute;
        // StartTime must have four colon-separated fields.
        EXPECT_TRUE(HasShape(m.attribute("StartTime").value(), "*:*:*:*"));
        const pugi::xml_node result = m.child("HRESULT");
        ASSERT_TRUE(result);
        // Ten characters: "0x" and eight hex digits, as in "0x80047013".
        EXPECT_EQ(std::string(result.attribute("Value").value()).size(), 10u);
        // as_double(-1) yields -1 when the attribute is missing, which fails the check that
        // follows.
        const double seconds = m.child("Execution").attribute("ExecutionTime").as_double(-1);
        EXPECT_GE(seconds, 0.0);
        EXPECT_LT(seconds, 60.0);
        for (pugi::xml_node p : m.children("Parameter")) {
            EXPECT_TRUE(p.attribute("Name"));
            EXPECT_TRUE(p.attribute("Direction"));
            // A scalar parameter carries Value; an array parameter carries NumDims instead.
            EXPECT_TRUE(p.attribute("Value") || p.attribute("NumDims"));
        }
    }
    // Initialize started the file, so its own call is not recorded, but the reset it made
    // through its own entry point is; Close is the last record.
    EXPECT_EQ(names, (std::vector<std::string>{"Reset", "get_InstrumentModel", "ErrorQuery",
                                               "SelfTest", "put_InterchangeCheck", "Close"}));
    const pugi::xml_node modelRecord =
        root.find_child_by_attribute("Method", "Name", "get_InstrumentModel");
    // The out string recorded for the model is what the simulator reported by default.
    EXPECT_STREQ(modelRecord.child("Parameter").attribute("Value").value(),
                 std::string(sim::kDefaultModel).c_str());
    const pugi::xml_node refused =
        root.find_child_by_attribute("Method", "Name", "put_InterchangeCheck");
    // The failed call's record keeps its HRESULT and the same message the caller saw.
    EXPECT_STREQ(refused.child("HRESULT").attribute("Value").value(), "0x80047013");
    EXPECT_EQ(refused.child("HRESULT").attribute("Message").value(), refusal);
}

} // namespace
} // namespace qv::test
