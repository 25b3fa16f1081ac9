/*
 * Tests for the driver's error reporter, which raises COM error information on the calling thread
 * and returns an HRESULT. The fixture gives the reporter a fake call-context provider; tests push
 * a context with CCallContextScope before reporting, because the reporter takes the IID and method
 * name from the innermost context. TakeErrorInfo reads the record back after each report, and
 * kMessages holds the expected text, result and help context for message ids 1 to 57. Thread error
 * information is cleared before and after every test, so one test's record cannot satisfy another
 * test's checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/ErrorReporter.h"
#include "core/CallContext.h"
#include "ivic/DriverClsid.h"
#include "platform/com.h"
#include "platform/comdef.h"
#include "platform/oleauto.h"
#include "platform/unicode.h"

using namespace qv;

namespace {

// A call-context provider over a plain stack, throwing like the driver's when it is empty.
class FakeProvider : public ICallContextProvider {
public:
    // Throws when no context is pushed; ReportOutsideAnyCallDoesNotThrow shows the reporter
    // absorbs this and falls back to IID_NULL and an empty method name.
    const CCallContext* GetCurrentCallContext() override {
        if (stack.IsEmpty())
            throw _com_error(E_FAIL);
        return stack.Head();
    }
    // Public so tests can hand it to CCallContextScope, which pushes a context for the scope's
    // lifetime; Head is the innermost one.
    CCallContextStack stack;
};

// The fields of one IErrorInfo record, converted to UTF-8 for comparison; present stays false when
// the thread had no record.
struct ErrorFields {
    std::string description, source, helpFile;
    DWORD helpContext = 0;
    GUID iid{};
    bool present = false;
};

// Takes the length from SysStringLen rather than scanning for a terminator, so the whole BSTR is
// converted.
std::string ToUtf8(BSTR b) {
    return Utf16ToUtf8(std::u16string_view(b, SysStringLen(b)));
}

// GetErrorInfo also clears the thread's record, so each report can be read only once; tests call
// this once per report and rely on it to reset the thread.
ErrorFields TakeErrorInfo() {
    ErrorFields f;
    CComPtr<IErrorInfo> info;
    // Any result other than S_OK, including S_FALSE for "no record", returns with present false.
    if (GetErrorInfo(0, &info) != S_OK)
        return f;
    f.present = true;
    // One BSTR variable is reused: each getter overwrites it after the previous string was freed.
    BSTR b = nullptr;
    info->GetDescription(&b);
    f.description = ToUtf8(b);
    SysFreeString(b);
    info->GetSource(&b);
    f.source = ToUtf8(b);
    SysFreeString(b);
    info->GetHelpFile(&b);
    f.helpFile = ToUtf8(b);
    SysFreeString(b);
    info->GetHelpContext(&f.helpContext);
    info->GetGUID(&f.iid);
    return f;
}

// The IID of the fixture's context; tests compare the reported GUID against it to show which
// context was used.
constexpr IID kTestIid = MakeGuid("47ED524C-A398-11D4-BA58-000064657374");

class ErrorReporterTest : public ::testing::Test {
protected:
    // provider is declared before reporter, so it is constructed before reporter is given its
    // address.
    ErrorReporterTest() : reporter(Clsid(), &provider) {}
    static CLSID Clsid() {
        CLSID c;
        GetDriverClsid(&c);
        return c;
    }
    // Clears any record left on the thread, so a stale record cannot make a present check pass.
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }

    FakeProvider provider;
    CQuorvelTessarionErrorReporter reporter;
    // Its method name, get_Level, is the one the "...String" and "...Array" reports use when they
    // take no method argument.
    CCallContext context{kTestIid, "IIviScopeTrigger", "get_Level"};
};

// One expected message, keyed by the numeric MessageId value; helpContext 0 means no help file is
// expected.
struct MessageRow {
    int id;
    const char* text; // with <a> <b> <c> where the inserts go
    uint32_t hr;
    DWORD helpContext;
};

// Must list all 57 ids in order; the first test asserts the count, and
// GeneratedReportsRaiseTheirOwnRows looks rows up by id.
const MessageRow kMessages[] = {
    {1, "QuorvelTessarion: Success.", 0x00000000u, 0},
    {2, "QuorvelTessarion: Unrecoverable failure.", 0x80047000u, 0},
    {3, "QuorvelTessarion: Instrument error detected.  Use ErrorQuery() to determine error(s).",
     0x80047001u, 0},
    {4, "QuorvelTessarion: Cannot open file.", 0x80047002u, 0},
    {5, "QuorvelTessarion: Error reading file.", 0x80047003u, 0},
    {6, "QuorvelTessarion: Error writing file.", 0x80047004u, 0},
    {7, "QuorvelTessarion: The path name is invalid.", 0x8004700Bu, 0},
    {8, "QuorvelTessarion: Invalid value (<a>) for method <b>, parameter <c>.", 0x80047010u, 0},
    {9, "QuorvelTessarion: Does not support this class-compliant feature: method <a>.", 0x80047011u,
     0},
    {10, "QuorvelTessarion: Does not support this class-compliant feature: property <a>.",
     0x80047012u, 0},
    {11,
     "QuorvelTessarion: Does not support this class-compliant feature: (enumeration) value <a> "
     "passed as the value for parameter <b> in method <c>.",
     0x80047013u, 0},
    {12, "QuorvelTessarion: A connection to the instrument has not been established.", 0x8004701Du,
     0},
    {13, "QuorvelTessarion: Unknown channel name.", 0x80047020u, 0},
    {14, "QuorvelTessarion: Too many files are opened.", 0x80047023u, 0},
    {15, "QuorvelTessarion: A channel name is required.", 0x80047044u, 0},
    {16, "QuorvelTessarion: The option string is missing an option name.", 0x80047049u, 0},
    {17, "QuorvelTessarion: The option string is missing an option value.", 0x8004704Au, 0},
    {18, "QuorvelTessarion: The <a> name in the option string is unknown.", 0x8004704Bu, 0},
    {19, "QuorvelTessarion: The <a> value in the option string is unknown.", 0x8004704Cu, 0},
    {20, "QuorvelTessarion: Could not allocate necessary memory.", 0x80047056u, 0},
    {21, "QuorvelTessarion: Operation in progress.", 0x80047057u, 0},
    {22, "QuorvelTessarion: Null pointer passed for method <a>, parameter <b>.", 0x80047058u, 0},
    {23, "QuorvelTessarion: Unexpected response from the instrument.", 0x80047059u, 0},
    {24, "QuorvelTessarion: File not found.", 0x8004705Bu, 0},
    {25, "QuorvelTessarion: Invalid file format.", 0x8004705Cu, 0},
    {26, "QuorvelTessarion: The instrument status is not available.", 0x8004705Du, 0},
    {27, "QuorvelTessarion: Instrument ID query failed.", 0x8004705Eu, 0},
    {28, "QuorvelTessarion: Instrument reset failed.", 0x8004705Fu, 0},
    {29, "QuorvelTessarion: Unknown resource.", 0x80047060u, 0},
    {30, "QuorvelTessarion: The driver is already initialized.", 0x80047061u, 0},
    {31, "QuorvelTessarion: The simulation state cannot be changed.", 0x80047062u, 0},
    {32,
     "QuorvelTessarion: The number of levels in the selector is not valid for the <a> repeated "
     "capability.",
     0x80047063u, 0},
    {33, "QuorvelTessarion: The range <a> is not valid for the repeated capability <b>.",
     0x80047064u, 0},
    {34, "QuorvelTessarion: Unknown name in selector.", 0x80047065u, 0},
    {35, "QuorvelTessarion: The repeated capability selector is badly-formed.", 0x80047066u, 0},
    {36, "QuorvelTessarion: Unknown physical repeated capability selector.", 0x80047067u, 0},
    {37, "QuorvelTessarion: ID Query is not supported by this instrument.", 0x00047065u, 0},
    {38, "QuorvelTessarion: Reset is not supported by this instrument.", 0x00047066u, 0},
    {39, "QuorvelTessarion: Self test is not supported by this instrument.", 0x00047067u, 0},
    {40, "QuorvelTessarion: Error query is not supported by this instrument.", 0x00047068u, 0},
    {41, "QuorvelTessarion: Firmware revision query is not supported by this instrument.",
     0x00047069u, 0},
    {42, "QuorvelTessarion: Personality is not active.", 0x80044211u, 0},
    {43, "QuorvelTessarion: Personality is not installed.", 0x80044212u, 0},
    {44, "QuorvelTessarion: Personality is not licensed.", 0x80044213u, 0},
    {45, "QuorvelTessarion: IO error: <a>.", 0x80044214u, 0},
    {46, "QuorvelTessarion: IO timeout error: <a>.", 0x80044215u, 0},
    {47, "QuorvelTessarion: Instrument model does not support this feature: <a>.", 0x80044216u, 0},
    {48, "QuorvelTessarion: Error in call to wrapped driver: ViStatus = <a>.", 0x80044218u, 0},
    {49, "QuorvelTessarion: This feature is not supported: <a>", 0x80044001u, 0},
    {50, "QuorvelTessarion: Measurement configuration error: <a>", 0x80044002u, 0},
    {51, "QuorvelTessarion: At least one element in the retrieved waveform is invalid.",
     0x80044003u, 0},
    {52, "QuorvelTessarion: The maximum time for the operation to complete exceeded: <a>",
     0x80044004u, 0},
    {53, "QuorvelTessarion: Specified channel is not enabled.", 0x80042001u, 3},
    {54, "QuorvelTessarion: Unable to perform desired measurement operation.", 0x80042002u, 3},
    {55, "QuorvelTessarion: Maximum time exceeded before the operation completed.", 0x80042003u, 3},
    {56, "QuorvelTessarion: Invalid acquisition type.", 0x80042004u, 3},
    {57, "QuorvelTessarion: One of the elements in the waveform array is invalid.", 0x00042001u, 3},
};

// Replaces every <a>, <b> and <c> with A, B and C, matching what the first test passes as inserts;
// for example "Invalid value (<a>) for method <b>, parameter <c>." becomes "Invalid value (A) for
// method B, parameter C.".
std::string Fill(std::string t) {
    for (auto [from, to] : {std::pair{"<a>", "A"}, {"<b>", "B"}, {"<c>", "C"}}) {
        // Repeats the search until none is left, so a placeholder used twice is replaced each
        // time; 3 is the length of each placeholder.
        for (size_t p; (p = t.find(from)) != std::string::npos;)
            t.replace(p, 3, to);
    }
    return t;
}

TEST_F(ErrorReporterTest, EveryMessageHasItsTextResultAndHelpContext) {
    // Fails when a message is added or removed without updating the table.
    ASSERT_EQ(std::size(kMessages), 57u);
    CCallContextScope scope(provider.stack, &context);
    for (const auto& row : kMessages) {
        SCOPED_TRACE(row.id);
        // Every message gets the same three inserts; messages with fewer placeholders simply do
        // not use the extra ones.
        HRESULT hr = reporter.ReportError(static_cast<MessageId>(row.id), "A", "B", "C");
        // Message 1 maps to success, which would hide the report: it comes back as an exception.
        EXPECT_EQ(static_cast<uint32_t>(hr), row.hr == 0 ? 0x80020009u : row.hr);
        ErrorFields f = TakeErrorInfo();
        ASSERT_TRUE(f.present);
        EXPECT_EQ(f.description, Fill(row.text));
        EXPECT_EQ(f.helpContext, row.helpContext);
        // Only rows with a nonzero help context, ids 53 to 57 in the table, expect the help file
        // name.
        EXPECT_EQ(f.helpFile, row.helpContext ? "QuorvelTessarion.chm" : "");
        EXPECT_EQ(f.iid, kTestIid);
    }
}

TEST_F(ErrorReporterTest, NullPointerNamesMethodAndParameterWithoutHelp) {
    CCallContextScope scope(provider.stack, &context);
    // The third argument is empty and the description ends at the parameter with no "\r\n" line.
    HRESULT hr = reporter.ReportNullPointer("ReadAcquisitionRecord", "pdStartTime", "");
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x80047058u);
    ErrorFields f = TakeErrorInfo();
    EXPECT_EQ(f.description, "QuorvelTessarion: Null pointer passed for method "
                             "ReadAcquisitionRecord, parameter pdStartTime.");
    EXPECT_EQ(f.helpFile, "");
    EXPECT_EQ(f.helpContext, 0u);
}

TEST_F(ErrorReporterTest, DetailFollowsOnANewLine) {
    CCallContextScope scope(provider.stack, &context);
    (void)reporter.ReportUnexpectedResponse("Method X received unrecognized string 'Y'.");
    EXPECT_EQ(TakeErrorInfo().description,
              "QuorvelTessarion: Unexpected response from the instrument.\r\n"
              "Method X received unrecognized string 'Y'.");
    (void)reporter.ReportErrorWithText(MessageId::IoError, "", "boom");
    // With an empty first text, "boom" fills the message's insert and no "\r\n" line follows.
    EXPECT_EQ(TakeErrorInfo().description, "QuorvelTessarion: IO error: boom.");
}

// Each typed operation puts its arguments in the message's places in its own order.
TEST_F(ErrorReporterTest, TypedOperationsFillInsertsInOrder) {
    // Every row runs inside this scope, so reports that take no method argument name get_Level.
    CCallContextScope scope(provider.stack, &context);
    // A UTF-16 string; the expected description holds the same characters in UTF-8.
    const char16_t wide[] = u"\u00b5s";
    struct Row {
        // Each lambda captures reporter by reference and performs one report when called in the
        // loop below.
        std::function<HRESULT()> call;
        uint32_t hr;
        std::string description;
    };
    const std::string P = "QuorvelTessarion: ";
    // Shows how each argument is formatted: false as False, 255 with "0x%02X" as 0xFF, 0.5 with
    // "%.3lf" as 0.500; for ReportMaxTimeExceeded the second argument becomes the detail line.
    const Row rows[] = {
        {[&] { return reporter.ReportInvalidBool("put_Enabled", "val", false); }, 0x80047010u,
         P + "Invalid value (False) for method put_Enabled, parameter val."},
        {[&] { return reporter.ReportInvalidBoolString("val", true); }, 0x80047010u,
         P + "Invalid value (True) for method get_Level, parameter val."},
        {[&] { return reporter.ReportInvalidInt("m", "p", 255, "0x%02X"); }, 0x80047010u,
         P + "Invalid value (0xFF) for method m, parameter p."},
        {[&] { return reporter.ReportInvalidDouble("m", "p", 0.5, "%.3lf"); }, 0x80047010u,
         P + "Invalid value (0.500) for method m, parameter p."},
        {[&] { return reporter.ReportInvalidBstr("m", "p", wide); }, 0x80047010u,
         P + "Invalid value (\xc2\xb5s) for method m, parameter p."},
        {[&] { return reporter.ReportInvalidStringString("p", CStringA("abc")); }, 0x80047010u,
         P + "Invalid value (abc) for method get_Level, parameter p."},
        {[&] { return reporter.ReportMethodNotSupportedString(); }, 0x80047011u,
         P + "Does not support this class-compliant feature: method get_Level."},
        {[&] { return reporter.ReportPropertyNotSupported("Range"); }, 0x80047012u,
         P + "Does not support this class-compliant feature: property Range."},
        {[&] { return reporter.ReportEnumValueNotSupported("3", "Slope", "put_Slope"); },
         0x80047013u,
         P + "Does not support this class-compliant feature: (enumeration) value 3 passed as the "
             "value for parameter Slope in method put_Slope."},
        {[&] { return reporter.ReportEnumValueNotSupportedString("3", "Slope"); }, 0x80047013u,
         P + "Does not support this class-compliant feature: (enumeration) value 3 passed as the "
             "value for parameter Slope in method get_Level."},
        {[&] { return reporter.ReportInvalidSelectorRange("1-9", "Channel"); }, 0x80047064u,
         P + "The range 1-9 is not valid for the repeated capability Channel."},
        {[&] { return reporter.ReportInvalidSelectorLevels("Channel"); }, 0x80047063u,
         P + "The number of levels in the selector is not valid for the Channel repeated "
             "capability."},
        {[&] { return reporter.ReportNullArray("pData"); }, 0x80047058u,
         P + "Null pointer passed for method get_Level, parameter pData."},
        {[&] { return reporter.ReportBadOptionName("Simulat"); }, 0x8004704Bu,
         P + "The Simulat name in the option string is unknown."},
        {[&] { return reporter.ReportBadOptionValue("yes"); }, 0x8004704Cu,
         P + "The yes value in the option string is unknown."},
        {[&] { return reporter.ReportModelNotSupported("TV trigger"); }, 0x80044216u,
         P + "Instrument model does not support this feature: TV trigger."},
        {[&] { return reporter.ReportWrappedDriverError("-1073807339"); }, 0x80044218u,
         P + "Error in call to wrapped driver: ViStatus = -1073807339."},
        {[&] { return reporter.ReportMaxTimeExceeded("5000 ms", "waited"); }, 0x80044004u,
         P + "The maximum time for the operation to complete exceeded: 5000 ms\r\nwaited"},
        {[&] { return reporter.ReportInvalidWaveformArray(); }, 0x00042001u,
         P + "One of the elements in the waveform array is invalid."},
        {[&] { return reporter.ReportResetNotSupported(); }, 0x00047066u,
         P + "Reset is not supported by this instrument."},
        {[&] { return reporter.ReportNotInitialized(); }, 0x8004701Du,
         P + "A connection to the instrument has not been established."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        // Each row is checked for both its result and its text; reading the record clears it for
        // the next row.
        EXPECT_EQ(static_cast<uint32_t>(row.call()), row.hr);
        EXPECT_EQ(TakeErrorInfo().description, row.description);
    }
}

// Every generated typed report raises the message of its own row, with its insert and detail.
TEST_F(ErrorReporterTest, GeneratedReportsRaiseTheirOwnRows) {
    CCallContextScope scope(provider.stack, &context);
    using Report = HRESULT (*)(CQuorvelTessarionErrorReporter&);
    struct Row {
        MessageId id;
        Report report;
        bool insert;
    };
    // Expands Messages.def once per message: NONE rows produce nothing, DETAIL and DRIVER0 rows
    // call the report with only the detail "d", and DRIVER1 rows also pass "A" as the insert.
    const Row rows[] = {
#define QV_REPORT_NONE(name)
#define QV_REPORT_DETAIL(name)                                                                     \
    {MessageId::name, [](CQuorvelTessarionErrorReporter& r) { return r.Report##name("d"); }, false},
#define QV_REPORT_DRIVER0(name) QV_REPORT_DETAIL(name)
#define QV_REPORT_DRIVER1(name)                                                                    \
    {MessageId::name, [](CQuorvelTessarionErrorReporter& r) { return r.Report##name("A", "d"); },  \
     true},
#define QV_MESSAGE(id, name, hr, help, report, text) QV_REPORT_##report(name)
#include "resources/Messages.def"
#undef QV_MESSAGE
#undef QV_REPORT_NONE
#undef QV_REPORT_DETAIL
#undef QV_REPORT_DRIVER0
#undef QV_REPORT_DRIVER1
    };
    // The number of messages whose report kind is not NONE; changing a kind in Messages.def
    // changes this count.
    ASSERT_EQ(std::size(rows), 44u);
    for (const Row& row : rows) {
        // Every generated row's id must also appear in kMessages, or the ASSERT below stops the
        // test.
        const auto* expected = std::find_if(std::begin(kMessages), std::end(kMessages),
                                            [&](const auto& m) { return m.id == int(row.id); });
        ASSERT_NE(expected, std::end(kMessages));
        SCOPED_TRACE(expected->text);
        EXPECT_EQ(static_cast<uint32_t>(row.report(reporter)), expected->hr);
        // Rows without an insert are compared to the table text unchanged; rows with one get "A"
        // in the placeholders.
        const std::string text = row.insert ? Fill(expected->text) : expected->text;
        EXPECT_EQ(TakeErrorInfo().description, text + "\r\nd");
    }
}

TEST_F(ErrorReporterTest, ClassMessagesCarryTheHelpFile) {
    CCallContextScope scope(provider.stack, &context);
    // Message 53 is one of the rows with help context 3 in kMessages.
    EXPECT_EQ(static_cast<uint32_t>(reporter.ReportChannelNotEnabled()), 0x80042001u);
    ErrorFields f = TakeErrorInfo();
    EXPECT_EQ(f.helpFile, "QuorvelTessarion.chm");
    EXPECT_EQ(f.helpContext, 3u);
}

TEST_F(ErrorReporterTest, WarningsSucceedButLeaveErrorInformation) {
    CCallContextScope scope(provider.stack, &context);
    // Its result has the high bit clear, so it counts as success, yet the record is still set.
    HRESULT hr = reporter.ReportIdQueryNotSupported();
    EXPECT_TRUE(SUCCEEDED(hr));
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x00047065u);
    EXPECT_TRUE(TakeErrorInfo().present);
}

TEST_F(ErrorReporterTest, InnermostCallNamesTheInterface) {
    constexpr IID inner = MakeGuid("11111111-2222-3333-4444-555555555555");
    CCallContext nested(inner, "IQuorvelTessarionChannel", "put_Range");
    CCallContextScope outer(provider.stack, &context);
    {
        // The nested scope is innermost, so its IID and method name win over the outer context.
        CCallContextScope scope(provider.stack, &nested);
        (void)reporter.ReportNullArray("val");
        ErrorFields f = TakeErrorInfo();
        EXPECT_EQ(f.iid, inner);
        EXPECT_EQ(f.description,
                  "QuorvelTessarion: Null pointer passed for method put_Range, parameter val.");
    }
    (void)reporter.ReportOutOfMemory();
    EXPECT_EQ(TakeErrorInfo().iid, kTestIid);
}

// Outside any call there is no interface to name: the report still works, with IID_NULL.
TEST_F(ErrorReporterTest, ReportOutsideAnyCallDoesNotThrow) {
    // Initialised so the later check sees a value even if the call were to throw.
    HRESULT hr = S_OK;
    EXPECT_NO_THROW(hr = reporter.ReportNullArray("val"));
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x80047058u);
    ErrorFields f = TakeErrorInfo();
    EXPECT_EQ(f.iid, IID_NULL);
    // With no context the method name is empty, leaving "method , parameter".
    EXPECT_EQ(f.description, "QuorvelTessarion: Null pointer passed for method , parameter val.");
}

TEST_F(ErrorReporterTest, UnknownIdReportsTheInternalError) {
    // Ids on both sides of the 1 to 57 range, including negative, must all give the internal
    // error.
    for (int id : {0, 58, -1}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(reporter.ReportError(static_cast<MessageId>(id)), DISP_E_EXCEPTION);
        ErrorFields f = TakeErrorInfo();
        // rfind with position 0 matches only at the start, so this checks that the description
        // begins with this prefix; the reason text after it is not compared.
        EXPECT_EQ(f.description.rfind("Internal Error: Unable to retrieve and format error "
                                      "message from message table.\nResource ID = " +
                                          std::to_string(id) + "\nLanguage ID = 0\nReason = '",
                                      0),
                  0u)
            << f.description;
        // No scope is pushed here, so the IID falls back to IID_NULL.
        EXPECT_EQ(f.iid, IID_NULL);
    }
}

TEST_F(ErrorReporterTest, TooFewInsertsIsAnInternalErrorNotAnOverread) {
    // The range message needs two inserts; with one it must report an internal error instead of
    // reading a missing argument.
    EXPECT_EQ(reporter.ReportError(MessageId::InvalidSelectorRange, "only-one"), DISP_E_EXCEPTION);
    EXPECT_NE(TakeErrorInfo().description.find("Internal Error"), std::string::npos);
}

TEST_F(ErrorReporterTest, HostileFormatsNeverReachPrintf) {
    CCallContextScope scope(provider.stack, &context);
    // For each of these formats the value appears in its default form, as if no format had been
    // passed.
    for (const char* fmt : {"%s", "%d%d", "%n", "%*d", "%Lf", "%lld"}) {
        SCOPED_TRACE(fmt);
        (void)reporter.ReportInvalidInt("m", "p", 7, fmt);
        EXPECT_EQ(TakeErrorInfo().description,
                  "QuorvelTessarion: Invalid value (7) for method m, parameter p.");
    }
    (void)reporter.ReportInvalidDouble("m", "p", 0.25, "%s");
    EXPECT_EQ(TakeErrorInfo().description,
              "QuorvelTessarion: Invalid value (0.25) for method m, parameter p.");
}

TEST_F(ErrorReporterTest, IoErrorCarriesTheTransportsDescription) {
    CCallContextScope scope(provider.stack, &context);
    (void)reporter.ReportHResult(E_FAIL, "Timeout expired before operation completed.");
    EXPECT_EQ(static_cast<uint32_t>(reporter.ReportIoTimeout("Reading the reply")), 0x80044215u);
    EXPECT_EQ(TakeErrorInfo().description,
              "QuorvelTessarion: IO timeout error: Timeout expired before operation "
              "completed.\r\nReading the reply");
    // A description that is a sentence of its own keeps one full stop, not two.
    (void)reporter.ReportHResult(E_FAIL, "Cannot open /dev/x (No such file or directory). ");
    (void)reporter.ReportIoError("Failed to open VISA resource.");
    EXPECT_EQ(TakeErrorInfo().description,
              "QuorvelTessarion: IO error: Cannot open /dev/x (No such file or directory)."
              "\r\nFailed to open VISA resource.");
    // Without error information on the thread the insert is empty.
    (void)reporter.ReportIoError();
    EXPECT_EQ(TakeErrorInfo().description, "QuorvelTessarion: IO error: .");
}

TEST_F(ErrorReporterTest, ReportHResultUsesTheTextAsItIs) {
    // The result is returned as given, the description is used verbatim, and with no scope the IID
    // is IID_NULL.
    EXPECT_EQ(reporter.ReportHResult(E_INVALIDARG, "plain text"), E_INVALIDARG);
    ErrorFields f = TakeErrorInfo();
    EXPECT_EQ(f.description, "plain text");
    EXPECT_EQ(f.iid, IID_NULL);
    // A success code is turned into a failure, so the record is not hidden behind a successful
    // result; TearDown clears the record this leaves.
    EXPECT_EQ(reporter.ReportHResult(S_OK, "x"), DISP_E_EXCEPTION);
}

TEST_F(ErrorReporterTest, SourceIsTheDriversProgIdOnceRegistered) {
    (void)reporter.ReportOutOfMemory();
    // Before registration the class has no ProgID, so the source is empty.
    EXPECT_EQ(TakeErrorInfo().source, "");
    RegisterComClass({ErrorReporterTest::Clsid(), "QuorvelTessarion.QuorvelTessarion.1",
                      "QuorvelTessarion.QuorvelTessarion", nullptr});
    (void)reporter.ReportOutOfMemory();
    // The source is the first ProgID passed at registration, the one ending in ".1".
    EXPECT_EQ(TakeErrorInfo().source, "QuorvelTessarion.QuorvelTessarion.1");
    // Unregistering keeps later tests seeing an empty source; an EXPECT failure above does not
    // stop the test, so this line still runs.
    UnregisterComClass(ErrorReporterTest::Clsid());
}

} // namespace
