// The frame on rows of every kind: simulation answered in the frame, commands formatted and
// published to the implementation, failures of the formatting, of the implementation and
// exceptions, nested calls, trace records, and a channel whose driver is gone.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "com/TestRows.h"
#include "support/ResultCodes.h"
#include "trace/TraceTestSupport.h"

namespace qv::testing {
namespace {

namespace rows = qv::testing::rows;
using test::Parse;
using test::ScratchFolder;

// An HRESULT that the frame itself never produces, so the tests can tell an implementation's own
// failure is passed through unchanged.
constexpr HRESULT kOwnFailure = MakeHResult(0x80040123u);

// A null BSTR is shown as "(null)" so that a cleared output can be told apart from an empty
// string.
std::string Utf8(BSTR s) {
    return s ? BstrToUtf8(s) : "(null)";
}

struct FrameError {
    std::string text;
    GUID iid{};
};
// GetErrorInfo takes the thread's error object and clears it. Each call therefore sees only the
// error set since the previous call. If nothing was set, it returns an empty text and IID_NULL.
FrameError TakeFrameError() {
    FrameError taken;
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return taken;
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text)))
        taken.text = text.ToUtf8();
    (void)info->GetGUID(&taken.iid);
    return taken;
}

class Frame : public ::testing::Test {
protected:
    // The session log and the recorded calls are cleared after Initialize, so traffic from
    // Initialize itself never counts toward a test's expectations.
    void Open(const char* options) {
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.7::INSTR", false, false, options), S_OK)
            << ErrorText();
        scope->session.log.clear();
        scope->recorder.calls.clear();
    }
    template <class I>
    CComPtr<I> Driver() {
        return scope->Interface<I>();
    }
    template <class I>
    CComPtr<I> OnChannel(size_t index) {
        // Returns null for a channel the model lacks, so tests can ASSERT on the interface instead
        // of dereferencing a missing channel.
        CRowChannel* channel = scope->Channel(index);
        return channel ? channel->Interface<I>() : nullptr;
    }
    // Nothing left on any stack of the driver and its channels.
    void ExpectStacksEmpty() {
        EXPECT_TRUE(scope->GetCallContextStack().IsEmpty());
        EXPECT_EQ(scope->GetCommandDepth(), 0u);
        EXPECT_EQ(scope->GetResponseFormatDepth(), 0u);
        // Only the first two channels are checked, because those are the only channels the tests
        // call. The ASSERT inside this void helper leaves the helper only, not the calling test.
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_NE(scope->Channel(i), nullptr);
            EXPECT_EQ(scope->Channel(i)->GetCommandDepth(), 0u);
            EXPECT_EQ(scope->Channel(i)->GetResponseFormatDepth(), 0u);
        }
    }
    // When nothing was recorded, a static default-constructed record is returned. Its fields can
    // then be compared without crashing after a failed size check.
    const ImplCall& LastCall() {
        static const ImplCall none;
        return scope->recorder.calls.empty() ? none : scope->recorder.calls.back();
    }

    ScopeHolder<CRowScope> scope;
};

// ---- simulation ---------------------------------------------------------------------------------

TEST_F(Frame, SimulatedPropertiesAnswerFromTheCacheOrTheirDefault) {
    // In simulation, the frame itself answers property getters and setters from the cache or a
    // default; only methods reach an implementation.
    Open("Simulate=true");
    auto acquisition = Driver<rows::IQuorvelTessarionAcquisition>();
    auto display = Driver<rows::IQuorvelTessarionDisplay>();
    auto system = Driver<rows::IQuorvelTessarionSystem>();
    auto status = Driver<rows::IQuorvelTessarionStatus>();
    auto operation = Driver<IIviDriverOperation>();
    auto utility = Driver<IIviDriverUtility>();
    ASSERT_TRUE(acquisition && display && system && status && operation && utility);

    auto interpolation = [&] {
        QuorvelTessarionInterpolationEnum value{};
        EXPECT_EQ(acquisition->get_Interpolation(&value), S_OK);
        return static_cast<int>(value);
    };
    // Before any put, the getter answers the default value, 1.
    EXPECT_EQ(interpolation(), 1);
    // Any value is stored, one without a keyword too: nothing is formatted.
    ASSERT_EQ(acquisition->put_Interpolation(static_cast<QuorvelTessarionInterpolationEnum>(7)),
              S_OK);
    // Simulation stores 7 even though the keyword table has no row for it. Without simulation the
    // same put fails with kInvalidValue, because there the value must be formatted.
    EXPECT_EQ(interpolation(), 7);

    // Each way of invalidating the cache brings the default back.
    const std::function<HRESULT()> invalidations[] = {
        [&] { return operation->InvalidateAllAttributes(); },
        [&] { return operation->put_Cache(VARIANT_FALSE); },
        [&] { return utility->Reset(); },
        [&] { return utility->ResetWithDefaults(); },
    };
    // Each round writes SineX, reads back 2, invalidates the cache, then reads the default 1
    // again. A way of invalidating that left the cached value in place would fail here.
    for (const auto& invalidate : invalidations) {
        ASSERT_EQ(acquisition->put_Interpolation(QuorvelTessarionInterpolationSineX), S_OK);
        EXPECT_EQ(interpolation(), 2);
        ASSERT_EQ(invalidate(), S_OK) << ErrorText();
        EXPECT_EQ(interpolation(), 1);
    }

    VARIANT_BOOL labels = 0;
    EXPECT_EQ(display->get_LabelEnabled(&labels), S_OK);
    EXPECT_EQ(labels, VARIANT_TRUE);
    ASSERT_EQ(display->put_LabelEnabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(display->get_LabelEnabled(&labels), S_OK);
    EXPECT_EQ(labels, VARIANT_FALSE);

    CComBSTR date;
    ASSERT_EQ(system->get_Date(&date), S_OK);
    EXPECT_EQ(date.ToUtf8(), "2009, 03, 14");
    ASSERT_EQ(system->put_Date(CComBSTR("2024, 02, 29")), S_OK);
    date.Empty();
    ASSERT_EQ(system->get_Date(&date), S_OK);
    EXPECT_EQ(date.ToUtf8(), "2024, 02, 29");

    // Index parameters take no part in the key: every register shares the one value.
    ASSERT_EQ(status->put_Register(QuorvelTessarionStatusRegisterOperation,
                                   QuorvelTessarionStatusSubRegisterEnable, 42),
              S_OK);
    LONG reg = 0;
    // The write used Operation/Enable and this read uses StatusByte/Condition. The read still
    // returns 42, because the cache key ignores index parameters.
    ASSERT_EQ(status->get_Register(QuorvelTessarionStatusRegisterStatusByte,
                                   QuorvelTessarionStatusSubRegisterCondition, &reg),
              S_OK);
    EXPECT_EQ(reg, 42);

    // Fixed values.
    LONG length = 0;
    double rate = 0;
    CComBSTR serial;
    // These getters answer their fixed values whatever was written before.
    EXPECT_EQ(acquisition->get_RecordLength(&length), S_OK);
    EXPECT_EQ(length, 20000);
    EXPECT_EQ(acquisition->get_SampleRate(&rate), S_OK);
    EXPECT_EQ(rate, 2e10);
    EXPECT_EQ(system->get_SerialNumber(&serial), S_OK);
    EXPECT_EQ(serial.ToUtf8(), "0123456789");

    // None of them reached an implementation; methods do.
    EXPECT_TRUE(scope->recorder.calls.empty());
    ASSERT_EQ(status->Preset(), S_OK);
    EXPECT_EQ(scope->recorder.Impls(), std::vector<std::string>{"TestStatus_Preset"});
    ExpectStacksEmpty();
}

TEST_F(Frame, EachChannelKeepsItsOwnSimulatedValues) {
    // Simulated values are cached per channel. Writing channel one's offset and label leaves
    // channel two reading its defaults.
    Open("Simulate=true");
    auto one = OnChannel<rows::IQuorvelTessarionChannel>(0);
    auto two = OnChannel<rows::IQuorvelTessarionChannel>(1);
    ASSERT_TRUE(one && two);
    ASSERT_EQ(one->put_Offset(1.5), S_OK);
    ASSERT_EQ(one->put_Label(CComBSTR("probe A")), S_OK);
    // The offset is preset to -1 so that the 0.0 expected next proves the getter wrote its
    // default.
    double offset = -1;
    EXPECT_EQ(two->get_Offset(&offset), S_OK);
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(one->get_Offset(&offset), S_OK);
    EXPECT_EQ(offset, 1.5);
    CComBSTR label;
    EXPECT_EQ(two->get_Label(&label), S_OK);
    EXPECT_EQ(label.ToUtf8(), "HELLO");
    label.Empty();
    EXPECT_EQ(one->get_Label(&label), S_OK);
    EXPECT_EQ(label.ToUtf8(), "probe A");
    double sense = 0;
    QuorvelTessarionChannelProtectionEnum protection{};
    EXPECT_EQ(two->get_ProbeSense(&sense), S_OK);
    EXPECT_EQ(sense, 10.0);
    EXPECT_EQ(two->get_Protection(&protection), S_OK);
    EXPECT_EQ(static_cast<int>(protection), 0);
    EXPECT_TRUE(scope->recorder.calls.empty());
    ExpectStacksEmpty();
}

// ---- commands
// -------------------------------------------------------------------------------------

// What the implementation finds on its node's stacks: the row's command, formatted with the
// channel number first on a channel, and the reply format of a getter or token method.
TEST_F(Frame, TheImplementationFindsTheFormattedCommand) {
    // Without simulation, every call runs its implementation. The commands are pushed for the
    // implementation to send, and the test implementations send nothing.
    Open("");
    auto acquisition = Driver<rows::IQuorvelTessarionAcquisition>();
    auto system = Driver<rows::IQuorvelTessarionSystem>();
    auto status = Driver<rows::IQuorvelTessarionStatus>();
    auto delay = Driver<rows::IQuorvelTessarionMultiWaveformMeasurement>();
    auto display = Driver<rows::IQuorvelTessarionDisplay>();
    auto measurements = Driver<rows::IQuorvelTessarionMeasurements>();
    auto one = OnChannel<rows::IQuorvelTessarionChannel>(0);
    auto two = OnChannel<rows::IQuorvelTessarionChannel>(1);
    auto meas = OnChannel<rows::IQuorvelTessarionMeasurement>(1);
    ASSERT_TRUE(acquisition && system && status && delay && display && measurements && one && two &&
                meas);

    double value = 0;
    LONG count = 0;
    VARIANT_BOOL flag = 0;
    CComBSTR text;
    QuorvelTessarionVerticalCouplingEnum coupling{};
    QuorvelTessarionInterpolationEnum interpolation{};
    struct Case {
        std::function<HRESULT()> call;
        const char* impl;
        const char* command;
        // A nullptr reply means no reply format was pushed. An empty string means a token method
        // pushed an empty reply format.
        const char* reply; // null: no reply format pushed
    } cases[] = {
        {[&] { return two->put_Offset(1.5); }, "TestChannel_put_Offset", "CHAN2:OFFS 1.5", nullptr},
        {[&] { return two->get_Offset(&value); }, "TestChannel_get_Offset", "CHAN2:OFFS?", "%lg"},
        {[&] { return one->put_Label(CComBSTR("ab")); }, "TestChannel_put_Label",
         "CHAN1:LAB \"ab\"", nullptr},
        // A null string is the empty string.
        {[&] { return one->put_Label(nullptr); }, "TestChannel_put_Label", "CHAN1:LAB \"\"",
         nullptr},
        {[&] { return one->put_Coupling(QuorvelTessarionVerticalCouplingGnd); },
         "TestChannel_put_Coupling", "CHAN1:INP GND", nullptr},
        {[&] { return one->get_Coupling(&coupling); }, "TestChannel_get_Coupling", "CHAN1:INP?",
         "%{QuorvelTessarionVerticalCouplingEnum}s"},
        {[&] { return one->put_Enabled(VARIANT_TRUE); }, "TestChannel_put_Enabled", "CHAN1:DISP 1",
         nullptr},
        {[&] { return two->put_Enabled(VARIANT_FALSE); }, "TestChannel_put_Enabled", "CHAN2:DISP 0",
         nullptr},
        {[&] { return two->ClearProtection(); }, "TestChannel_ClearProtection", "CHAN2:PROT:CLE",
         nullptr},
        // Token methods: the keyword alone, no channel number, and an empty reply format; each
        // property key selects its own keyword table.
        {[&] {
             return meas->FetchWaveformMeasurement(QuorvelTessarionMeasurementFrequency, &value);
         },
         "TestMeasurement_FetchWaveformMeasurement", "FREQ", ""},
        {[&] {
             return meas->FetchWaveformMeasurement(QuorvelTessarionMeasurementVoltageAverage,
                                                   &value);
         },
         "TestMeasurement_FetchWaveformMeasurement", "VAV", ""},
        {[&] { return meas->FunctionName(QuorvelTessarionMeasurementVoltageAverage, &text); },
         "TestMeasurement_FunctionName", "VMID", ""},
        {[&] { return acquisition->put_Interpolation(QuorvelTessarionInterpolationSineX); },
         "TestAcquisition_put_Interpolation", "ACQ:INT ON", nullptr},
        {[&] { return acquisition->get_Interpolation(&interpolation); },
         "TestAcquisition_get_Interpolation", "ACQ:INT?", "%{QuorvelTessarionInterpolationEnum}s"},
        {[&] { return acquisition->get_RecordLength(&count); }, "TestAcquisition_get_RecordLength",
         "WAV:POIN?", "%d"},
        {[&] {
             // Only the two slopes appear in the command. The channel name and the two integers
             // take no part in it.
             return delay->ConfigureDelay(CComBSTR("Channel2"),
                                          QuorvelTessarionMeasurementSlopeNegative,
                                          QuorvelTessarionMeasurementSlopePositive, 3, 4);
         },
         "TestMultiWaveformMeasurement_ConfigureDelay", "NEG,POS", nullptr},
        {[&] { return status->Preset(); }, "TestStatus_Preset", "*CLS;:OPEE 31", nullptr},
        {[&] { return measurements->Abort(); }, "TestMeasurements_Abort", "STOP", nullptr},
        {[&] { return system->put_Date(CComBSTR("2024, 01, 02")); }, "TestSystem_put_Date",
         "SYST:DATE 2024, 01, 02", nullptr},
        {[&] { return display->put_LabelEnabled(VARIANT_TRUE); }, "TestDisplay_put_LabelEnabled",
         "DISP:LAB 1", nullptr},
        {[&] { return display->get_LabelEnabled(&flag); }, "TestDisplay_get_LabelEnabled",
         "DISP:LAB?", "%{VARIANT_BOOL}s"},
    };
    // Each case must record exactly one implementation call. At that point one command and one
    // call context are on the stacks, and a reply format is present only for getters and token
    // methods. The stacks are empty again once the call returns.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        scope->recorder.calls.clear();
        text.Empty();
        ASSERT_EQ(c.call(), S_OK) << ErrorText();
        ASSERT_EQ(scope->recorder.calls.size(), 1u);
        const ImplCall& call = LastCall();
        EXPECT_EQ(call.impl, c.impl);
        EXPECT_EQ(call.command, c.command);
        EXPECT_EQ(call.commandDepth, 1u);
        EXPECT_EQ(call.replyDepth, c.reply ? 1u : 0u);
        EXPECT_EQ(call.replyFormat, c.reply ? c.reply : "");
        EXPECT_EQ(call.contextDepth, 1u);
        ExpectStacksEmpty();
    }

    // Rows without a command push none; the implementation runs all the same.
    scope->recorder.calls.clear();
    // A row without a command pushes neither a command nor a reply format, yet the implementation
    // still runs under its own call context.
    ASSERT_EQ(acquisition->get_SampleRate(&value), S_OK);
    ASSERT_EQ(LastCall().impl, "TestAcquisition_get_SampleRate");
    EXPECT_EQ(LastCall().commandDepth, 0u);
    EXPECT_EQ(LastCall().replyDepth, 0u);
    EXPECT_EQ(LastCall().contextMethod, "get_SampleRate");
    // Nothing reached the instrument: the implementations send nothing here.
    EXPECT_TRUE(scope->session.log.empty());
}

// Only the [out, retval] value is cleared before the implementation runs; [out] and [in, out]
// values reach it as the caller passed them.
TEST_F(Frame, OnlyTheReturnValueIsCleared) {
    Open("");
    auto channel = OnChannel<rows::IQuorvelTessarionChannel>(0);
    auto meas = OnChannel<rows::IQuorvelTessarionMeasurement>(0);
    auto activity = Driver<rows::IQuorvelTessarionMultiWaveformMeasurement>();
    ASSERT_TRUE(channel && meas && activity);
    std::vector<std::string> seen;
    // Each entry of args points to a parameter as declared. args[0] here is the BSTR* of
    // get_Label, so dereferencing twice reads the value the implementation receives.
    scope->recorder.actions["TestChannel_get_Label"] = [&](CNode&, void* const* args) {
        seen.push_back(Utf8(**static_cast<BSTR**>(args[0])));
        return S_OK;
    };
    scope->recorder.actions["TestMeasurement_FunctionName"] = [&](CNode&, void* const* args) {
        // args[1] is used because args[0] of FunctionName holds the measurement key, so the string
        // output is the second slot.
        seen.push_back(Utf8(**static_cast<BSTR**>(args[1])));
        return S_OK;
    };
    scope->recorder.actions["TestMultiWaveformMeasurement_ReadActivity"] = [&](CNode&,
                                                                               void* const* args) {
        seen.push_back(std::to_string(**static_cast<LONG**>(args[0])));
        return S_OK;
    };
    // An [out] value is the caller's: cleared, never freed.
    BSTR callers = SysAllocString(u"caller's");
    BSTR label = callers;
    ASSERT_EQ(channel->get_Label(&label), S_OK);
    SysFreeString(callers);
    CComBSTR name("caller's name");
    ASSERT_EQ(meas->FunctionName(QuorvelTessarionMeasurementFrequency, &name), S_OK);
    LONG edges = 17, levels = 2;
    // The [out] edges value reaches the implementation as 17, not cleared. The expected list
    // therefore reads "(null)" for the cleared return value, followed by the caller's name and 17
    // passed through as the caller gave them.
    ASSERT_EQ(activity->ReadActivity(&edges, &levels), S_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"(null)", "caller's name", "17"}));
}

// ---- failures -----------------------------------------------------------------------------------

TEST_F(Frame, AFormattingFailureStopsBeforeTheImplementation) {
    // Without simulation, a value outside the keyword table cannot be formatted. The call fails
    // with kInvalidValue, and its error text names the method, before any implementation is
    // reached.
    Open("");
    auto acquisition = Driver<rows::IQuorvelTessarionAcquisition>();
    ASSERT_TRUE(acquisition);
    // A value without a row in the keyword table.
    EXPECT_EQ(acquisition->put_Interpolation(static_cast<QuorvelTessarionInterpolationEnum>(7)),
              kInvalidValue);
    EXPECT_NE(ErrorText().find("put_Interpolation"), std::string::npos);
    EXPECT_TRUE(scope->recorder.calls.empty());
    ExpectStacksEmpty();
}

TEST_F(Frame, AFailingImplementationLeavesTheReturnValueCleared) {
    Open("");
    auto channel = OnChannel<rows::IQuorvelTessarionChannel>(1);
    ASSERT_TRUE(channel);
    // Both getters get an implementation that fails with its own code and its own description, set
    // through SetErrorDescription.
    for (const char* impl : {"TestChannel_get_Offset", "TestChannel_get_Label"})
        scope->recorder.actions[impl] = [](CNode&, void* const*) {
            return SetErrorDescription(kOwnFailure, IID_NULL, "test", "the implementation's own");
        };
    // The offset starts at 7.5 and the label as a non-null pointer that was never allocated.
    // Afterwards the offset is 0.0 and the label null: the return value is cleared before the
    // implementation runs, stays cleared on failure, and the old pointer is overwritten without
    // being freed.
    double offset = 7.5;
    EXPECT_EQ(channel->get_Offset(&offset), kOwnFailure);
    EXPECT_EQ(offset, 0.0);
    // The implementation's description reaches the caller unchanged; the frame does not replace it
    // with text of its own.
    EXPECT_EQ(ErrorText(), "the implementation's own");
    BSTR label = reinterpret_cast<BSTR>(0x40);
    EXPECT_EQ(channel->get_Label(&label), kOwnFailure);
    EXPECT_EQ(label, nullptr);
    ExpectStacksEmpty();
}

// An exception never leaves the entry point: the stacks and locks are undone, the result is
// E_OUTOFMEMORY or E_UNEXPECTED with error information naming the interface, and the trace
// record ends with that result.
TEST_F(Frame, ExceptionsBecomeResultsWithErrorInformation) {
    ScratchFolder folder;
    const test::fs::path file = folder.path / "exceptions.xml";
    Open(("DriverSetup=Trace=true, TraceName=" + file.string()).c_str());
    auto channel = OnChannel<rows::IQuorvelTessarionChannel>(0);
    auto acquisition = Driver<rows::IQuorvelTessarionAcquisition>();
    ASSERT_TRUE(channel && acquisition);
    // Three kinds of exception are raised. bad_alloc becomes E_OUTOFMEMORY. A std::exception
    // becomes E_UNEXPECTED with what() appended after a line break. A thrown non-exception value
    // becomes E_UNEXPECTED with the plain text.
    scope->recorder.actions["TestChannel_put_Offset"] = [](CNode&, void* const*) -> HRESULT {
        throw std::bad_alloc();
    };
    scope->recorder.actions["TestAcquisition_get_Interpolation"] =
        [](CNode&, void* const*) -> HRESULT { throw std::runtime_error("boom"); };
    scope->recorder.actions["TestAcquisition_get_SampleRate"] =
        [](CNode&, void* const*) -> HRESULT { throw 42; };

    EXPECT_EQ(channel->put_Offset(1.0), E_OUTOFMEMORY);
    FrameError error = TakeFrameError();
    EXPECT_EQ(error.text, "QuorvelTessarion: Could not allocate necessary memory.");
    // The error information carries the IID of the interface that was called, a channel interface
    // here and the driver's acquisition interface next.
    EXPECT_EQ(error.iid, rows::IQuorvelTessarionChannel::iid);

    QuorvelTessarionInterpolationEnum interpolation{};
    EXPECT_EQ(acquisition->get_Interpolation(&interpolation), E_UNEXPECTED);
    error = TakeFrameError();
    EXPECT_EQ(error.text, "QuorvelTessarion: Unrecoverable failure.\r\nboom");
    EXPECT_EQ(error.iid, rows::IQuorvelTessarionAcquisition::iid);

    double rate = 1;
    EXPECT_EQ(acquisition->get_SampleRate(&rate), E_UNEXPECTED);
    EXPECT_EQ(TakeFrameError().text, "QuorvelTessarion: Unrecoverable failure.");
    ExpectStacksEmpty();

    // The locks were left: another thread gets through.
    HRESULT other = E_FAIL;
    // This call on another thread would block if an exception had left the driver's lock held. It
    // succeeds and is traced as the fourth record.
    std::thread([&] {
        double offset = 0;
        other = channel->get_Offset(&offset);
    }).join();
    EXPECT_EQ(other, S_OK);

    // The trace file is closed before it is parsed, and each method record is read with its
    // HRESULT in hexadecimal.
    ASSERT_EQ(scope->GetTraceFile()->Close(), S_OK);
    const pugi::xml_document doc = Parse(file);
    std::vector<std::string> results;
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method"))
        results.push_back(std::string(m.attribute("Name").value()) + " " +
                          m.child("HRESULT").attribute("Value").value());
    EXPECT_EQ(results,
              (std::vector<std::string>{"put_Offset 0x8007000E", "get_Interpolation 0x8000FFFF",
                                        "get_SampleRate 0x8000FFFF", "get_Offset 0x00000000"}));
}

// The default body of a row whose implementation has not been written yet.
TEST_F(Frame, AnImplementationNotWrittenYetSaysSo) {
    Open("");
    auto system = Driver<rows::IQuorvelTessarionSystem>();
    // The action stands in for a row's default body. It reports E_NOTIMPL with the implementation
    // name in the text and the called interface's IID.
    scope->recorder.actions["TestSystem_PutState"] = [](CNode& node, void* const*) {
        return ReportNotImplementedYet(node, "TestSystem_PutState");
    };
    SAFEARRAY* state = nullptr;
    EXPECT_EQ(system->PutState(&state), E_NOTIMPL);
    const FrameError error = TakeFrameError();
    EXPECT_EQ(error.text, "QuorvelTessarion: TestSystem_PutState is not implemented yet.");
    EXPECT_EQ(error.iid, rows::IQuorvelTessarionSystem::iid);
}

// ---- nested calls and the trace
// -------------------------------------------------------------------

TEST_F(Frame, NestedCallsStackTheirOwnContextAndCommand) {
    ScratchFolder folder;
    const test::fs::path file = folder.path / "nested.xml";
    Open(("DriverSetup=Trace=true, TraceName=" + file.string()).c_str());
    auto channel = OnChannel<rows::IQuorvelTessarionChannel>(1);
    ASSERT_TRUE(channel);
    std::vector<std::string> seen;
    // The outer implementation calls put_Label on the same channel, then get_Cache on the driver.
    // Between and after these nested calls it records the head of the command stack and of the
    // driver's context stack.
    scope->recorder.actions["TestChannel_put_Offset"] = [&](CNode& node, void* const*) {
        auto* self = dynamic_cast<CRowChannel*>(&node);
        HRESULT hr = self->Interface<rows::IQuorvelTessarionChannel>()->put_Label(CComBSTR("n"));
        // The inner call's entries are gone; the outer command is the head again.
        seen.push_back(node.GetCurrentCommand().GetString());
        VARIANT_BOOL cache = 0;
        if (SUCCEEDED(hr))
            hr = scope->Interface<IIviDriverOperation>()->get_Cache(&cache);
        seen.push_back(scope->GetCallContextStack().Head()->GetMethodName().GetString());
        return hr;
    };
    ASSERT_EQ(channel->put_Offset(2.5), S_OK) << ErrorText();
    // Only two calls are recorded: the outer put_Offset is recorded before its action runs, and
    // the nested put_Label second. get_Cache adds nothing to the recorder.
    ASSERT_EQ(scope->recorder.calls.size(), 2u);
    const ImplCall& inner = scope->recorder.calls[1];
    EXPECT_EQ(inner.impl, "TestChannel_put_Label");
    EXPECT_EQ(inner.command, "CHAN2:LAB \"n\"");
    // During the inner call, the outer command and context are still below the inner ones, so both
    // depths are 2.
    EXPECT_EQ(inner.commandDepth, 2u);
    EXPECT_EQ(inner.contextDepth, 2u);
    EXPECT_EQ(inner.contextMethod, "put_Label");
    EXPECT_EQ(seen, (std::vector<std::string>{"CHAN2:OFFS 2.5", "put_Offset"}));
    ExpectStacksEmpty();

    ASSERT_EQ(scope->GetTraceFile()->Close(), S_OK);
    const pugi::xml_document doc = Parse(file);
    // Nested calls appear as Method elements inside the outer record, in call order. The
    // driver-interface get_Cache is nested too.
    const pugi::xml_node outer = doc.child("TraceRecords").child("Method");
    EXPECT_STREQ(outer.attribute("Name").value(), "put_Offset");
    EXPECT_STREQ(outer.attribute("Interface").value(), "IQuorvelTessarionChannel");
    std::vector<std::string> nested;
    for (pugi::xml_node m : outer.children("Method"))
        nested.push_back(std::string(m.attribute("Interface").value()) + "." +
                         m.attribute("Name").value());
    EXPECT_EQ(nested, (std::vector<std::string>{"IQuorvelTessarionChannel.put_Label",
                                                "IIviDriverOperation.get_Cache"}));
}

// Parameter records: In values, the Out value the call leaves, arrays in their declared
// direction and the In array under "*" and its name.
TEST_F(Frame, TraceRecordsFollowTheParameterKinds) {
    ScratchFolder folder;
    const test::fs::path file = folder.path / "records.xml";
    // Simulation is on here, so getters answer from the frame, and every call still writes a trace
    // record.
    Open(("Simulate=true, DriverSetup=Trace=true, TraceName=" + file.string()).c_str());
    auto system = Driver<rows::IQuorvelTessarionSystem>();
    auto channel = OnChannel<rows::IQuorvelTessarionChannel>(0);
    auto measurement = OnChannel<rows::IIviScopeMeasurement>(0);
    ASSERT_TRUE(system && channel && measurement);
    CComBSTR date;
    ASSERT_EQ(system->get_Date(&date), S_OK);
    ASSERT_EQ(channel->put_Offset(0.25), S_OK);
    SAFEARRAYBOUND bound{3, 0};
    SAFEARRAY* state = SafeArrayCreate(VT_UI1, 1, &bound);
    ASSERT_EQ(system->PutState(&state), S_OK);
    ASSERT_EQ(system->GetState(&state), S_OK);
    SAFEARRAY* low = nullptr;
    SAFEARRAY* high = nullptr;
    double x0 = 0, dx = 0;
    ASSERT_EQ(measurement->ReadWaveformMinMax(100, &low, &high, &x0, &dx), S_OK);
    SafeArrayDestroy(state);
    ASSERT_EQ(scope->GetTraceFile()->Close(), S_OK);

    const pugi::xml_document doc = Parse(file);
    std::vector<std::string> records;
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method")) {
        std::string line = m.attribute("Name").value();
        for (pugi::xml_node p : m.children("Parameter"))
            line += std::string(" ") + p.attribute("Name").value() + ":" +
                    p.attribute("Direction").value() +
                    (p.attribute("Value") ? std::string("=") + p.attribute("Value").value() : "");
        records.push_back(line);
    }
    // An In value is recorded as passed. An Out value is recorded as the call left it. An [in,
    // out] array appears twice, as passed in and as returned. The In array of PutState is named
    // "*Data" and has no Value. The Out arrays of ReadWaveformMinMax carry no Value either.
    EXPECT_EQ(records, (std::vector<std::string>{
                           "get_Date val:Out=2009, 03, 14",
                           "put_Offset val:In=0.25",
                           "PutState *Data:In",
                           "GetState pData:InOut pData:InOut",
                           "ReadWaveformMinMax MaxTimeMilliseconds:In=100 MinWaveform:Out "
                           "MaxWaveform:Out InitialX:Out=0 XIncrement:Out=0",
                       }));
}

// An [in, out] array is the caller's: the frame neither clears nor frees what the caller passed,
// records it as passed in and again as the call returned it. Enumerations travel as 32-bit
// integers; an interface the call hands out is recorded by reference.
TEST_F(Frame, InOutArraysEnumerationsAndInterfacesInTheTrace) {
    ScratchFolder folder;
    const test::fs::path file = folder.path / "kinds.xml";
    // TraceArraySizeMax=2 caps the recorded elements. The three-element array the caller passes in
    // is recorded as [1] [2] only.
    Open(("Simulate=true, DriverSetup=Trace=true, TraceArray=true, TraceArraySizeMax=2, "
          "TraceName=" +
          file.string())
             .c_str());
    auto system = Driver<rows::IQuorvelTessarionSystem>();
    auto status = Driver<rows::IQuorvelTessarionStatus>();
    auto measurements = Driver<rows::IQuorvelTessarionMeasurements>();
    ASSERT_TRUE(system && status && measurements);

    // The implementation hands back an array of its own; the caller's stays the caller's.
    SAFEARRAY* returned = nullptr;
    std::vector<std::string> seen;
    scope->recorder.actions["TestSystem_GetState"] = [&](CNode&, void* const* args) {
        // args[0] points to the SAFEARRAY** parameter. The action reports the caller's array by
        // its dimension count, or "(null)" if none, and then replaces it with a new one-element
        // array holding 9.
        SAFEARRAY** data = *static_cast<SAFEARRAY***>(args[0]);
        seen.push_back(*data ? std::to_string(SafeArrayGetDim(*data)) : "(null)");
        SAFEARRAYBOUND one{1, 0};
        returned = SafeArrayCreate(VT_UI1, 1, &one);
        LONG at = 0;
        BYTE nine = 9;
        (void)SafeArrayPutElement(returned, &at, &nine);
        *data = returned;
        return S_OK;
    };
    SAFEARRAYBOUND three{3, 0};
    SAFEARRAY* callers = SafeArrayCreate(VT_UI1, 1, &three);
    for (LONG i = 0; i < 3; ++i) {
        BYTE value = BYTE(i + 1);
        ASSERT_EQ(SafeArrayPutElement(callers, &i, &value), S_OK);
    }
    SAFEARRAY* state = callers;
    // The caller's pointer now holds the implementation's array. The original array was neither
    // cleared nor freed by the frame.
    ASSERT_EQ(system->GetState(&state), S_OK);
    EXPECT_EQ(state, returned);
    SAFEARRAY* none = nullptr;
    // A null [in, out] array reaches the implementation as null, and it is recorded as NumDims=0
    // on the way in.
    ASSERT_EQ(system->GetState(&none), S_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "(null)"}));
    // Both arrays are still whole: freed here once each.
    EXPECT_EQ(SafeArrayDestroy(callers), S_OK);
    EXPECT_EQ(SafeArrayDestroy(state), S_OK);
    // none now holds the array from the second call, so each of the three arrays is destroyed
    // exactly once.
    EXPECT_EQ(SafeArrayDestroy(none), S_OK);

    LONG value = 0;
    // Enumerated parameters are recorded as Int32. Both inputs appear as Value=2, and the Out
    // value as 0.
    ASSERT_EQ(status->get_Register(QuorvelTessarionStatusRegisterOperation,
                                   QuorvelTessarionStatusSubRegisterEnable, &value),
              S_OK);
    CComPtr<rows::IQuorvelTessarionMeasurement> item;
    // The interface that get_Item hands out is recorded as "(interface)" with DataType IUnknown,
    // rather than by its contents.
    ASSERT_EQ(measurements->get_Item(CComBSTR("Channel1"), &item), S_OK);
    ASSERT_EQ(scope->GetTraceFile()->Close(), S_OK);

    const pugi::xml_document doc = Parse(file);
    std::vector<std::string> records;
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method")) {
        std::string line = m.attribute("Name").value();
        for (pugi::xml_node p : m.children("Parameter")) {
            line += std::string(" ") + p.attribute("Name").value() + ":" +
                    p.attribute("Direction").value();
            for (const char* attribute : {"Value", "NumDims", "DimSizes", "DataType"})
                if (p.attribute(attribute))
                    line += std::string(" ") + attribute + "=" + p.attribute(attribute).value();
            for (pugi::xml_node e : p.children("Element"))
                line += std::string(" [") + e.attribute("Value").value() + "]";
        }
        records.push_back(line);
    }
    EXPECT_EQ(records,
              (std::vector<std::string>{
                  "GetState pData:InOut NumDims=1 DimSizes=3 DataType=Byte[] [1] [2] "
                  "pData:InOut NumDims=1 DimSizes=1 DataType=Byte[] [9]",
                  "GetState pData:InOut NumDims=0 pData:InOut NumDims=1 DimSizes=1 "
                  "DataType=Byte[] [9]",
                  "get_Register Register:In Value=2 DataType=Int32 SubRegister:In Value=2 "
                  "DataType=Int32 val:Out Value=0 DataType=Int32",
                  "get_Item Name:In Value=Channel1 DataType=String val:Out Value=(interface) "
                  "DataType=IUnknown",
              }));
}

// ---- a channel whose driver is gone
// ---------------------------------------------------------------

TEST(FrameChannel, AChannelAfterCloseAnswersMessage12WithoutItsDriver) {
    // CreateInstance leaves the count at zero. The AddRef makes this test the owner, so it can
    // release the driver while a channel is still held.
    CComObject<CRowScope>* driver = nullptr;
    ASSERT_EQ(CComObject<CRowScope>::CreateInstance(&driver), S_OK);
    driver->AddRef();
    ASSERT_EQ(Initialize(*driver, "TCPIP0::192.0.2.7::INSTR", false, false, "Simulate=true"), S_OK);
    CComPtr<rows::IQuorvelTessarionChannel> channel =
        driver->Channel(0)->Interface<rows::IQuorvelTessarionChannel>();
    ASSERT_TRUE(channel);
    // The temporary CComPtr from Interface releases its reference at the end of this statement, so
    // only the test's own reference keeps the driver alive.
    ASSERT_EQ(driver->Interface<IIviDriver>()->Close(), S_OK);

    // Round 0 runs with the driver closed but still alive; round 1 runs after it has been freed.
    // Both must refuse in the same way.
    for (int round = 0; round < 2; ++round) {
        double offset = 3.5;
        EXPECT_EQ(channel->get_Offset(&offset), kNotInitialized);
        // The refusal happens before the return value would be cleared, so the caller's 3.5
        // survives. A failing implementation, by contrast, leaves it zeroed.
        EXPECT_EQ(offset, 3.5);
        const FrameError error = TakeFrameError();
        EXPECT_EQ(error.text,
                  "QuorvelTessarion: A connection to the instrument has not been established.");
        EXPECT_EQ(error.iid, rows::IQuorvelTessarionChannel::iid);
        // The second round runs with the driver freed: nothing may reach it.
        if (round == 0) {
            // The refused call left no context on the driver, which is checked before the driver's
            // last reference is dropped.
            EXPECT_TRUE(driver->GetCallContextStack().IsEmpty());
            driver->Release();
        }
    }
}

} // namespace
} // namespace qv::testing
