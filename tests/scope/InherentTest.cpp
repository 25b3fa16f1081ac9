// The inherent operations and attributes of the driver class: in simulation, over a scripted
// instrument, and through the IIviDriverUtility and IIviDriverOperation entry points.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptedScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

// The result put_Simulate is expected to return when it is asked to switch simulation off after a
// simulated Initialize.
constexpr HRESULT kSimulationLocked = MakeHResult(0x80047062u); // message 0x1F

// Null maps to "(null)", so a getter that returns S_OK with a null string fails even a row that
// expects "", such as LogicalName, and a failed row prints something readable.
std::string Text(BSTR s) {
    return s ? BstrToUtf8(s) : "(null)";
}

// The seed 0x55 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that returns S_OK
// without writing, or that writes some other non-zero value, fails the second check; only
// VARIANT_TRUE counts as true.
bool Flag(CDriver& d, HRESULT (CDriver::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL v = 0x55;
    EXPECT_EQ((d.*get)(&v), S_OK);
    EXPECT_TRUE(v == VARIANT_TRUE || v == VARIANT_FALSE);
    return v == VARIANT_TRUE;
}

// ---- simulation --------------------------------------------------------------------------

class SimulatedScope : public ::testing::Test {
protected:
    // With Simulate=true, Initialize does no I/O even though the identity query and the reset are
    // both requested, so every test in this fixture sees model QTK04004 and this resource string.
    void SetUp() override {
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", true, true, "Simulate=true"), S_OK)
            << ErrorText();
    }
    ScopeHolder<CQuorvelTessarionObject> scope;
};

TEST_F(SimulatedScope, AnswersWithoutAnInstrument) {
    // The code is seeded with 7 so that the expected 0 proves SelfTest wrote it.
    LONG code = 7;
    CComBSTR message;
    EXPECT_EQ(scope->SelfTest(&code, &message), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message.ToUtf8(), "Selftest passed");
    // The driver overwrites an [out] string without freeing it (see OutStringsAreNotFreed), so the
    // previous text must be released before the address is passed again.
    message.Empty();
    code = 7;
    EXPECT_EQ(scope->ErrorQuery(&code, &message), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message.ToUtf8(), "No error.");
    EXPECT_EQ(scope->Reset(), S_OK);
    EXPECT_EQ(scope->ResetWithDefaults(), S_OK);
    EXPECT_EQ(scope->Disable(), S_OK);
    // Nothing to clear on a simulated instrument.
    EXPECT_EQ(scope->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
    EXPECT_TRUE(Flag(*scope, &CDriver::get_QueryInstrumentStatus));
}

TEST_F(SimulatedScope, IdentityStrings) {
    struct {
        const char* name;
        HRESULT (CDriver::*get)(BSTR*);
        const char* value;
    } rows[] = {
        {"Description", &CDriver::get_Description,
         "IVI driver for the QuorvelTessarion family of oscilloscopes [Compiled for 64-bit.]"},
        {"Revision", &CDriver::get_Revision, "1.2.3.0"},
        {"Vendor", &CDriver::get_Vendor, "Quorvel Technologies"},
        {"Identifier", &CDriver::get_Identifier, "QuorvelTessarion"},
        {"InstrumentFirmwareRevision", &CDriver::get_InstrumentFirmwareRevision, "Sim1.2.3.0"},
        {"InstrumentManufacturer", &CDriver::get_InstrumentManufacturer, "Quorvel Technologies"},
        {"InstrumentModel", &CDriver::get_InstrumentModel, "QTK04004"},
        {"IoResourceDescriptor", &CDriver::get_IoResourceDescriptor, "TCPIP0::192.0.2.1::INSTR"},
        {"LogicalName", &CDriver::get_LogicalName, ""},
    };
    for (const auto& row : rows) {
        // Null start: SysFreeString on null does nothing, so a row whose getter failed is still
        // cleaned up without harm.
        BSTR value = nullptr;
        EXPECT_EQ(((*scope).*row.get)(&value), S_OK) << row.name;
        EXPECT_EQ(Text(value), row.value) << row.name;
        SysFreeString(value);
    }
    CComBSTR models;
    ASSERT_EQ(scope->get_SupportedInstrumentModels(&models), S_OK);
    EXPECT_NE(models.ToUtf8().find("QTK04004"), std::string::npos);
    CComBSTR groups;
    ASSERT_EQ(scope->get_GroupCapabilities(&groups), S_OK);
    // rfind with position 0 is a starts-with test: the capability list must begin with
    // "IviScopeBase,".
    EXPECT_EQ(groups.ToUtf8().rfind("IviScopeBase,", 0), 0u);
    // Minor is seeded with 9 so that the expected 0 shows the getter wrote it.
    LONG major = 0, minor = 9;
    EXPECT_EQ(scope->get_SpecificationMajorVersion(&major), S_OK);
    EXPECT_EQ(scope->get_SpecificationMinorVersion(&minor), S_OK);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 0);
    EXPECT_TRUE(Flag(*scope, &CDriver::get_Initialized));
}

TEST_F(SimulatedScope, SimulationCannotBeSwitchedOff) {
    // Only switching off is refused here; putting the current value TRUE succeeds. After a real
    // Initialize both directions are allowed (ScriptedInstrument.IdentityFromTheInstrument).
    EXPECT_EQ(scope->put_Simulate(VARIANT_FALSE), kSimulationLocked);
    EXPECT_NE(ErrorText().find("The simulation state cannot be changed."), std::string::npos);
    EXPECT_TRUE(Flag(*scope, &CDriver::get_Simulate));
    EXPECT_EQ(scope->put_Simulate(VARIANT_TRUE), S_OK);
}

// Every getter and out-parameter operation reports a null pointer and writes through nothing.
TEST_F(SimulatedScope, NullPointersAreReportedNotWritten) {
    struct {
        const char* method;
        const char* parameter;
        std::function<HRESULT(CDriver&)> call;
    } rows[] = {
        {"get_Initialized", "val", [](CDriver& d) { return d.get_Initialized(nullptr); }},
        {"get_Description", "val", [](CDriver& d) { return d.get_Description(nullptr); }},
        {"get_InstrumentModel", "val", [](CDriver& d) { return d.get_InstrumentModel(nullptr); }},
        {"get_SpecificationMajorVersion", "val",
         [](CDriver& d) { return d.get_SpecificationMajorVersion(nullptr); }},
        {"get_Cache", "val", [](CDriver& d) { return d.get_Cache(nullptr); }},
        {"get_Simulate", "val", [](CDriver& d) { return d.get_Simulate(nullptr); }},
        {"get_DriverSetup", "val", [](CDriver& d) { return d.get_DriverSetup(nullptr); }},
        {"GetNextInterchangeWarning", "pbstrWarning",
         [](CDriver& d) { return d.GetNextInterchangeWarning(nullptr); }},
        {"GetNextCoercionRecord", "val",
         [](CDriver& d) { return d.GetNextCoercionRecord(nullptr); }},
        {"get_NativeCHandle", "val", [](CDriver& d) { return d.get_NativeCHandle(nullptr); }},
        {"SelfTest", "TestResult",
         [](CDriver& d) {
             BSTR m = reinterpret_cast<BSTR>(0x10); // uninitialized [out]: never freed
             // A null result pointer still leaves the message cleared to null, so a caller never
             // frees the value it passed in.
             const HRESULT hr = d.SelfTest(nullptr, &m);
             EXPECT_EQ(m, nullptr);
             return hr;
         }},
        {"SelfTest", "TestMessage",
         [](CDriver& d) {
             LONG r = 5;
             // With only the message pointer null, the result is still zeroed before the failure
             // is reported.
             const HRESULT hr = d.SelfTest(&r, nullptr);
             EXPECT_EQ(r, 0);
             return hr;
         }},
        {"ErrorQuery", "ErrorCode", [](CDriver& d) { return d.ErrorQuery(nullptr, nullptr); }},
        {"ErrorQuery", "ErrorMessage",
         [](CDriver& d) {
             // The row above passes both pointers null and expects ErrorCode to be named, so the
             // code parameter is checked first; here only the message is null, so ErrorMessage is
             // named.
             LONG c = 5;
             return d.ErrorQuery(&c, nullptr);
         }},
    };
    for (const auto& row : rows) {
        // ErrorText is compared whole after each row, so each report must replace the previous
        // row's text rather than add to it.
        EXPECT_EQ(row.call(*scope), kNullPointer) << row.method;
        EXPECT_EQ(ErrorText(), std::string("QuorvelTessarion: Null pointer passed for method ") +
                                   row.method + ", parameter " + row.parameter + ".")
            << row.method;
    }
}

TEST_F(SimulatedScope, OutStringsAreNotFreed) {
    // Whatever the caller left in an [out] string is overwritten, not freed (ASan would see a
    // bad free of these values).
    LONG code = 0;
    // A non-null value that no allocator returned: if SelfTest freed it, ASan would report a bad
    // free.
    BSTR message = reinterpret_cast<BSTR>(0x20);
    ASSERT_EQ(scope->SelfTest(&code, &message), S_OK);
    EXPECT_EQ(Text(message), "Selftest passed");
    // The string SelfTest allocated belongs to the caller and is freed here.
    SysFreeString(message);
    message = reinterpret_cast<BSTR>(0x20);
    ASSERT_EQ(scope->ErrorQuery(&code, &message), S_OK);
    EXPECT_EQ(Text(message), "No error.");
    SysFreeString(message);
}

TEST_F(SimulatedScope, UnsupportedFeatures) {
    struct {
        const char* text;
        HRESULT expected;
        std::function<HRESULT(CDriver&)> call;
    } rows[] = {
        {"method LockObject.", kMethodNotSupported, [](CDriver& d) { return d.LockObject(); }},
        {"method UnlockObject.", kMethodNotSupported, [](CDriver& d) { return d.UnlockObject(); }},
        {"method ClearInterchangeWarnings.", kMethodNotSupported,
         [](CDriver& d) { return d.ClearInterchangeWarnings(); }},
        {"method ResetInterchangeCheck.", kMethodNotSupported,
         [](CDriver& d) { return d.ResetInterchangeCheck(); }},
        {"method AttachToExistingCSession.", kMethodNotSupported,
         [](CDriver& d) { return d.AttachToExistingCSession(1); }},
        {"method GetNextInterchangeWarning.", kMethodNotSupported,
         [](CDriver& d) {
             BSTR w = reinterpret_cast<BSTR>(0x30);
             // An unsupported method still clears its [out] string to null before it reports.
             const HRESULT hr = d.GetNextInterchangeWarning(&w);
             EXPECT_EQ(w, nullptr);
             return hr;
         }},
        {"method GetNextCoercionRecord.", kMethodNotSupported,
         [](CDriver& d) {
             BSTR r = reinterpret_cast<BSTR>(0x30);
             const HRESULT hr = d.GetNextCoercionRecord(&r);
             EXPECT_EQ(r, nullptr);
             return hr;
         }},
        {"property get_NativeCHandle.", kPropertyNotSupported,
         [](CDriver& d) {
             LONG h = 99;
             // The handle is seeded with 99 and must come back as 0 although the property is
             // unsupported.
             const HRESULT hr = d.get_NativeCHandle(&h);
             EXPECT_EQ(h, 0);
             return hr;
         }},
        {"value VARIANT_TRUE passed as the value for parameter val in method "
         "put_InterchangeCheck.",
         kValueNotSupported, [](CDriver& d) { return d.put_InterchangeCheck(VARIANT_TRUE); }},
        {"value VARIANT_TRUE passed as the value for parameter val in method "
         "put_RecordCoercions.",
         kValueNotSupported, [](CDriver& d) { return d.put_RecordCoercions(VARIANT_TRUE); }},
    };
    for (const auto& row : rows) {
        // Row texts are matched as substrings, because the full report adds a prefix before them.
        EXPECT_EQ(row.call(*scope), row.expected) << row.text;
        EXPECT_NE(ErrorText().find(row.text), std::string::npos) << ErrorText();
    }
    EXPECT_FALSE(Flag(*scope, &CDriver::get_InterchangeCheck));
    EXPECT_FALSE(Flag(*scope, &CDriver::get_RecordCoercions));
    // FALSE is the only value these two flags accept; TRUE is refused with kValueNotSupported and
    // the flag stays false.
    EXPECT_EQ(scope->put_InterchangeCheck(VARIANT_FALSE), S_OK);
    EXPECT_EQ(scope->put_RecordCoercions(VARIANT_FALSE), S_OK);
}

TEST_F(SimulatedScope, FlagsAndTheCache) {
    for (auto [put, get] : {std::pair{&CDriver::put_Cache, &CDriver::get_Cache},
                            std::pair{&CDriver::put_RangeCheck, &CDriver::get_RangeCheck}}) {
        EXPECT_EQ(((*scope).*put)(VARIANT_FALSE), S_OK);
        EXPECT_FALSE(Flag(*scope, get));
        // Any non-zero value is true.
        EXPECT_EQ(((*scope).*put)(1), S_OK);
        EXPECT_TRUE(Flag(*scope, get));
    }
    // Cache off forgets cached values; on keeps them.
    CCacheEntry<double>* entry = scope->GetCacheEntry<double>("IQuorvelTessarionChannel.Range");
    entry->SetValue(2.0);
    // The loop left Cache on (its last put was 1), so this put repeats the current value and the
    // entry stays valid.
    ASSERT_EQ(scope->put_Cache(VARIANT_TRUE), S_OK);
    EXPECT_TRUE(entry->IsValid());
    ASSERT_EQ(scope->put_Cache(VARIANT_FALSE), S_OK);
    EXPECT_FALSE(entry->IsValid());
}

// Initialize accepts RecordCoercions on, which the driver class refuses to put: re-applying
// the initial flags must not fail on it for ever, and must restore the others.
TEST(InherentDefaults, ResetWithDefaultsRestoresTheInitialFlags) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    // Initialize accepts RecordCoercions=true from the options, although
    // put_RecordCoercions(VARIANT_TRUE) is refused.
    ASSERT_EQ(Initialize(*scope, "GPIB0::1::INSTR", false, false,
                         "Simulate=true, RangeCheck=false, Cache=false, RecordCoercions=true"),
              S_OK)
        << ErrorText();
    EXPECT_TRUE(Flag(*scope, &CDriver::get_RecordCoercions));
    ASSERT_EQ(scope->put_RangeCheck(VARIANT_TRUE), S_OK);
    ASSERT_EQ(scope->put_Cache(VARIANT_TRUE), S_OK);
    ASSERT_EQ(scope->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
    // Turning RecordCoercions off is allowed, so the restore must try to put TRUE again, and that
    // put would be refused.
    ASSERT_EQ(scope->put_RecordCoercions(VARIANT_FALSE), S_OK);

    // A second round shows that the first left nothing behind that makes a later re-application
    // fail.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Interface<IIviDriverUtility>(*scope)->ResetWithDefaults(), S_OK) << ErrorText();
        // Not even a report of the refused put may remain.
        EXPECT_EQ(ErrorText(), "");
        EXPECT_FALSE(Flag(*scope, &CDriver::get_RangeCheck));
        EXPECT_FALSE(Flag(*scope, &CDriver::get_Cache));
        // The options never turned the status query on, so it returns to off after being put on
        // above.
        EXPECT_FALSE(Flag(*scope, &CDriver::get_QueryInstrumentStatus));
        EXPECT_TRUE(Flag(*scope, &CDriver::get_Simulate));
        // The refused flag keeps the value it had.
        EXPECT_FALSE(Flag(*scope, &CDriver::get_RecordCoercions));
    }
}

// ---- the entry points ----------------------------------------------------------------------

TEST(InherentEntryPoints, RefuseAnUninitializedDriver) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    CComPtr<IIviDriverOperation> operation;
    CComPtr<IIviDriverUtility> utility;
    ASSERT_EQ(
        scope->QueryInterface(IIviDriverOperation::iid, reinterpret_cast<void**>(&operation.p)),
        S_OK);
    ASSERT_EQ(scope->QueryInterface(IIviDriverUtility::iid, reinterpret_cast<void**>(&utility.p)),
              S_OK);
    // Left at 0x55: the not-initialized check runs before anything is written through the pointer.
    VARIANT_BOOL cache = 0x55;
    EXPECT_EQ(operation->get_Cache(&cache), kNotInitialized);
    EXPECT_EQ(cache, 0x55);
    EXPECT_EQ(utility->Reset(), kNotInitialized);
    // LockObject reports kNotInitialized, not kMethodNotSupported: the initialization check comes
    // before the unsupported-method report.
    EXPECT_EQ(utility->LockObject(), kNotInitialized);
    EXPECT_EQ(ErrorText(),
              "QuorvelTessarion: A connection to the instrument has not been established.");
    // The interfaces share the object's identity.
    CComPtr<IUnknown> a, b;
    ASSERT_EQ(operation->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a.p)), S_OK);
    ASSERT_EQ(utility->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b.p)), S_OK);
    // The two interfaces must return the same IUnknown pointer, since they belong to one object.
    EXPECT_EQ(a.p, b.p);
    // Failed entry points still pop the call context they pushed.
    EXPECT_TRUE(scope->GetCallContextStack().IsEmpty());
}

TEST_F(SimulatedScope, EntryPointsRunInACallContext) {
    CComPtr<IIviDriverUtility> utility;
    ASSERT_EQ(scope->QueryInterface(IIviDriverUtility::iid, reinterpret_cast<void**>(&utility.p)),
              S_OK);
    // The report names the method of the running entry point's context.
    EXPECT_EQ(utility->LockObject(), kMethodNotSupported);
    EXPECT_EQ(scope->GetErrorReporter() != nullptr, true);
    // The context is gone again once the call returns, whether it succeeded or failed.
    EXPECT_TRUE(scope->GetCallContextStack().IsEmpty());
    LONG code = 1;
    CComBSTR text;
    EXPECT_EQ(utility->ErrorQuery(&code, &text), S_OK);
    EXPECT_EQ(text.ToUtf8(), "No error.");
}

// ---- over a scripted instrument --------------------------------------------------------------

class ScriptedInstrument : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.7::INSTR", true, true, ""), S_OK)
            << ErrorText();
        // Initialize identified the instrument (again for its capabilities) and reset it
        // through the utility entry point.
        EXPECT_EQ(session().log,
                  (Log{"open TCPIP0::192.0.2.7::INSTR", "*IDN?", "*IDN?", "*RST;*OPC?@5000"}));
        session().log.clear();
    }
    ScriptedSession& session() { return scope->session; }

    ScopeHolder<ScriptedScope> scope;
};

TEST_F(ScriptedInstrument, IdentityFromTheInstrument) {
    CComBSTR manufacturer, model, firmware;
    ASSERT_EQ(scope->get_InstrumentManufacturer(&manufacturer), S_OK);
    ASSERT_EQ(scope->get_InstrumentModel(&model), S_OK);
    ASSERT_EQ(scope->get_InstrumentFirmwareRevision(&firmware), S_OK);
    EXPECT_EQ(manufacturer.ToUtf8(), "Quorvel Technologies");
    EXPECT_EQ(model.ToUtf8(), "QTK04004");
    EXPECT_EQ(firmware.ToUtf8(), "2.10");
    // Switching simulation on after a real Initialize is allowed, and back off again.
    ASSERT_EQ(scope->put_Simulate(VARIANT_TRUE), S_OK);
    firmware.Empty();
    ASSERT_EQ(scope->get_InstrumentFirmwareRevision(&firmware), S_OK);
    EXPECT_EQ(firmware.ToUtf8(), "Sim1.2.3.0");
    EXPECT_EQ(scope->put_Simulate(VARIANT_FALSE), S_OK);
    // Switching simulation on and off and reading the identity strings cause no exchange: the
    // identity values come from the Initialize replies, or from the simulator while simulating.
    EXPECT_TRUE(session().log.empty());
}

TEST_F(ScriptedInstrument, SelfTest) {
    struct {
        const char* reply;
        LONG result;
        const char* message;
    } rows[] = {
        {"0", 0, "Selftest passed"}, {"1", 1, "Selftest failed"}, {"-7", -7, "Selftest failed"}};
    for (const auto& row : rows) {
        session().log.clear();
        session().replies["*TST?"] = row.reply;
        LONG result = 99;
        CComBSTR message;
        ASSERT_EQ(scope->SelfTest(&result, &message), S_OK);
        EXPECT_EQ(session().log, Log{"*TST?@50000"});
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(message.ToUtf8(), row.message);
    }
    session().failing = "*TST?";
    LONG result = 99;
    BSTR message = reinterpret_cast<BSTR>(0x40);
    // A failed "*TST?" passes the session's own result through unchanged, while both outputs are
    // still reset (0 and null).
    EXPECT_EQ(scope->SelfTest(&result, &message), session().failResult);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message, nullptr);
}

TEST_F(ScriptedInstrument, ErrorQueryCleansTheText) {
    struct {
        const char* reply;
        LONG code;
        const char* message;
    } rows[] = {
        {"0,\"No error\"", 0, "No error"},
        {"-113,\"Undefined header\"\n", -113, "Undefined header"},
        {" -222 ,  \" Data out of range \"  ", -222, "Data out of range"},
        // Quotes inside the text stay.
        {"-100,\"Bad \"x\" here\"", -100, "Bad \"x\" here"},
        {"5,plain text", 5, "plain text"},
        {"7,", 7, ""},
    };
    for (const auto& row : rows) {
        session().log.clear();
        session().replies[":SYST:ERR?"] = row.reply;
        LONG code = 0;
        CComBSTR message;
        ASSERT_EQ(scope->ErrorQuery(&code, &message), S_OK) << row.reply;
        EXPECT_EQ(code, row.code) << row.reply;
        EXPECT_EQ(message.ToUtf8(), row.message) << row.reply;
        EXPECT_EQ(session().log, Log{":SYST:ERR?"});
    }
}

TEST_F(ScriptedInstrument, ErrorQueryFailuresAreUnexpectedResponses) {
    for (bool ioFailure : {true, false}) {
        // The first round fails the I/O. The second clears the failure and returns a reply that
        // has no comma. Both must give kUnexpectedResponse, unlike SelfTest, which passes the
        // session's failure through.
        session().failing = ioFailure ? ":SYST:ERR?" : "";
        session().replies[":SYST:ERR?"] = "garbage without a comma";
        LONG code = 3;
        BSTR message = reinterpret_cast<BSTR>(0x50);
        EXPECT_EQ(scope->ErrorQuery(&code, &message), kUnexpectedResponse);
        EXPECT_EQ(ErrorText(), "QuorvelTessarion: Unexpected response from the instrument.");
        EXPECT_EQ(code, 0);
        EXPECT_EQ(message, nullptr);
    }
}

TEST_F(ScriptedInstrument, StatusPollAfterOperations) {
    // Switching the poll on clears the status first, and the poll follows at once.
    ASSERT_EQ(scope->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
    // "*CLS" comes before the first poll, so a poll never reports status bits that were set before
    // the poll was turned on.
    EXPECT_EQ(session().log, (Log{"*CLS", "*ESR?"}));

    session().log.clear();
    EXPECT_EQ(scope->Reset(), S_OK);
    EXPECT_EQ(session().log, (Log{"*RST;*OPC?@5000", "*ESR?"}));

    // An error bit turns a successful operation into message 3.
    for (int bit : {0x04, 0x08, 0x10, 0x20}) {
        // The 0x01 bit is set together with each error bit to show that it does not hide the
        // error.
        session().esr = bit | 0x01;
        LONG result = 0;
        CComBSTR message;
        EXPECT_EQ(scope->SelfTest(&result, &message), kInstrumentError) << bit;
        EXPECT_EQ(ErrorText(), "QuorvelTessarion: Instrument error detected.  Use ErrorQuery() "
                               "to determine error(s).");
    }
    // Operation complete and power-on bits are no errors.
    session().esr = 0x01 | 0x80;
    EXPECT_EQ(scope->Reset(), S_OK);

    // The error query itself runs without the poll, which is back on afterwards.
    session().log.clear();
    // An error bit that the poll would report: ErrorQuery still succeeds, because it does not
    // poll.
    session().esr = 0x20;
    LONG code = 0;
    CComBSTR message;
    EXPECT_EQ(scope->ErrorQuery(&code, &message), S_OK);
    EXPECT_EQ(session().log, Log{":SYST:ERR?"});
    EXPECT_TRUE(Flag(*scope, &CDriver::get_QueryInstrumentStatus));
    // The poll is active again, and the esr value is still 0x20, so the very next Reset reports
    // the instrument error.
    EXPECT_EQ(scope->Reset(), kInstrumentError);
}

TEST_F(ScriptedInstrument, ResetForgetsTheStateEvenWhenItFails) {
    CCacheEntry<double>* entry = scope->GetCacheEntry<double>("IQuorvelTessarionChannel.Range");
    entry->SetValue(1.0);
    session().failing = "*RST;*OPC?";
    EXPECT_EQ(scope->Reset(), session().failResult);
    // The cached Range is invalidated even though "*RST;*OPC?" failed.
    EXPECT_FALSE(entry->IsValid());

    // ResetWithDefaults stops at a failed reset: no flag is re-applied.
    ASSERT_EQ(scope->put_RangeCheck(VARIANT_FALSE), S_OK);
    // The failed reset ends ResetWithDefaults before any flag is re-applied, so RangeCheck stays
    // off.
    EXPECT_EQ(scope->ResetWithDefaults(), session().failResult);
    EXPECT_FALSE(Flag(*scope, &CDriver::get_RangeCheck));
    session().failing.clear();
    EXPECT_EQ(scope->ResetWithDefaults(), S_OK);
    // The Initialize of this fixture used empty options, so the restored RangeCheck is true.
    EXPECT_TRUE(Flag(*scope, &CDriver::get_RangeCheck));
}

TEST_F(ScriptedInstrument, ResetWithDefaultsStopsAtAFailedPut) {
    // Only an Initialize that turned the status query on makes its put send "*CLS".
    ASSERT_EQ(scope->Close(), S_OK);
    session().log.clear();
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.7::INSTR", false, false,
                         "QueryInstrStatus=true, RangeCheck=false"),
              S_OK)
        << ErrorText();
    // Initialize's own exchanges are cleared, so only what ResetWithDefaults sends is logged.
    session().log.clear();
    ASSERT_EQ(scope->put_RangeCheck(VARIANT_TRUE), S_OK);
    session().failing = "*CLS";
    EXPECT_EQ(scope->ResetWithDefaults(), session().failResult);
    // Order of the steps: reset, the status poll after it, then the status-query flag is put back,
    // which sends "*CLS". That "*CLS" fails, so the later flags are never restored.
    EXPECT_EQ(session().log, (Log{"*RST;*OPC?@5000", "*ESR?", "*CLS"}));
    // RangeCheck comes after QueryInstrumentStatus: not restored.
    EXPECT_TRUE(Flag(*scope, &CDriver::get_RangeCheck));
}

TEST_F(ScriptedInstrument, DisableSendsNothing) {
    // Disable returns S_OK without any exchange with the instrument.
    EXPECT_EQ(scope->Disable(), S_OK);
    EXPECT_TRUE(session().log.empty());
}

} // namespace
} // namespace qv::testing
