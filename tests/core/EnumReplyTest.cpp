/*
 * Tests the enum_reply helpers, which turn a query's text reply into an enum value or a
 * VARIANT_BOOL. Each test uses a FakeNode that scripts the reply and the result of
 * QueryCommandString, then asserts on the result code, the output value and the error text. Each
 * test pushes a call with InCall before it queries, because the tests expect the keyword table,
 * and the method named in error reports, to come from the call on the node's stack. Reports for
 * unrecognized replies go to the thread's error information, which TakeErrorDescription reads and
 * clears so that one case cannot see another's text.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/ErrorReporter.h"
#include "core/CallContext.h"
#include "core/EnumReply.h"
#include "platform/com.h"
#include "platform/comdef.h"
#include "platform/oleauto.h"
#include "platform/unicode.h"
#include "resources/Guids.h"

namespace qv {
namespace {

constexpr IID kTestIid = MakeGuid("5D1F0A52-7C3B-4E21-9A6D-2B8E40C17F33");

// The node operations the reply helpers use: a scripted string query, the model, a call
// context stack and the driver's error reporter.
class FakeNode : public ICallContextProvider {
public:
    // The reporter is given this node as its call context provider, so it can read the call on
    // this node's stack.
    FakeNode() : reporter(CLSID_QuorvelTessarion, this) {}

    // Throws rather than returning null when no call is pushed; ParseNeedsACallWithATableForItsKey
    // expects Parse to answer false in that state.
    const CCallContext* GetCurrentCallContext() override {
        if (stack.IsEmpty())
            throw _com_error(E_FAIL);
        return stack.Head();
    }
    CStringA GetModel() { return model; }
    // Writes the scripted reply only on success, so a failing query leaves *out as it was; the
    // result is returned unchanged, including success codes such as S_FALSE.
    HRESULT QueryCommandString(CStringA* out, int maxLength, LONG timeout) {
        ++queries;
        lastMaxLength = maxLength;
        lastTimeout = timeout;
        if (SUCCEEDED(result))
            *out = reply;
        return result;
    }
    IErrorReporter* GetErrorReporter() { return &reporter; }

    CStringA model = "QTP32004";
    CStringA reply;
    HRESULT result = S_OK;
    int queries = 0;
    int lastMaxLength = 0;
    LONG lastTimeout = 0;
    CCallContextStack stack;
    CQuorvelTessarionErrorReporter reporter;
};

// Runs with a call of the given interface and method on the node's stack.
class InCall {
public:
    // The stack keeps a pointer to m_context, so an InCall must outlive every query made inside
    // it; the destructor pops whatever is on top, so nested InCalls must end in reverse order.
    InCall(FakeNode& node, const char* interfaceName, const char* method)
        : m_context(kTestIid, interfaceName, method), m_stack(node.stack) {
        m_stack.Push(&m_context);
    }
    ~InCall() { m_stack.Pop(); }

private:
    CCallContext m_context;
    CCallContextStack& m_stack;
};

// The description of the thread's error information, which it then clears; "" when none.
std::string TakeErrorDescription() {
    CComPtr<IErrorInfo> info;
    // GetErrorInfo also clears the thread's error information, which is why tests call this even
    // when they ignore the text.
    if (GetErrorInfo(0, &info) != S_OK)
        return {};
    BSTR b = nullptr;
    info->GetDescription(&b);
    // Takes the length from SysStringLen rather than a terminator, so the text is cut at the
    // BSTR's own length; a null BSTR gives length 0 and so "".
    std::string text = Utf16ToUtf8(std::u16string_view(b, SysStringLen(b)));
    SysFreeString(b);
    return text;
}

TEST(EnumReply, ConvertsAKeywordReply) {
    FakeNode node;
    InCall call(node, "IQuorvelTessarionTrigger", "get_Coupling");
    node.reply = "DC\n";
    // The reply "DC\n" has a trailing newline that must be dropped before the lookup, or the
    // keyword would not match.
    node.result = S_FALSE; // a success code of the query is handed on
    QuorvelTessarionTriggerCouplingEnum value = QuorvelTessarionTriggerCouplingAC;
    // The value starts as AC, so seeing DC proves that the reply was written.
    EXPECT_EQ(enum_reply::Query(node, &value, -2), S_FALSE);
    EXPECT_EQ(value, QuorvelTessarionTriggerCouplingDC);
    EXPECT_EQ(node.lastMaxLength, 1024);
    EXPECT_EQ(node.lastTimeout, -2);
}

// " dc" differs from the keyword only by case and a leading space, yet it fails; the value keeps
// LFReject and the message quotes the reply byte for byte, leading space included.
TEST(EnumReply, ReportsAnUnknownReplyWithTheKeyAndTheReplyAsRead) {
    FakeNode node;
    InCall call(node, "IQuorvelTessarionTrigger", "get_Coupling");
    node.reply = " dc";
    QuorvelTessarionTriggerCouplingEnum value = QuorvelTessarionTriggerCouplingLFReject;
    const HRESULT hr = enum_reply::Query(node, &value, -2);
    EXPECT_EQ(hr, MakeHResult(0x80047059u));
    EXPECT_EQ(value, QuorvelTessarionTriggerCouplingLFReject);
    EXPECT_EQ(TakeErrorDescription(),
              "QuorvelTessarion: Unexpected response from the instrument.\r\n"
              "Method IQuorvelTessarionTrigger.Coupling received unrecognized string ' dc'.");
}

// An empty reply is quoted as ''; the second query on the same node shows that a failure leaves no
// state behind.
TEST(EnumReply, EmptyReplyIsQuotedAsNothing) {
    FakeNode node;
    InCall call(node, "IQuorvelTessarionAcquisition", "get_SampleMode");
    node.reply = "";
    QuorvelTessarionSampleModeEnum value = QuorvelTessarionSampleModeEquivalentTime;
    EXPECT_TRUE(FAILED(enum_reply::Query(node, &value, -2)));
    EXPECT_EQ(value, QuorvelTessarionSampleModeEquivalentTime);
    EXPECT_NE(
        TakeErrorDescription().find(
            "Method IQuorvelTessarionAcquisition.SampleMode received unrecognized string ''."),
        std::string::npos);
    node.reply = "RTIM";
    EXPECT_EQ(enum_reply::Query(node, &value, -2), S_OK);
    EXPECT_EQ(value, QuorvelTessarionSampleModeRealTime);
}

// Each key has its own table: "GTH" is accepted for get_condition, but "POS" is rejected even
// though another table holds it.
TEST(EnumReply, KeywordsOfAnotherKeyAreUnrecognized) {
    FakeNode node;
    InCall call(node, "IQuorvelTessarionTriggerGlitch", "get_condition");
    QuorvelTessarionGlitchConditionEnum value = QuorvelTessarionGlitchLessThan;
    node.reply = "GTH";
    EXPECT_EQ(enum_reply::Query(node, &value, 500), S_OK);
    EXPECT_EQ(value, QuorvelTessarionGlitchGreaterThan);
    node.reply = "POS"; // a keyword of the glitch polarity table
    EXPECT_TRUE(FAILED(enum_reply::Query(node, &value, 500)));
    EXPECT_EQ(value, QuorvelTessarionGlitchGreaterThan);
    TakeErrorDescription();
}

// Only "1" and "0" count, with trailing whitespace allowed; "ON" and "-1" fail.
TEST(EnumReply, BooleanQueries) {
    FakeNode node;
    InCall call(node, "IQuorvelTessarionDisplay", "get_LabelEnabled");
    struct Case {
        const char* reply;
        bool ok;
        VARIANT_BOOL value;
    };
    for (const Case& c : {Case{"1", true, VARIANT_TRUE}, Case{"0\n", true, VARIANT_FALSE},
                          Case{"ON", false, VARIANT_FALSE}, Case{"-1", false, VARIANT_FALSE}}) {
        SCOPED_TRACE(c.reply);
        node.reply = c.reply;
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so every case proves that QueryBool writes
        // the value, VARIANT_FALSE on failure included.
        VARIANT_BOOL value = 7;
        EXPECT_EQ(SUCCEEDED(enum_reply::QueryBool(node, &value, -2)), c.ok);
        EXPECT_EQ(value, c.value);
        TakeErrorDescription();
    }
}

// A failing query is handed on as is and no error information is raised. Query leaves the enum
// untouched, while QueryBool still sets VARIANT_FALSE.
TEST(EnumReply, IoFailureIsReturnedWithoutReport) {
    FakeNode node;
    InCall call(node, "IQuorvelTessarionTrigger", "get_Modifier");
    node.result = MakeHResult(0x80047032u);
    QuorvelTessarionTriggerModifierEnum value = QuorvelTessarionTriggerModifierAuto;
    EXPECT_EQ(enum_reply::Query(node, &value, -2), node.result);
    EXPECT_EQ(value, QuorvelTessarionTriggerModifierAuto);
    EXPECT_EQ(TakeErrorDescription(), "");
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(enum_reply::QueryBool(node, &flag, -2), node.result);
    EXPECT_EQ(flag, VARIANT_FALSE);
}

// A null output pointer returns E_POINTER before the node is asked anything, so queries stays 0.
TEST(EnumReply, NullValueSendsNothing) {
    FakeNode node;
    InCall call(node, "IQuorvelTessarionTrigger", "get_Modifier");
    EXPECT_EQ(enum_reply::Query<QuorvelTessarionTriggerModifierEnum>(node, nullptr, -2), E_POINTER);
    EXPECT_EQ(enum_reply::QueryBool(node, nullptr, -2), E_POINTER);
    EXPECT_EQ(node.queries, 0);
}

TEST(EnumReply, ParseNeedsACallWithATableForItsKey) {
    FakeNode node;
    QuorvelTessarionTriggerSlopeEnum slope = QuorvelTessarionTriggerSlopeNegative;
    // Outside any call there is no key and so no table.
    EXPECT_FALSE(enum_reply::Parse(node, CStringA("POS"), &slope));
    {
        InCall call(node, "IQuorvelTessarionTriggerState", "get_ClockSlope");
        // The surrounding space and CRLF are trimmed before the lookup.
        EXPECT_TRUE(enum_reply::Parse(node, CStringA(" POS\r\n"), &slope));
        EXPECT_EQ(slope, QuorvelTessarionTriggerSlopePositive);
    }
    {
        // get_Range has no slope table, so "NEG" fails and slope keeps POSITIVE from the call
        // before.
        InCall call(node, "IQuorvelTessarionChannel", "get_Range");
        EXPECT_FALSE(enum_reply::Parse(node, CStringA("NEG"), &slope));
        EXPECT_EQ(slope, QuorvelTessarionTriggerSlopePositive);
    }
}

TEST(EnumReply, UnrecognizedReplyTextKeepsTheReplyWhole) {
    // "%s%n" comes back literally, so the reply is never used as a format string.
    EXPECT_EQ(FormatUnrecognizedReply("K.P", "%s%n"),
              "Method K.P received unrecognized string '%s%n'.");
    // The expected length is the prefix, plus 3 bytes for "A\0B", plus 2 for the closing "'.". The
    // embedded NUL therefore neither ends the text nor is dropped.
    const CStringA withNul("A\0B", 3);
    EXPECT_EQ(
        FormatUnrecognizedReply("K.P", withNul).GetLength(),
        static_cast<int>(std::string_view("Method K.P received unrecognized string '").size()) + 3 +
            2);
}

} // namespace
} // namespace qv
