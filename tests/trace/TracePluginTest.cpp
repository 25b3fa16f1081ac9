// Trace plug-ins: found through the plug-in category when a trace starts, called once per
// outermost record with the four arguments, released when the trace closes.
#include <gtest/gtest.h>

#include "TestPlugin.h"
#include "TraceTestSupport.h"

namespace qv::test {
namespace {

class TracePlugins : public ::testing::Test {
protected:
    ScratchFolder folder;
    PluginRegistration registration;
};

TEST_F(TracePlugins, OnlyClassesThatOfferIDispatchAreKept) {
    CTraceFile trace;
    StartRecording(trace, folder.path / "p.xml");
    // The uncreatable class, the unregistered one and the one without IDispatch are skipped.
    EXPECT_EQ(trace.GetPluginCount(), 2u);
    EXPECT_EQ(Plugins().alive, 1);
}

TEST_F(TracePlugins, EachOutermostRecordIsDeliveredOnceWithTheFourArguments) {
    CTraceFile trace;
    StartRecording(trace, folder.path / "p.xml");
    EXPECT_EQ(TracedCall(&trace, "ITest", "First", [] { return S_OK; }), S_OK);
    EXPECT_EQ(TracedCall(&trace, "ITest", "Outer",
                         [&] {
                             (void)TracedCall(&trace, "ITest", "InnerOne", [] { return S_OK; });
                             return TracedCall(&trace, "ITest", "InnerTwo", [] { return S_OK; });
                         }),
              S_OK);
    (void)trace.Close();

    const std::vector<Delivery> got = Plugins().Take();
    ASSERT_EQ(got.size(), 2u);
    for (const Delivery& d : got) {
        EXPECT_EQ(d.types[0], VT_UI4);
        EXPECT_EQ(d.types[1], VT_BSTR);
        EXPECT_EQ(d.types[2], VT_I4);
        EXPECT_EQ(d.types[3], VT_BSTR);
        EXPECT_EQ(d.processId, trace.GetProcessId());
        EXPECT_EQ(d.identifier, "QuorvelTessarion");
        EXPECT_EQ(d.recordCount, 1);
        // From the "<" of the record's start tag, without what completed the root start tag.
        EXPECT_TRUE(d.text.starts_with("<Method Name=\"")) << d.text;
        EXPECT_TRUE(d.text.ends_with("\t</Method>\r\n")) << d.text;
    }
    // The text is the file's text of that record.
    const std::string file = ReadFile(folder.path / "p.xml");
    EXPECT_NE(file.find("\t" + got[0].text + "\t" + got[1].text + "</TraceRecords>"),
              std::string::npos);
    // One delivery holds the outer record and its two nested ones.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(got[1].text.c_str()));
    std::vector<std::string> names;
    for (pugi::xml_node m : doc.child("Method").children("Method"))
        names.push_back(m.attribute("Name").value());
    EXPECT_EQ(names, (std::vector<std::string>{"InnerOne", "InnerTwo"}));
}

TEST_F(TracePlugins, TheCallersErrorInformationSurvivesThePlugins) {
    Plugins().clobberErrorInfo = true;
    CTraceFile trace;
    StartRecording(trace, folder.path / "p.xml");
    EXPECT_EQ(TracedCall(&trace, "ITest", "Failing", [] { return Fail(E_FAIL, "the call's own"); }),
              E_FAIL);
    EXPECT_EQ(PeekErrorText(), "the call's own");
    EXPECT_EQ(TracedCall(&trace, "ITest", "Passing",
                         [] {
                             (void)SetErrorInfo(0, nullptr);
                             return S_OK;
                         }),
              S_OK);
    EXPECT_EQ(PeekErrorText(), "");
    EXPECT_EQ(Plugins().Take().size(), 2u);
}

TEST_F(TracePlugins, NothingIsDeliveredWhileNotRecording) {
    CTraceFile trace;
    StartRecording(trace, folder.path / "p.xml");
    ASSERT_EQ(trace.SetTraceEnabled(false), S_OK);
    EXPECT_EQ(TracedCall(&trace, "ITest", "Paused", [] { return S_OK; }), S_OK);
    EXPECT_TRUE(Plugins().Take().empty());
}

// Plug-ins are created when tracing is off too (TraceEnabled may start it later); one set per
// session, released when the trace closes.
TEST_F(TracePlugins, OneSetPerSessionReleasedAtClose) {
    CTraceFile trace;
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        ASSERT_EQ(trace.StartTrace("QuorvelTessarion"), S_OK);
        EXPECT_EQ(trace.GetPluginCount(), 2u);
        EXPECT_EQ(Plugins().alive, 1);
        trace.SetTraceName(CStringA((folder.path / "later.xml").c_str()));
        ASSERT_EQ(trace.SetTraceEnabled(true), S_OK);
        EXPECT_EQ(TracedCall(&trace, "ITest", "Call", [] { return S_OK; }), S_OK);
        EXPECT_EQ(Plugins().Take().size(), 1u);
        EXPECT_EQ(TracedCall(&trace, "IIviDriver", "Close",
                             [&] {
                                 trace.RequestClose();
                                 return S_OK;
                             }),
                  S_OK);
        EXPECT_EQ(Plugins().Take().size(), 1u) << "the Close record is delivered";
        EXPECT_EQ(trace.GetPluginCount(), 0u);
        EXPECT_EQ(Plugins().alive, 0);
        trace.SetEnabledFlag(false);
    }
}

TEST_F(TracePlugins, TheTraceObjectReleasesThemToo) {
    {
        CTraceFile trace;
        ASSERT_EQ(trace.StartTrace("QuorvelTessarion"), S_OK);
        EXPECT_EQ(Plugins().alive, 1);
    }
    EXPECT_EQ(Plugins().alive, 0);
}

// Without the categories manager there are no plug-ins, and the trace still starts.
TEST_F(TracePlugins, NoCategoriesManagerMeansNoPlugins) {
    ComClassInfo manager{};
    ASSERT_TRUE(FindComClass(CLSID_StdComponentCategoriesMgr, &manager));
    UnregisterComClass(CLSID_StdComponentCategoriesMgr);
    CTraceFile trace;
    StartRecording(trace, folder.path / "p.xml");
    EXPECT_EQ(trace.GetPluginCount(), 0u);
    RegisterComClass(manager);
}

TEST(TracePluginCategory, NoPluginRegisteredMeansNoDelivery) {
    ScratchFolder folder;
    Plugins().Take();
    CTraceFile trace;
    StartRecording(trace, folder.path / "none.xml");
    EXPECT_EQ(trace.GetPluginCount(), 0u);
    EXPECT_EQ(TracedCall(&trace, "ITest", "Call", [] { return S_OK; }), S_OK);
    EXPECT_TRUE(Plugins().Take().empty());
}

} // namespace
} // namespace qv::test
