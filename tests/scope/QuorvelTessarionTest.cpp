/*
 * Google Test suite for the scope driver object, covering its identity settings, the channels its
 * rep cap factories build, which interfaces give error information, how nodes reach their driver,
 * how nodes behave after close and detach, and how error reports are formatted. The fixture
 * creates a MixedSignalScope, holds one reference to it, and in TearDown detaches it and checks
 * that this reference is the only one left. Tests call AttachToTree to build the channel
 * collections and read them through Collection. Error texts are read back from the thread's COM
 * error object with TakeDescription, which consumes that object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "platform/unicode.h"
#include "qvtessarion/Interfaces.h"
#include "resources/Guids.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/QuorvelTessarionDigitalChannel.h"
#include "trace/TraceFile.h"
#include "vocabulary/ModelTable.h"

using namespace qv;

namespace {

// Reads the current reference count. AddRef raises it and Release returns the lowered count, so an
// object held once gives 2 and then returns 1. The count is left as it was.
template <class T>
ULONG RefCount(T* object) {
    object->AddRef();
    return object->Release();
}

// GetErrorInfo hands over the thread's error object and clears it, so each report can be read only
// once. A second call with no new report returns "(none)".
std::string TakeDescription() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK)
        return "(none)";
    BSTR b = nullptr;
    info->GetDescription(&b);
    // The length comes from SysStringLen, so the conversion does not depend on a terminating NUL.
    std::string text = Utf16ToUtf8(std::u16string_view(b, SysStringLen(b)));
    // The caller owns the BSTR returned by GetDescription, so it is freed here after the copy.
    SysFreeString(b);
    return text;
}

// The driver class with the digital channels a mixed-signal model would report.
class MixedSignalScope : public CQuorvelTessarionObject {
public:
    // Adds two instance names only for the digital channel class. Other class names get nothing,
    // and S_OK is returned in every case. The digital collection built on attach takes its names
    // from here.
    HRESULT GetDynamicRepCapNames(const CStringA& className,
                                  std::vector<CStringA>* names) override {
        if (className == "QuorvelTessarionDigitalChannel")
            for (const char* name : {"UserDigitalChannel0", "UserDigitalChannel1"})
                names->push_back(name);
        return S_OK;
    }
};

class QuorvelTessarionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CComObject::CreateInstance returns an object with a reference count of zero, so the
        // AddRef below gives the fixture the one reference that TearDown expects.
        ASSERT_EQ(CComObject<MixedSignalScope>::CreateInstance(&driver), S_OK);
        driver->AddRef();
    }
    // Tests that already detached make the second DetachFromTree redundant, so its result is
    // ignored. A count of 1 then shows that no channel still holds the driver before the final
    // Release.
    void TearDown() override {
        (void)driver->DetachFromTree();
        EXPECT_EQ(RefCount(driver), 1u);
        driver->Release();
    }
    // Returns a shared empty vector when no collection exists, which happens before attach and
    // after detach, so callers can take size() without a null check.
    const std::vector<CNode*>& Collection(const char* className) {
        static const std::vector<CNode*> none;
        const std::vector<CNode*>* c = driver->GetRepCapCollection(className);
        return c ? *c : none;
    }
    CComObject<MixedSignalScope>* driver = nullptr;
};

TEST_F(QuorvelTessarionTest, IdentitySettingsAndTimeOuts) {
    const CDriverSettings& s = driver->GetSettings();
    EXPECT_EQ(s.strPrefix, "QvTessarion");
    EXPECT_EQ(s.strIdentifier, "QuorvelTessarion");
    EXPECT_EQ(s.strVendor, "Quorvel Technologies");
    EXPECT_EQ(s.strDescription, "IVI driver for the QuorvelTessarion family of oscilloscopes");
    EXPECT_EQ(s.strRevision, "1.2.3.0");
    EXPECT_EQ(s.strGroupCapabilities,
              "IviScopeBase,IviScopeInterpolation,IviScopeTVTrigger,IviScopeGlitchTrigger,"
              "IviScopeWidthTrigger,IviScopeAcLineTrigger,IviScopeWaveformMeas,"
              "IviScopeMinMaxWaveform,IviScopeProbeAutoSense,IviScopeContinuousAcquisition,"
              "IviScopeAverageAcquisition,IviScopeTriggerModifier,IviScopeAutoSetup");
    EXPECT_EQ(s.nSpecMajorVersion, 3);
    EXPECT_EQ(s.nSpecMinorVersion, 0);
    EXPECT_FALSE(s.bInterchangeCheckSupported);
    // OnFinalConstruct's values win over the 2000 ms written before it.
    EXPECT_EQ(s.nSelfTestTimeout, 50000);
    EXPECT_EQ(s.nDisableTimeout, 5000);
    EXPECT_EQ(s.nResetTimeout, 5000);
    ASSERT_NE(driver->GetCoercionRecordQueue(), nullptr);
    EXPECT_EQ(driver->GetCoercionRecordQueue()->GetLimit(), 1000);
    EXPECT_NE(driver->GetErrorReporter(), nullptr);
    EXPECT_NE(driver->GetTraceFile(), nullptr);
    EXPECT_EQ(driver->GetClassName(), "QuorvelTessarion");

    // The supported models are the model table's, and the simulation model is one of them.
    std::vector<std::string> models;
    // Tokenize sets pos to -1 once no token is left, which ends the loop. "A,B" gives A, then B,
    // then pos becomes -1.
    int pos = 0;
    for (CStringA m = s.strSupportedModels.Tokenize(",", pos); pos >= 0;
         m = s.strSupportedModels.Tokenize(",", pos))
        models.emplace_back(m.GetString());
    // The supported-models string must list exactly the model table's models, in the same count
    // and order.
    ASSERT_EQ(models.size(), kModelTable.size());
    for (size_t i = 0; i < models.size(); ++i)
        EXPECT_EQ(models[i], kModelTable[i].model);
    EXPECT_TRUE(GetModelFamilyTable().IsModelName(s.strDefaultSimulationModel));
}

TEST_F(QuorvelTessarionTest, FactoriesBuildNamedChannels) {
    RepCapFactory* const* factories = driver->GetRepCapFactories();
    ASSERT_NE(factories[0], nullptr);
    ASSERT_NE(factories[1], nullptr);
    // The factory array ends with a null entry after the analog and digital channel factories.
    EXPECT_EQ(factories[2], nullptr);
    EXPECT_EQ(factories[0]->className, "QuorvelTessarionChannel");
    EXPECT_EQ(factories[1]->className, "QuorvelTessarionDigitalChannel");
    // The digital factory's first default name is empty. The UserDigitalChannel names come from
    // the GetDynamicRepCapNames override.
    EXPECT_EQ(factories[1]->defaultNames()[0], "");

    // Attaching builds the rep cap collections from the factories.
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    const auto& channels = Collection("QuorvelTessarionChannel");
    ASSERT_EQ(channels.size(), 2u);
    auto* first = dynamic_cast<QuorvelTessarionChannel*>(channels[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetInstanceName(), "Channel1");
    EXPECT_EQ(first->GetIndex(), 0);
    // The full name is the class name followed by the instance name in brackets.
    EXPECT_EQ(first->GetFullName(), "QuorvelTessarionChannel[Channel1]");
    EXPECT_EQ(first->GetClassName(), "QuorvelTessarionChannel");
    EXPECT_EQ(QuorvelTessarionChannel::GetRepCapName(), "Channel");
    EXPECT_EQ(first->GetErrorReporter(), driver->GetErrorReporter());
    // Channels have no factories of their own, so their list starts with the terminating null.
    EXPECT_EQ(first->GetRepCapFactories()[0], nullptr);

    const auto& digital = Collection("QuorvelTessarionDigitalChannel");
    ASSERT_EQ(digital.size(), 2u);
    auto* d1 = dynamic_cast<QuorvelTessarionDigitalChannel*>(digital[1]);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d1->GetIndex(), 1);
    EXPECT_EQ(d1->GetFullName(), "QuorvelTessarionDigitalChannel[UserDigitalChannel1]");
    EXPECT_EQ(QuorvelTessarionDigitalChannel::GetRepCapName(), "DigitalChannel");

    EXPECT_EQ(driver->InitializeChildren(), S_OK);
    EXPECT_EQ(driver->CloseChildren(), S_OK);
    // Four channels, each holding the driver twice.
    EXPECT_EQ(RefCount(driver), 1u + 4 * 2);
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
    // After detaching, the collections are gone and the lookup returns null.
    EXPECT_EQ(driver->GetRepCapCollection("QuorvelTessarionChannel"), nullptr);
}

TEST_F(QuorvelTessarionTest, ChannelsNameTheInterfacesWithErrorInformation) {
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    // Each channel class answers for its own interfaces (S_OK) and refuses the others' interfaces
    // and IUnknown (S_FALSE).
    auto* channel = dynamic_cast<ISupportErrorInfo*>(Collection("QuorvelTessarionChannel")[0]);
    auto* digital =
        dynamic_cast<ISupportErrorInfo*>(Collection("QuorvelTessarionDigitalChannel")[0]);
    ASSERT_TRUE(channel && digital);
    struct Case {
        const IID* iid;
        HRESULT channel;
        HRESULT digital;
    };
    const Case cases[] = {
        {&IID_IQuorvelTessarionChannel, S_OK, S_FALSE},
        {&IID_IIviScopeChannel, S_OK, S_FALSE},
        {&IID_IQuorvelTessarionMeasurement, S_OK, S_FALSE},
        {&IID_IIviScopeMeasurement, S_OK, S_FALSE},
        {&IID_IQuorvelTessarionDigitalChannel, S_FALSE, S_OK},
        {&IID_IUnknown, S_FALSE, S_FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channel->InterfaceSupportsErrorInfo(*c.iid), c.channel);
        EXPECT_EQ(digital->InterfaceSupportsErrorInfo(*c.iid), c.digital);
    }
}

TEST_F(QuorvelTessarionTest, TheDriversInterfacesGiveErrorInformation) {
    const IID* interfaces[] = {
        &IID_IProvideClassInfo,
        &IID_IProvideClassInfo2,
        &IID_IIviDriver,
        &IID_IIviDriverOperation,
        &IID_IIviDriverIdentity,
        &IID_IIviComponentIdentity,
        &IID_IIviDriverUtility,
        &IID_IQuorvelTessarion,
        &IID_IIviScopeAcquisition,
        &IID_IQuorvelTessarionChannels,
        &IID_IIviScopeChannels,
        &IID_IQuorvelTessarionMeasurements,
        &IID_IIviScopeMeasurements,
        &IID_IIviScopeReferenceLevel,
        &IID_IIviScopeTriggerAcLine,
        &IID_IIviScopeTriggerEdge,
        &IID_IIviScopeTriggerGlitch,
        &IID_IIviScopeTriggerRunt,
        &IID_IIviScopeTriggerTv,
        &IID_IIviScopeTriggerWidth,
        &IID_IIviScopeTrigger,
        &IID_IIviScope,
        &IID_IQuorvelTessarionAcquisition,
        &IID_IQuorvelTessarionConfigurableMeasurement,
        &IID_IQuorvelTessarionCursors,
        &IID_IQuorvelTessarionDigitalChannels,
        &IID_IQuorvelTessarionDisplay,
        &IID_IQuorvelTessarionExternal,
        &IID_IQuorvelTessarionMultiWaveformMeasurement,
        &IID_IQuorvelTessarionReferenceLevel,
        &IID_IQuorvelTessarionSetupMemory,
        &IID_IQuorvelTessarionStatus,
        &IID_IQuorvelTessarionSystem,
        &IID_IQuorvelTessarionTrigger,
        &IID_IQuorvelTessarionTriggerAcLine,
        &IID_IQuorvelTessarionTriggerEdge,
        &IID_IQuorvelTessarionTriggerGlitch,
        &IID_IQuorvelTessarionTriggerPattern,
        &IID_IQuorvelTessarionTriggerRunt,
        &IID_IQuorvelTessarionTriggerState,
        &IID_IQuorvelTessarionTriggerTv,
        &IID_IQuorvelTessarionTriggerWidth,
    };
    // Each listed interface must report error-info support. The inner loop checks that no IID
    // appears twice, so every entry tests a distinct interface.
    for (size_t i = 0; i < std::size(interfaces); ++i) {
        EXPECT_EQ(driver->InterfaceSupportsErrorInfo(*interfaces[i]), S_OK) << i;
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(*interfaces[i] == *interfaces[j]) << i << " " << j;
    }
    // Neither the base interfaces nor the channels' own.
    for (const IID* other : {&IID_IUnknown, &IID_IDispatch, &IID_ISupportErrorInfo,
                             &IID_IIviScopeChannel, &IID_IQuorvelTessarionChannel})
        EXPECT_EQ(driver->InterfaceSupportsErrorInfo(*other), S_FALSE);

    CComPtr<ISupportErrorInfo> errorInfo;
    // Going through QueryInterface shows that ISupportErrorInfo is reachable through COM and not
    // only as a C++ call.
    ASSERT_EQ(driver->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errorInfo.p)),
              S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IIviScopeTriggerRunt), S_OK);
}

TEST_F(QuorvelTessarionTest, NodesReachTheirDriverObject) {
    // Before attach the driver does not resolve to itself, and a null node gives null.
    EXPECT_EQ(GetDriverObject(driver), nullptr); // not linked yet
    EXPECT_EQ(GetDriverObject(nullptr), nullptr);
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    EXPECT_EQ(GetDriverObject(driver), driver);
    auto* channel =
        dynamic_cast<QuorvelTessarionChannel*>(Collection("QuorvelTessarionChannel")[1]);
    auto* digital = dynamic_cast<QuorvelTessarionDigitalChannel*>(
        Collection("QuorvelTessarionDigitalChannel")[0]);
    ASSERT_TRUE(channel && digital);
    EXPECT_EQ(GetDriverObject(channel), driver);
    EXPECT_EQ(GetDriverObject(digital), driver);
    // Channels share the driver's VISA session and error reporter.
    EXPECT_EQ(channel->GetVisaComSession(), driver->GetVisaComSession());
    EXPECT_EQ(digital->GetVisaComSession(), driver->GetVisaComSession());
    EXPECT_EQ(digital->GetErrorReporter(), driver->GetErrorReporter());

    // The extra reference lets the test keep using the channel after detaching.
    channel->AddRef();
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
    // A detached channel reaches no driver and reports no session.
    EXPECT_EQ(GetDriverObject(channel), nullptr);
    EXPECT_EQ(channel->GetVisaComSession(), nullptr);
    channel->Release();
}

TEST_F(QuorvelTessarionTest, AChannelHeldAfterCloseAnswersNotInitialized) {
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    CNode* channel = Collection("QuorvelTessarionChannel")[1];
    CNode* digital = Collection("QuorvelTessarionDigitalChannel")[0];
    channel->AddRef(); // a client's references
    digital->AddRef();
    ASSERT_EQ(driver->CloseChildren(), S_OK);
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
    // A count of 1 shows that the client-held channels dropped their links to the driver when it
    // detached.
    EXPECT_EQ(RefCount(driver), 1u); // the detached channels no longer hold the driver

    for (CNode* node : {channel, digital}) {
        EXPECT_FALSE(node->IsInitialized());
        EXPECT_FALSE(node->IsSimulating());
        EXPECT_FALSE(node->IsAvailable());
        EXPECT_EQ(node->GetModel(), "");
        EXPECT_EQ(node->GetDriver(), nullptr);
        EXPECT_EQ(node->GetIoSession(), nullptr);
        // Polling still returns S_OK on a detached node.
        EXPECT_EQ(node->PollInstrumentStatus(), S_OK);
        EXPECT_EQ(node->GetCurrentCallContext(), nullptr);
        // Clears any earlier error object so the next TakeDescription reads only this call's
        // report.
        SetErrorInfo(0, nullptr);
        // The not-connected failure carries both an HRESULT and a descriptive text.
        EXPECT_EQ(node->VerifyConnected(), MakeHResult(0x8004701Du));
        EXPECT_EQ(TakeDescription(),
                  "QuorvelTessarion: A connection to the instrument has not been established.");
        // Any other report still reaches a reporter instead of the empty driver link.
        EXPECT_EQ(node->ReportInvalidDouble("put_Range", "val", 0.1), MakeHResult(0x80047010u));
        EXPECT_EQ(TakeDescription(),
                  "QuorvelTessarion: Invalid value (0.1) for method put_Range, parameter val.");
    }
    // Once detached, the full name is the instance's own and is not kept.
    EXPECT_EQ(channel->GetFullName(), "QuorvelTessarionChannel[Channel2]");
    channel->Release();
    digital->Release();
}

TEST_F(QuorvelTessarionTest, NodeReportsFormatTheirValues) {
    struct Case {
        const char* name;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        HRESULT (*report)(CNode*);
        const char* description;
    };
    const Case cases[] = {
        {"bool true", [](CNode* n) { return n->ReportInvalidBool("put_Enabled", "val", true); },
         "QuorvelTessarion: Invalid value (1) for method put_Enabled, parameter val."},
        {"short", [](CNode* n) { return n->ReportInvalidShort("M", "p", SHORT(-3)); },
         "QuorvelTessarion: Invalid value (-3) for method M, parameter p."},
        {"long", [](CNode* n) { return n->ReportInvalidLong("M", "p", LONG(123456)); },
         "QuorvelTessarion: Invalid value (123456) for method M, parameter p."},
        {"float", [](CNode* n) { return n->ReportInvalidFloat("M", "p", 0.5f); },
         "QuorvelTessarion: Invalid value (0.5) for method M, parameter p."},
        {"string", [](CNode* n) { return n->ReportInvalidString("M", "p", u"Käse"); },
         "QuorvelTessarion: Invalid value (Käse) for method M, parameter p."},
        {"value", [](CNode* n) { return n->ReportInvalidValue("M", "p", "%s%n"); },
         "QuorvelTessarion: Invalid value (%s%n) for method M, parameter p."},
        {"error with inserts",
         [](CNode* n) {
             // The insert text is placed after the message, followed by a period.
             return n->ReportError(MessageId::IoError, "Direct I/O not available while Simulating");
         },
         "QuorvelTessarion: IO error: Direct I/O not available while Simulating."},
        {"error with detail",
         [](CNode* n) {
             // The detail text follows the message after a CRLF line break.
             return n->ReportErrorWithText(MessageId::UnexpectedResponse, "Method X received '7'.");
         },
         "QuorvelTessarion: Unexpected response from the instrument.\r\nMethod X received "
         "'7'."},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any failure with the case name. Each report must return a failing
        // HRESULT and set a description that starts with "QuorvelTessarion: ".
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(FAILED(c.report(driver)));
        EXPECT_EQ(TakeDescription(), c.description);
    }
}

TEST_F(QuorvelTessarionTest, IoReportsCarryTheTransportsDescription) {
    CComPtr<ICreateErrorInfo> create;
    // Sets a transport error object on the thread, the way the I/O layer would report a VISA
    // timeout.
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    std::u16string text = u"VI_ERROR_TMO";
    create->SetDescription(text.data());
    CComQIPtr<IErrorInfo> info(create.p);
    SetErrorInfo(0, info);
    // The timeout report has an empty insert, shown as ": .", and appends the pending transport
    // description after CRLF.
    EXPECT_EQ(driver->ReportIoTimeout(), MakeHResult(0x80044215u));
    EXPECT_EQ(TakeDescription(), "QuorvelTessarion: IO timeout error: .\r\nVI_ERROR_TMO");

    // TakeDescription has already consumed the transport error, so this report finds none and adds
    // no detail line.
    EXPECT_EQ(driver->ReportIoError(), MakeHResult(0x80044214u));
    EXPECT_EQ(TakeDescription(), "QuorvelTessarion: IO error: .");
}

} // namespace
