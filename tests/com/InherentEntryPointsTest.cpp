// The inherent, identity and sub-object getter entry points through the driver object's
// interfaces: before Initialize, in simulation, and against the simulator over a socket.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "scope/QuorvelTessarionInherent.h"
#include "scope/ScriptedScope.h"
#include "support/ResultCodes.h"
#include "trace/TraceTestSupport.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;
using test::Parse;
using test::ScratchFolder;

// Returns the object's current reference count without changing it: AddRef raises it by one, and
// Release lowers it back and returns the count that remains.
ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Each sub-object getter of the root, IIviDriver and IIviScope, with the interface it hands out.
struct Getter {
    // Label passed to SCOPED_TRACE, so a failure names the getter that caused it.
    const char* name;
    // Interface the returned pointer must answer QueryInterface for, with its own address.
    const IID* iid;
    // Writes the getter's out pointer into an IUnknown slot, so every getter can be called the
    // same way.
    std::function<HRESULT(IUnknown** val)> get;
};

// A getter of an interface pointer, as a getter of IUnknown.
template <class Object, class Itf, class Out>
std::function<HRESULT(IUnknown**)> Of(Object* object, HRESULT (Itf::*method)(Out**)) {
    // Captures the object and member pointer by value, so the function stays usable after Of
    // returns.
    return [object, method](IUnknown** val) {
        // Hands the caller's IUnknown slot to the method as its typed out parameter; the caller
        // then uses the written pointer as an IUnknown.
        return (object->*method)(reinterpret_cast<Out**>(val));
    };
}

// Builds the getter table: the IIviDriver getters are reached through the root pointer, the
// driver-specific ones through the root, and the class-compliant ones through the IIviScope
// pointer.
std::vector<Getter> Getters(IQuorvelTessarion* root, IIviScope* scope) {
    // Forwards to Of so that each entry deduces its object, interface and out type from its own
    // arguments.
    auto of = [](auto* object, auto method) { return Of(object, method); };
    return {
        {"get_DriverOperation", &IIviDriverOperation::iid,
         of(root, &IIviDriver::get_DriverOperation)},
        {"get_Identity", &IIviDriverIdentity::iid, of(root, &IIviDriver::get_Identity)},
        {"get_Utility", &IIviDriverUtility::iid, of(root, &IIviDriver::get_Utility)},
        {"get_Channels", &IQuorvelTessarionChannels::iid,
         of(root, &IQuorvelTessarion::get_Channels)},
        {"get_Measurements", &IQuorvelTessarionMeasurements::iid,
         of(root, &IQuorvelTessarion::get_Measurements)},
        {"get_Acquisition", &IQuorvelTessarionAcquisition::iid,
         of(root, &IQuorvelTessarion::get_Acquisition)},
        {"get_ConfigurableMeasurement", &IQuorvelTessarionConfigurableMeasurement::iid,
         of(root, &IQuorvelTessarion::get_ConfigurableMeasurement)},
        {"get_Cursors", &IQuorvelTessarionCursors::iid, of(root, &IQuorvelTessarion::get_Cursors)},
        {"get_DigitalChannels", &IQuorvelTessarionDigitalChannels::iid,
         of(root, &IQuorvelTessarion::get_DigitalChannels)},
        {"get_Display", &IQuorvelTessarionDisplay::iid, of(root, &IQuorvelTessarion::get_Display)},
        {"get_External", &IQuorvelTessarionExternal::iid,
         of(root, &IQuorvelTessarion::get_External)},
        {"get_MultiWaveformMeasurement", &IQuorvelTessarionMultiWaveformMeasurement::iid,
         of(root, &IQuorvelTessarion::get_MultiWaveformMeasurement)},
        {"get_ReferenceLevel", &IQuorvelTessarionReferenceLevel::iid,
         of(root, &IQuorvelTessarion::get_ReferenceLevel)},
        {"get_SetupMemory", &IQuorvelTessarionSetupMemory::iid,
         of(root, &IQuorvelTessarion::get_SetupMemory)},
        {"get_Status", &IQuorvelTessarionStatus::iid, of(root, &IQuorvelTessarion::get_Status)},
        {"get_System", &IQuorvelTessarionSystem::iid, of(root, &IQuorvelTessarion::get_System)},
        {"get_Trigger", &IQuorvelTessarionTrigger::iid, of(root, &IQuorvelTessarion::get_Trigger)},
        {"get_IviScope", &IIviScope::iid, of(root, &IQuorvelTessarion::get_IviScope)},
        {"IIviScope::get_Acquisition", &IIviScopeAcquisition::iid,
         of(scope, &IIviScope::get_Acquisition)},
        {"IIviScope::get_Channels", &IIviScopeChannels::iid, of(scope, &IIviScope::get_Channels)},
        {"IIviScope::get_Measurements", &IIviScopeMeasurements::iid,
         of(scope, &IIviScope::get_Measurements)},
        {"IIviScope::get_ReferenceLevel", &IIviScopeReferenceLevel::iid,
         of(scope, &IIviScope::get_ReferenceLevel)},
        {"IIviScope::get_Trigger", &IIviScopeTrigger::iid, of(scope, &IIviScope::get_Trigger)},
    };
}

// Calls a getter declared on IIviComponentIdentity and returns its text as UTF-8. It is empty if
// nothing was written. A result other than expected fails the test and shows ErrorText().
std::string Read(IIviDriverIdentity* identity, HRESULT (IIviComponentIdentity::*get)(BSTR*),
                 HRESULT expected = S_OK) {
    CComBSTR text;
    EXPECT_EQ((identity->*get)(&text), expected) << ErrorText();
    return text.ToUtf8();
}
// Same as the overload above, for getters declared on IIviDriverIdentity; the member pointer types
// differ, so each needs its own signature.
std::string Read(IIviDriverIdentity* identity, HRESULT (IIviDriverIdentity::*get)(BSTR*),
                 HRESULT expected = S_OK) {
    CComBSTR text;
    EXPECT_EQ((identity->*get)(&text), expected) << ErrorText();
    return text.ToUtf8();
}

// Wraps Initialize, turning the flags into VARIANT_BOOL and the strings into BSTRs.
HRESULT Init(IIviDriver* driver, const std::string& resource, bool idQuery, bool reset,
             const std::string& options) {
    return driver->Initialize(CComBSTR(resource.c_str()), idQuery ? VARIANT_TRUE : VARIANT_FALSE,
                              reset ? VARIANT_TRUE : VARIANT_FALSE, CComBSTR(options.c_str()));
}

// ---- before Initialize --------------------------------------------------------------------------

TEST(InherentEntryPoints, SubObjectGettersAnswerBeforeInitialize) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto root = Interface<IQuorvelTessarion>(*scope);
    auto ivi = Interface<IIviScope>(*scope);
    ASSERT_TRUE(root && ivi);
    // Identity IUnknown of the whole object; its count is the baseline for the reference checks
    // below.
    CComPtr<IUnknown> identity = Interface<IUnknown>(*scope);
    const ULONG count = RefCount(identity);
    for (const Getter& getter : Getters(root, ivi)) {
        SCOPED_TRACE(getter.name);
        IUnknown* first = nullptr;
        IUnknown* second = nullptr;
        // Each getter is called twice so the test can show that both calls hand out one pointer,
        // each carrying its own reference.
        ASSERT_EQ(getter.get(&first), S_OK);
        ASSERT_EQ(getter.get(&second), S_OK);
        ASSERT_NE(first, nullptr);
        // The object's own interface, each read with its own reference.
        EXPECT_EQ(first, second);
        void* queried = nullptr;
        // Querying the getter's own interface must give back the same address, so the sub-object
        // is that interface itself.
        ASSERT_EQ(first->QueryInterface(*getter.iid, &queried), S_OK);
        EXPECT_EQ(queried, first);
        // Drops the reference QueryInterface added, so the count check below sees only first and
        // second.
        static_cast<IUnknown*>(queried)->Release();
        CComPtr<IUnknown> unknown;
        // IUnknown of any sub-object must be the root's identity, so all getters share one COM
        // object and one reference count.
        ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown.p)), S_OK);
        EXPECT_EQ(unknown.p, identity.p);
        unknown.Release();
        // Two above the baseline: one reference for first and one for second, both counted on the
        // shared identity.
        EXPECT_EQ(RefCount(identity), count + 2);
        first->Release();
        second->Release();
        EXPECT_EQ(RefCount(identity), count);
        // A null "val" is refused by name, with nothing traced.
        EXPECT_EQ(getter.get(nullptr), MakeHResult(0x80047058u));
    }
    // No call context may be left open once every getter, including the null refusals, has
    // returned.
    EXPECT_TRUE(scope->GetCallContextStack().IsEmpty());
}

TEST(InherentEntryPoints, TheInterfaceMapSharesTablesAndRefusesDispatch) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    // IIviDriver and IQuorvelTessarion resolve to one address, so they share a table; the two
    // identity interfaces do the same.
    EXPECT_EQ(static_cast<IUnknown*>(Interface<IIviDriver>(*scope).p),
              static_cast<IUnknown*>(Interface<IQuorvelTessarion>(*scope).p));
    EXPECT_EQ(static_cast<IUnknown*>(Interface<IIviComponentIdentity>(*scope).p),
              static_cast<IUnknown*>(Interface<IIviDriverIdentity>(*scope).p));
    // IIviScope is a separate table from IIviDriver.
    EXPECT_NE(static_cast<IUnknown*>(Interface<IIviDriver>(*scope).p),
              static_cast<IUnknown*>(Interface<IIviScope>(*scope).p));
    // The map offers no IDispatch, so Interface gives a null pointer.
    EXPECT_FALSE(Interface<IDispatch>(*scope));
}

TEST(InherentEntryPoints, IdentityBeforeInitialize) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto identity = Interface<IIviDriverIdentity>(*scope);
    auto driver = Interface<IIviDriver>(*scope);
    ASSERT_TRUE(identity && driver);
    // A value that is neither VARIANT_TRUE nor VARIANT_FALSE, so the check shows the getter really
    // wrote its result.
    VARIANT_BOOL initialized = 0x55;
    EXPECT_EQ(driver->get_Initialized(&initialized), S_OK);
    EXPECT_EQ(initialized, VARIANT_FALSE);

    EXPECT_EQ(Read(identity, &IIviDriverIdentity::get_Identifier), "QuorvelTessarion");
    EXPECT_EQ(Read(identity, &IIviComponentIdentity::get_Vendor), "Quorvel Technologies");
    EXPECT_EQ(Read(identity, &IIviComponentIdentity::get_Revision), "1.2.3.0");
    // The compiled-for note is added to every read, once.
    for (int read = 0; read < 2; ++read)
        EXPECT_EQ(Read(identity, &IIviComponentIdentity::get_Description),
                  "IVI driver for the QuorvelTessarion family of oscilloscopes [Compiled for "
                  "64-bit.]");
    // Nonzero start values, so a getter that wrote nothing would fail the checks.
    LONG major = 0, minor = 7;
    EXPECT_EQ(identity->get_SpecificationMajorVersion(&major), S_OK);
    EXPECT_EQ(identity->get_SpecificationMinorVersion(&minor), S_OK);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 0);
    // The models come as one comma-separated list with no spaces. Every entry must be unique,
    // there must be 71 of them, and the simulator's default model must be among them.
    const std::string models = Read(identity, &IIviDriverIdentity::get_SupportedInstrumentModels);
    std::set<std::string> seen;
    std::stringstream list(models);
    for (std::string model; std::getline(list, model, ',');) {
        EXPECT_EQ(model.find(' '), std::string::npos) << model;
        EXPECT_TRUE(seen.insert(model).second) << model;
    }
    EXPECT_EQ(seen.size(), 71u);
    EXPECT_TRUE(seen.count(std::string(sim::kDefaultModel)));

    // The instrument's values and the group capabilities wait for Initialize.
    for (auto get :
         {&IIviDriverIdentity::get_InstrumentManufacturer, &IIviDriverIdentity::get_InstrumentModel,
          &IIviDriverIdentity::get_InstrumentFirmwareRevision,
          &IIviDriverIdentity::get_GroupCapabilities}) {
        // A marker pointer, never freed, showing that a failing getter leaves its output
        // untouched.
        BSTR value = reinterpret_cast<BSTR>(0x60);
        EXPECT_EQ((identity.p->*get)(&value), kNotInitialized);
        EXPECT_EQ(value, reinterpret_cast<BSTR>(0x60));
    }
    // Close without a session fails the same way as the instrument getters.
    EXPECT_EQ(driver->Close(), kNotInitialized);
}

// ---- in simulation
// ---------------------------------------------------------------------------------

TEST(InherentEntryPoints, IdentityInSimulation) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto driver = Interface<IIviDriver>(*scope);
    auto identity = Interface<IIviDriverIdentity>(*scope);
    // The ID query and reset both run against the simulation, with no instrument attached.
    ASSERT_EQ(Init(driver, "GPIB0::1::INSTR", true, true, "Simulate=true"), S_OK) << ErrorText();
    EXPECT_EQ(Read(identity, &IIviDriverIdentity::get_InstrumentModel), "QTK04004");
    EXPECT_EQ(Read(identity, &IIviDriverIdentity::get_InstrumentManufacturer),
              "Quorvel Technologies");
    // The simulated firmware is "Sim" followed by the driver revision read before Initialize.
    EXPECT_EQ(Read(identity, &IIviDriverIdentity::get_InstrumentFirmwareRevision), "Sim1.2.3.0");
    EXPECT_EQ(Read(identity, &IIviDriverIdentity::get_GroupCapabilities).find(' '),
              std::string::npos);
    // After one Close the session is gone, so a second Close reports not initialized.
    ASSERT_EQ(driver->Close(), S_OK);
    EXPECT_EQ(driver->Close(), kNotInitialized);
    // A model DriverSetup names, unknown to the table, without the identity check.
    ASSERT_EQ(
        Init(driver, "GPIB0::1::INSTR", false, false, "Simulate=true, DriverSetup=Model=XYZ9"),
        S_OK);
    // Without the ID query, a DriverSetup model is accepted even though the model table does not
    // list it.
    EXPECT_EQ(Read(identity, &IIviDriverIdentity::get_InstrumentModel), "XYZ9");
}

TEST(InherentEntryPoints, OperationAndUtilityInSimulation) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto driver = Interface<IIviDriver>(*scope);
    auto operation = Interface<IIviDriverOperation>(*scope);
    auto utility = Interface<IIviDriverUtility>(*scope);
    // RangeCheck starts off here, so the ResetWithDefaults check below can tell the Initialize
    // value from the value put in between.
    ASSERT_EQ(Init(driver, "GPIB0::1::INSTR", false, false, "Simulate=true, RangeCheck=false"),
              S_OK);
    // Sentinel values are replaced by the simulated answers: code 0 and the fixed no-error and
    // passed texts.
    LONG code = 9;
    CComBSTR message;
    ASSERT_EQ(utility->ErrorQuery(&code, &message), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message.ToUtf8(), "No error.");
    LONG result = 9;
    message.Empty();
    ASSERT_EQ(utility->SelfTest(&result, &message), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message.ToUtf8(), "Selftest passed");
    EXPECT_EQ(utility->Disable(), S_OK);
    // LockObject and UnlockObject are refused as unsupported class-compliant methods, and the
    // error text names the method.
    EXPECT_EQ(utility->LockObject(), kMethodNotSupported);
    EXPECT_EQ(ErrorText(), "QuorvelTessarion: Does not support this class-compliant feature: "
                           "method LockObject.");
    EXPECT_EQ(utility->UnlockObject(), kMethodNotSupported);

    // Flags through the entry points; ResetWithDefaults puts back what Initialize set.
    VARIANT_BOOL flag = 0;
    ASSERT_EQ(operation->put_RangeCheck(VARIANT_TRUE), S_OK);
    ASSERT_EQ(operation->get_RangeCheck(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    // ResetWithDefaults puts back RangeCheck=false from the options string, overriding the put
    // above.
    ASSERT_EQ(utility->ResetWithDefaults(), S_OK) << ErrorText();
    ASSERT_EQ(operation->get_RangeCheck(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // InterchangeCheck can't be turned on; the error text names the value, the parameter and the
    // method.
    EXPECT_EQ(operation->put_InterchangeCheck(VARIANT_TRUE), kValueNotSupported);
    EXPECT_EQ(ErrorText(), "QuorvelTessarion: Does not support this class-compliant feature: "
                           "(enumeration) value VARIANT_TRUE passed as the value for parameter "
                           "val in method put_InterchangeCheck.");
    // Unlike the identity getters, this unsupported method clears its output to null instead of
    // leaving the marker.
    BSTR record = reinterpret_cast<BSTR>(0x70);
    EXPECT_EQ(operation->GetNextCoercionRecord(&record), kMethodNotSupported);
    EXPECT_EQ(record, nullptr);
    // Simulation can't be turned off once the session is open.
    EXPECT_EQ(operation->put_Simulate(VARIANT_FALSE), MakeHResult(0x80047062u));
    CComBSTR text;
    // The descriptor comes back exactly as it was passed to Initialize.
    ASSERT_EQ(operation->get_IoResourceDescriptor(&text), S_OK);
    EXPECT_EQ(text.ToUtf8(), "GPIB0::1::INSTR");
    text.Empty();
    // With a resource string given directly, the logical name reads as empty.
    ASSERT_EQ(operation->get_LogicalName(&text), S_OK);
    EXPECT_EQ(text.ToUtf8(), "");
}

// IIviDriver's methods reached through IQuorvelTessarion and through IIviScope are one entry
// point: the same call context and trace record, named IIviDriver.
TEST(InherentEntryPoints, InitializeThroughTwoInterfacesIsOneEntryPoint) {
    ScratchFolder folder;
    const test::fs::path file = folder.path / "initialize.xml";
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto root = Interface<IQuorvelTessarion>(*scope);
    CComPtr<IIviScope> ivi;
    ASSERT_EQ(root->get_IviScope(&ivi), S_OK);
    // The trace is turned on through DriverSetup and written to a file in the scratch folder.
    const std::string options = "Simulate=true, DriverSetup=Trace=true, TraceName=" + file.string();
    // Reset is true, so the first record is the Reset that Initialize performed.
    ASSERT_EQ(Init(root, "GPIB0::1::INSTR", false, true, options), S_OK) << ErrorText();
    // Initialize itself started the trace; the second ones find it recording.
    for (IIviDriver* through :
         {static_cast<IIviDriver*>(ivi.p), static_cast<IIviDriver*>(root.p)}) {
        // A second Initialize through either interface fails with kAlreadyInitialized. The error
        // info names IIviDriver, and the session stays open.
        EXPECT_EQ(Init(through, "GPIB0::2::INSTR", false, false, "Simulate=true"),
                  kAlreadyInitialized);
        CComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
        GUID iid{};
        ASSERT_EQ(info->GetGUID(&iid), S_OK);
        EXPECT_EQ(iid, IIviDriver::iid);
        VARIANT_BOOL initialized = 0;
        EXPECT_EQ(through->get_Initialized(&initialized), S_OK);
        EXPECT_EQ(initialized, VARIANT_TRUE);
    }
    // Closing through IIviScope ends the session and writes out the trace, so the file is parsed
    // only after this.
    ASSERT_EQ(ivi->Close(), S_OK);
    const pugi::xml_document doc = Parse(file);
    std::vector<std::string> records;
    // Each top-level Method record is flattened to "Interface.Name HRESULT" for a single
    // comparison.
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method"))
        records.push_back(std::string(m.attribute("Interface").value()) + "." +
                          m.attribute("Name").value() + " " +
                          m.child("HRESULT").attribute("Value").value());
    // Both failed Initialize calls and both get_Initialized calls are recorded under IIviDriver,
    // whichever interface they came through.
    EXPECT_EQ(records,
              (Log{"IIviDriverUtility.Reset 0x00000000", "IIviDriver.Initialize 0x80047061",
                   "IIviDriver.get_Initialized 0x00000000", "IIviDriver.Initialize 0x80047061",
                   "IIviDriver.get_Initialized 0x00000000", "IIviDriver.Close 0x00000000"}));
}

// ResetWithDefaults: the object's own Reset entry point, then the six puts of IIviDriverOperation,
// each a nested record.
TEST(InherentEntryPoints, ResetWithDefaultsNestsItsCalls) {
    ScratchFolder folder;
    const test::fs::path file = folder.path / "defaults.xml";
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto driver = Interface<IIviDriver>(*scope);
    const std::string options = "Simulate=true, DriverSetup=Trace=true, TraceName=" + file.string();
    // Reset is false, so no Reset record comes before ResetWithDefaults and the first Method is
    // the outer one.
    ASSERT_EQ(Init(driver, "GPIB0::1::INSTR", false, false, options), S_OK);
    ASSERT_EQ(Interface<IIviDriverUtility>(*scope)->ResetWithDefaults(), S_OK) << ErrorText();
    ASSERT_EQ(driver->Close(), S_OK);
    const pugi::xml_document doc = Parse(file);
    const pugi::xml_node outer = doc.child("TraceRecords").child("Method");
    EXPECT_STREQ(outer.attribute("Name").value(), "ResetWithDefaults");
    Log nested;
    // Only the direct children of the outer record are taken. They are Reset, then the six puts in
    // alphabetical order.
    for (pugi::xml_node m : outer.children("Method"))
        nested.push_back(m.attribute("Name").value());
    EXPECT_EQ(nested,
              (Log{"Reset", "put_Cache", "put_InterchangeCheck", "put_QueryInstrumentStatus",
                   "put_RangeCheck", "put_RecordCoercions", "put_Simulate"}));
}

// ---- the error query's reply --------------------------------------------------------------------

TEST(ErrorQueryReply, CodeAndTheWholeMessage) {
    // Longer than a typical reply, to show the message is not truncated.
    const std::string longText(400, 'x');
    struct {
        std::string reply;
        LONG code;
        std::string message;
    } rows[] = {
        {"0,\"No error\"", 0, "No error."},
        {"0,\"anything at all\"", 0, "No error."},
        {"+0,\"kept\"", 0, "kept"},
        {"-113,\"Undefined header\"", -113, "Undefined header"},
        {" -222 ,  \"Data out of range, value too high\"  ", -222,
         "Data out of range, value too high"},
        {"-100,\"" + longText + "\"", -100, longText},
        {"-101,\"say \"\"hi\"\", twice\"", -101, "say \"hi\", twice"},
        {"5,plain, text", 5, "plain, text"},
        {"7,", 7, ""},
        {"12abc,x", 12, "x"},
        {"-", 0, ""},
        {"99999999999,big", 2147483647, "big"},
        {"-99999999999,small", -2147483647 - 1, "small"},
    };
    // Each row starts from code 1 and "untouched". Every row overwrites both, even the malformed
    // ones.
    for (const auto& row : rows) {
        LONG code = 1;
        CStringA message("untouched");
        // The rows cover these cases. A bare 0 replaces any text with "No error.", but "+0" keeps
        // its own text. Spaces around the code and the quoted text are trimmed, and doubled quotes
        // become one. Unquoted text after the first comma is taken whole. Digits stop at the first
        // non-digit, as "12abc" shows. A lone "-" gives 0 and an empty message. A code too large
        // for LONG is clamped to its maximum or minimum.
        ParseErrorQueryReply(row.reply, &code, &message);
        EXPECT_EQ(code, row.code) << row.reply;
        EXPECT_EQ(std::string(message.GetString()), row.message) << row.reply;
    }
}

// ---- over a socket
// ---------------------------------------------------------------------------------

class InherentEntryPointsOverSocket : public ::testing::Test {
protected:
    // The simulator must be running before its port is known, and that port goes into the socket
    // resource string.
    void SetUp() override {
        sim.Start();
        resource = "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
        driver = Interface<IIviDriver>(*scope);
        identity = Interface<IIviDriverIdentity>(*scope);
        operation = Interface<IIviDriverOperation>(*scope);
        utility = Interface<IIviDriverUtility>(*scope);
    }
    // The interface pointers are released before the simulator stops; the scope holder itself is
    // destroyed afterwards, in member order.
    void TearDown() override {
        driver.Release();
        identity.Release();
        operation.Release();
        utility.Release();
        sim.Stop();
    }
    // Returns the commands logged since the last call and clears the log, so each check sees only
    // the traffic of the steps before it.
    Log Messages() {
        Log log = sim.Log();
        sim.ClearLog();
        return log;
    }

    // Declared first, so it is destroyed after the scope that talks to it.
    sim::CScopeSim sim;
    std::string resource;
    ScopeHolder<CQuorvelTessarionObject> scope;
    CComPtr<IIviDriver> driver;
    CComPtr<IIviDriverIdentity> identity;
    CComPtr<IIviDriverOperation> operation;
    CComPtr<IIviDriverUtility> utility;
};

TEST_F(InherentEntryPointsOverSocket, InitializeIdentifyResetAndClose) {
    // With the ID query and reset both on, the first command sent is "*IDN?" and the last is
    // "*RST;*OPC?".
    ASSERT_EQ(Init(driver, resource, true, true, ""), S_OK) << ErrorText();
    const Log opened = Messages();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.front(), "*IDN?");
    EXPECT_EQ(opened.back(), "*RST;*OPC?");
    EXPECT_EQ(Read(identity, &IIviDriverIdentity::get_InstrumentManufacturer),
              std::string(sim::kManufacturer));
    EXPECT_EQ(Read(identity, &IIviDriverIdentity::get_InstrumentModel),
              std::string(sim::kDefaultModel));
    EXPECT_EQ(Read(identity, &IIviDriverIdentity::get_InstrumentFirmwareRevision),
              std::string(sim::kDefaultFirmware));
    CComBSTR descriptor;
    ASSERT_EQ(operation->get_IoResourceDescriptor(&descriptor), S_OK);
    EXPECT_EQ(descriptor.ToUtf8(), resource);

    LONG result = -1;
    CComBSTR message;
    ASSERT_EQ(utility->SelfTest(&result, &message), S_OK) << ErrorText();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message.ToUtf8(), "Selftest passed");
    // The simulator's answer to "*TST?" is preset to 4. The nonzero result then comes back as the
    // code, with the failed message.
    ASSERT_TRUE(sim.Preset("*TST?", "4"));
    message.Empty();
    ASSERT_EQ(utility->SelfTest(&result, &message), S_OK) << ErrorText();
    EXPECT_EQ(result, 4);
    EXPECT_EQ(message.ToUtf8(), "Selftest failed");
    EXPECT_EQ(utility->Reset(), S_OK) << ErrorText();
    EXPECT_EQ(utility->Disable(), S_OK);
    // Disable sends nothing: only the two self-tests and the reset reach the simulator.
    EXPECT_EQ(Messages(), (Log{"*TST?", "*TST?", "*RST;*OPC?"}));

    ASSERT_EQ(driver->Close(), S_OK);
    EXPECT_EQ(driver->Close(), kNotInitialized);
    // Close sends no commands to the instrument.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(InherentEntryPointsOverSocket, ErrorQueryReadsTheWholeMessage) {
    ASSERT_EQ(Init(driver, resource, false, false, ""), S_OK) << ErrorText();
    // Drops the Initialize traffic, so the final check counts only the error queries.
    Messages();
    const std::string longText = "Data out of range, " + std::string(300, 'z') + ", really";
    // Errors come back in the order they were pushed. Once the queue is empty, the reply is code 0
    // with "No error.".
    sim.PushError(-222, longText);
    sim.PushError(-113, "Undefined header");
    struct {
        LONG code;
        std::string message;
    } expected[] = {{-222, longText}, {-113, "Undefined header"}, {0, "No error."}};
    for (const auto& row : expected) {
        LONG code = 1;
        CComBSTR message;
        ASSERT_EQ(utility->ErrorQuery(&code, &message), S_OK) << ErrorText();
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(message.ToUtf8(), row.message);
    }
    // Each ErrorQuery sends exactly one "SYST:ERR? STR", and nothing else.
    EXPECT_EQ(Messages(), (Log{"SYST:ERR? STR", "SYST:ERR? STR", "SYST:ERR? STR"}));
}

// With the status query on, an instrument error sets a status bit; reading the error queue
// must not be turned into that very error by the poll.
TEST_F(InherentEntryPointsOverSocket, ErrorQueryRunsWithoutThePoll) {
    ASSERT_EQ(Init(driver, resource, false, false, "QueryInstrStatus=true"), S_OK) << ErrorText();
    Messages();
    // A query the instrument does not know: error -113, and no reply.
    ASSERT_EQ(scope->WriteStringNoPoll("BOGUS:HEADER?", -2), S_OK);
    // Waits until the simulator has logged the command, so the error is queued before the query
    // runs.
    ASSERT_TRUE(sim.WaitForLog(1, std::chrono::seconds(5)));
    Messages();
    LONG code = 0;
    CComBSTR message;
    ASSERT_EQ(utility->ErrorQuery(&code, &message), S_OK) << ErrorText();
    EXPECT_EQ(code, -113);
    // Only the error query went out, with no status poll that would have read the queue first.
    EXPECT_EQ(Messages(), Log{"SYST:ERR? STR"});
    VARIANT_BOOL polling = 0;
    // Skipping the poll inside ErrorQuery leaves QueryInstrumentStatus turned on.
    ASSERT_EQ(operation->get_QueryInstrumentStatus(&polling), S_OK);
    EXPECT_EQ(polling, VARIANT_TRUE);
}

TEST_F(InherentEntryPointsOverSocket, AFailedErrorQueryLeavesTheOutputs) {
    ASSERT_EQ(Init(driver, resource, false, false, ""), S_OK) << ErrorText();
    // A short timeout, so the query with no reply fails without a long wait.
    ASSERT_EQ(scope->SetTimeout(200), S_OK);
    sim.SetFaults({.noReply = true});
    LONG code = 5;
    BSTR message = reinterpret_cast<BSTR>(0x60);
    // With no reply, ErrorQuery fails and leaves both the code and the marker pointer as they
    // were.
    EXPECT_TRUE(FAILED(utility->ErrorQuery(&code, &message)));
    EXPECT_EQ(code, 5);
    EXPECT_EQ(message, reinterpret_cast<BSTR>(0x60));
    // Clears the fault before TearDown so the rest of the session runs normally.
    sim.SetFaults({});
}

} // namespace
} // namespace qv::testing
