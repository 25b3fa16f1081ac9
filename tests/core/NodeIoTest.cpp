// The node's I/O forms over a recording session: which session operations each form calls, in
// what order, with which fixed arguments; that a failed step ends the form; the variant, element
// type and buffer-mask conversions; the read terminator restored on every path.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RecordingIoSession.h"
#include "TestTree.h"
#include "platform/atlcomcli.h"
#include "platform/atlsafe.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

// Outputs of the forms, freed at the end of a case.
struct Scratch {
    // Each case builds a fresh Scratch, so every out-parameter starts null or zero. The strings
    // and arrays a form hands back are released by the destructor whether the case passed or
    // failed.
    BSTR bstr = nullptr;
    CStringA text;
    SAFEARRAY* array = nullptr;
    BYTE b = 0;
    SHORT s = 0;
    LONG l = 0;
    float f = 0;
    double d = 0;
    int count = 0;
    // Eight bytes, exactly the count the ReadBytes case asks for, so a read of that size stays
    // inside the buffer.
    char buffer[8] = {};
    BSTR bstrs[3] = {};
    // The three-element arrays start as {1, 2, 3}. They are the inputs of the list and block
    // writes and the outputs of the list and block reads. Every case passes a count of at most 3,
    // so no form steps past them.
    BYTE bytes[3] = {1, 2, 3};
    SHORT shorts[3] = {1, 2, 3};
    LONG longs[3] = {1, 2, 3};
    double doubles[3] = {1, 2, 3};
    // SysFreeString accepts null, so only the array needs a guard. Cases that assign s.array =
    // Vector3() before the call hand that array to this destructor as well.
    ~Scratch() {
        SysFreeString(bstr);
        if (array)
            (void)SafeArrayDestroy(array);
    }
};

// Each test gets its own driver and recording session. The session's log, reply, number and
// failure settings therefore carry over only between calls inside one test, never between tests.
class NodeIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CComObject::CreateInstance returns the object with a reference count of zero. The AddRef
        // keeps it alive until the matching Release in TearDown.
        ASSERT_EQ(CComObject<TestDriver>::CreateInstance(&driver), S_OK);
        driver->AddRef();
        // The driver borrows the fixture's session. WithoutASessionNothingRuns clears this pointer
        // to reach the kNotInitialized path.
        driver->session = &session;
        // The command keeps its %d so a log can show how a form sent it. As a format it appears as
        // "VPrintf CMD %d" followed by the argument; as plain text it appears as "WriteString CMD
        // %d".
        driver->Commands().push_back("CMD %d");
        // QueryCommandFormatted passes this format to VScanf, as its logged "VScanf %lg 500"
        // shows, and reads the reply into a double.
        driver->ResponseFormats().push_back("%lg");
    }
    void TearDown() override { driver->Release(); }

    RecordingIoSession session;
    CComObject<TestDriver>* driver = nullptr;
};

// One form under test. The name labels failure messages, the call runs the form on the driver
// through a CNode reference, and log is the exact sequence of session records the form must
// produce.
struct FormCase {
    const char* name;
    std::function<HRESULT(CNode&, Scratch&)> call;
    // The log also lists the failure points. AFailedStepEndsTheFormWithItsResult makes each entry
    // fail in turn, so every entry must name a real session operation.
    Log log;
};

// A three-element double vector with lower bound 0. The write cases log it only as SAFEARRAY, or
// as SAFEARRAY 3 where the form itself takes the count 3.
SAFEARRAY* Vector3() {
    return SafeArrayCreateVector(VT_R8, 0, 3);
}

// The table is built once and shared by three tests. It pins the fixed arguments each form adds.
// Query forms on the current command send it as text with WriteStringNoPoll and then read; the
// Printf forms go through VPrintf or VPrintfNoFlush and then FlushWrite true. Forms that take no
// timeout log -2 in its place.
const std::vector<FormCase>& FormCases() {
    static const std::vector<FormCase> cases = {
        // The current command.
        {"PrintfCommand",
         [](CNode& n, Scratch&) { return n.PrintfCommand(7); },
         {"VPrintf CMD %d -2 7", "FlushWrite true -2"}},
        {"PrintfCommandNoPoll",
         [](CNode& n, Scratch&) { return n.PrintfCommandNoPoll(7); },
         {"VPrintfNoFlush CMD %d -2 7", "FlushWrite true -2"}},
        {"SendCommand",
         [](CNode& n, Scratch&) { return n.SendCommand(); },
         {"WriteString CMD %d true -2"}},
        {"SendCommandNoPoll",
         [](CNode& n, Scratch&) { return n.SendCommandNoPoll(); },
         {"WriteStringNoPoll CMD %d true -2"}},
        {"QueryCommandFormatted",
         [](CNode& n, Scratch& s) { return n.QueryCommandFormatted(500, 3, &s.d); },
         {"VPrintfNoFlush CMD %d 500 3", "FlushWrite true 500", "VScanf %lg 500"}},
        {"QueryCommandBstr",
         [](CNode& n, Scratch& s) { return n.QueryCommandBstr(&s.bstr, 500); },
         {"WriteStringNoPoll CMD %d true -2", "ReadString BSTR 500"}},
        {"QueryCommandString",
         [](CNode& n, Scratch& s) { return n.QueryCommandString(&s.text, 1, 500); },
         {"WriteStringNoPoll CMD %d true -2", "ReadString 500"}},
        {"QueryCommandByte",
         [](CNode& n, Scratch& s) { return n.QueryCommandByte(&s.b, 500); },
         {"WriteStringNoPoll CMD %d true -2", "ReadNumber BYTE true 500"}},
        {"QueryCommandShort",
         [](CNode& n, Scratch& s) { return n.QueryCommandShort(&s.s, 500); },
         {"WriteStringNoPoll CMD %d true -2", "ReadNumber SHORT true 500"}},
        {"QueryCommandLong",
         [](CNode& n, Scratch& s) { return n.QueryCommandLong(&s.l, 500); },
         {"WriteStringNoPoll CMD %d true -2", "ReadNumber LONG true 500"}},
        {"QueryCommandFloat",
         [](CNode& n, Scratch& s) { return n.QueryCommandFloat(&s.f, 500); },
         {"WriteStringNoPoll CMD %d true -2", "ReadNumber float true 500"}},
        {"QueryCommandDouble",
         [](CNode& n, Scratch& s) { return n.QueryCommandDouble(&s.d, 500); },
         {"WriteStringNoPoll CMD %d true -2", "ReadNumber double true 500"}},
        // Other formatted forms.
        {"Printf",
         [](CNode& n, Scratch&) { return n.Printf("A%d", 5); },
         {"VPrintf A%d -2 5", "FlushWrite true -2"}},
        {"PrintfNoPoll",
         [](CNode& n, Scratch&) { return n.PrintfNoPoll("A%d", 5); },
         {"VPrintfNoFlush A%d -2 5", "FlushWrite true -2"}},
        // The command travels as text: its '%' is no directive. The width counts the NUL of the
        // string: a maximum of 32 characters is the width 33.
        {"QueryFormattedText",
         [](CNode& n, Scratch& s) { return n.QueryFormattedText("VAL? 50%d", &s.text, 32, 700); },
         {"QueryfWithTimeout %s %#$Cs 700 VAL? 50%d 33"}},
        {"QueryByte",
         [](CNode& n, Scratch& s) { return n.QueryByte("Q?", &s.b, 700); },
         {"QueryNumber Q? true 700"}},
        {"QueryShort",
         [](CNode& n, Scratch& s) { return n.QueryShort("Q?", &s.s, 700); },
         {"QueryNumber Q? true 700"}},
        {"QueryLong",
         [](CNode& n, Scratch& s) { return n.QueryLong("Q?", &s.l, 700); },
         {"QueryNumber Q? true 700"}},
        {"QueryFloat",
         [](CNode& n, Scratch& s) { return n.QueryFloat("Q?", &s.f, 700); },
         {"QueryNumber Q? true 700"}},
        {"QueryDouble",
         [](CNode& n, Scratch& s) { return n.QueryDouble("Q?", &s.d, 700); },
         {"QueryNumber Q? true 700"}},
        {"PrintfQueryString",
         [](CNode& n, Scratch& s) { return n.PrintfQueryString("F%d?", &s.text, 10, 9); },
         {"VPrintfNoFlush F%d? -2 9", "FlushWrite true -2", "ReadString -2"}},
        {"PrintfQueryByte",
         [](CNode& n, Scratch& s) { return n.PrintfQueryByte("F%d?", &s.b, 9); },
         {"VPrintfNoFlush F%d? -2 9", "FlushWrite true -2", "ReadNumber BYTE true -2"}},
        {"PrintfQueryShort",
         [](CNode& n, Scratch& s) { return n.PrintfQueryShort("F%d?", &s.s, 9); },
         {"VPrintfNoFlush F%d? -2 9", "FlushWrite true -2", "ReadNumber SHORT true -2"}},
        {"PrintfQueryLong",
         [](CNode& n, Scratch& s) { return n.PrintfQueryLong("F%d?", &s.l, 9); },
         {"VPrintfNoFlush F%d? -2 9", "FlushWrite true -2", "ReadNumber LONG true -2"}},
        {"PrintfQueryFloat",
         [](CNode& n, Scratch& s) { return n.PrintfQueryFloat("F%d?", &s.f, 9); },
         {"VPrintfNoFlush F%d? -2 9", "FlushWrite true -2", "ReadNumber float true -2"}},
        {"PrintfQueryDouble",
         [](CNode& n, Scratch& s) { return n.PrintfQueryDouble("F%d?", &s.d, 9); },
         {"VPrintfNoFlush F%d? -2 9", "FlushWrite true -2", "ReadNumber double true -2"}},
        // Raw and string transfers.
        {"ReadByteArray",
         [](CNode& n, Scratch& s) { return n.ReadByteArray(&s.array, 8, 700); },
         {"Read SAFEARRAY 8 true 700"}},
        {"ReadBytes",
         [](CNode& n, Scratch& s) { return n.ReadBytes(s.buffer, 8, &s.count, 700); },
         {"Read 8 true 700"}},
        {"WriteRawArray",
         [](CNode& n, Scratch& s) { return n.WriteRawArray(s.array = Vector3(), 3, 700); },
         {"Write SAFEARRAY 3 false true 700"}},
        {"WriteString",
         [](CNode& n, Scratch&) { return n.WriteString("X", 700); },
         {"WriteString X true 700"}},
        {"WriteRawBytes",
         [](CNode& n, Scratch& s) { return n.WriteRawBytes("ab", 2, &s.count, 700); },
         {"Write ab true true 700"}},
        {"WriteRawArrayNoPoll",
         [](CNode& n, Scratch& s) { return n.WriteRawArrayNoPoll(s.array = Vector3(), 3, 700); },
         {"WriteNoPoll SAFEARRAY 3 false true 700"}},
        {"WriteStringNoPoll",
         [](CNode& n, Scratch&) { return n.WriteStringNoPoll("X", 700); },
         {"WriteStringNoPoll X true 700"}},
        {"WriteRawBytesNoPoll",
         [](CNode& n, Scratch& s) { return n.WriteRawBytesNoPoll("ab", 2, &s.count, 700); },
         {"WriteNoPoll ab true true 700"}},
        {"WriteStringEnd",
         [](CNode& n, Scratch&) { return n.WriteStringEnd("X", false, 700); },
         {"WriteString X false 700"}},
        {"ReadBstr",
         [](CNode& n, Scratch& s) { return n.ReadBstr(&s.bstr, 700); },
         {"ReadString BSTR 700"}},
        {"ReadString",
         [](CNode& n, Scratch& s) { return n.ReadString(&s.text, 700); },
         {"ReadString 700"}},
        // Numbers.
        {"WriteNumberByte",
         [](CNode& n, Scratch&) { return n.WriteNumberByte(5, false, 700); },
         {"WriteNumber BYTE:5 false 700"}},
        {"WriteNumberLong",
         [](CNode& n, Scratch&) { return n.WriteNumberLong(-5, true, 700); },
         {"WriteNumber LONG:-5 true 700"}},
        {"WriteNumberDouble",
         [](CNode& n, Scratch&) { return n.WriteNumberDouble(2.5, true, 700); },
         {"WriteNumber double:2.5 true 700"}},
        {"ReadNumberByte",
         [](CNode& n, Scratch& s) { return n.ReadNumberByte(&s.b, false, 700); },
         {"ReadNumber BYTE false 700"}},
        {"ReadNumberLong",
         [](CNode& n, Scratch& s) { return n.ReadNumberLong(&s.l, true, 700); },
         {"ReadNumber LONG true 700"}},
        {"ReadNumberDouble",
         [](CNode& n, Scratch& s) { return n.ReadNumberDouble(&s.d, true, 700); },
         {"ReadNumber double true 700"}},
        // Lists.
        {"WriteList",
         [](CNode& n, Scratch& s) { return n.WriteList(s.array = Vector3(), 0, ",", true, 700); },
         {"WriteList SAFEARRAY true , true 700"}},
        {"WriteListByte",
         [](CNode& n, Scratch& s) { return n.WriteListByte(s.bytes, 3, ";", false, 700); },
         {"WriteList BYTE 3 ; false 700"}},
        {"WriteListLong",
         [](CNode& n, Scratch& s) { return n.WriteListLong(s.longs, 3, ",", true, 700); },
         {"WriteList LONG 3 , true 700"}},
        {"WriteListDouble",
         [](CNode& n, Scratch& s) { return n.WriteListDouble(s.doubles, 2, ",", true, 700); },
         {"WriteList double 2 , true 700"}},
        {"ReadListArray",
         [](CNode& n, Scratch& s) { return n.ReadListArray(VT_R8, ",;", &s.array, 700); },
         {"ReadList SAFEARRAY 5 ,; 700"}},
        {"ReadListBstr",
         [](CNode& n, Scratch& s) { return n.ReadListBstr(s.bstrs, 3, &s.count, ",", 700); },
         {"ReadList BSTR 3 , 700"}},
        {"ReadListByte",
         [](CNode& n, Scratch& s) { return n.ReadListByte(s.bytes, 3, &s.count, ",", 700); },
         {"ReadList BYTE 3 , 700"}},
        {"ReadListLong",
         [](CNode& n, Scratch& s) { return n.ReadListLong(s.longs, 3, &s.count, ",", 700); },
         {"ReadList LONG 3 , 700"}},
        {"ReadListDouble",
         [](CNode& n, Scratch& s) { return n.ReadListDouble(s.doubles, 3, &s.count, ",", 700); },
         {"ReadList double 3 , 700"}},
        // Binary blocks.
        {"WriteCommandAndBlock",
         [](CNode& n, Scratch& s) {
             // The command "DATA " keeps its trailing space, hence the two spaces in the log. The
             // first true is added by the form and the second is the caller's flag; the false
             // passed in ArrayVariants shows up in that second position.
             return n.WriteCommandAndBlock("DATA ", s.array = Vector3(), true, 700);
         },
         {"WriteCommandBinaryBlock SAFEARRAY DATA  true true 700"}},
        {"WriteCommandAndBlockByte",
         [](CNode& n, Scratch& s) {
             // The typed block writes log the element type and the count, then the caller's flag,
             // with no extra true in front. Here that flag is false.
             return n.WriteCommandAndBlockByte("D ", s.bytes, 3, false, 700);
         },
         {"WriteCommandBinaryBlock BYTE D  3 false 700"}},
        {"WriteCommandAndBlockShort",
         [](CNode& n, Scratch& s) {
             // Same layout as the byte form, with SHORT and the caller's true.
             return n.WriteCommandAndBlockShort("D ", s.shorts, 3, true, 700);
         },
         {"WriteCommandBinaryBlock SHORT D  3 true 700"}},
        {"WriteCommandAndBlockLong",
         [](CNode& n, Scratch& s) {
             return n.WriteCommandAndBlockLong("D ", s.longs, 3, true, 700);
         },
         {"WriteCommandBinaryBlock LONG D  3 true 700"}},
        {"WriteCommandAndBlockDouble",
         [](CNode& n, Scratch& s) {
             return n.WriteCommandAndBlockDouble("D ", s.doubles, 3, true, 700);
         },
         {"WriteCommandBinaryBlock double D  3 true 700"}},
        {"ReadBinaryBlock",
         [](CNode& n, Scratch& s) { return n.ReadBinaryBlock(VT_I2, &s.array, true, false, 700); },
         {"ReadBinaryBlock SAFEARRAY 1 true false 700"}},
        {"ReadBinaryBlockByte",
         [](CNode& n, Scratch& s) {
             // Both flags pass through in the caller's order. In the preceding VT_I2 case, VT_I2
             // is logged as code 1, the code ElementTypesAndBufferMasks checks for block reads.
             return n.ReadBinaryBlockByte(s.bytes, 3, &s.count, false, true, 700);
         },
         {"ReadBinaryBlock BYTE 3 false true 700"}},
        {"ReadBinaryBlockLong",
         [](CNode& n, Scratch& s) {
             // With both flags true the log repeats them in order, so the order is not visible
             // here; the byte and double cases, which mix true and false, are what pin it.
             return n.ReadBinaryBlockLong(s.longs, 3, &s.count, true, true, 700);
         },
         {"ReadBinaryBlock LONG 3 true true 700"}},
        {"ReadBinaryBlockDouble",
         [](CNode& n, Scratch& s) {
             // A true then false pair, the opposite of the byte case, so a form that swapped its
             // flags would fail one of the two.
             return n.ReadBinaryBlockDouble(s.doubles, 3, &s.count, true, false, 700);
         },
         {"ReadBinaryBlock double 3 true false 700"}},
        // Session control.
        {"ClearDevice", [](CNode& n, Scratch&) { return n.ClearDevice(); }, {"Clear"}},
        {"ReadStatusByte",
         [](CNode& n, Scratch& s) { return n.ReadStatusByte(&s.l); },
         {"ReadStatusByte"}},
        {"SetTimeout", [](CNode& n, Scratch&) { return n.SetTimeout(900); }, {"SetTimeout 900"}},
        {"GetTimeout", [](CNode& n, Scratch& s) { return n.GetTimeout(&s.count); }, {"GetTimeout"}},
        {"Flush", [](CNode& n, Scratch&) { return n.Flush(false, 700); }, {"FlushWrite false 700"}},
        {"DiscardInput", [](CNode& n, Scratch&) { return n.DiscardInput(700); }, {"FlushRead 700"}},
        {"SetBufferSize",
         [](CNode& n, Scratch&) { return n.SetBufferSize(48, 4096); },
         {"SetBufferSize 2 4096"}},
    };
    // The number conversions seen above are the same ones ElementTypesAndBufferMasks checks one by
    // one. ReadListArray logs VT_R8 as 5 and SetBufferSize logs mask 48 as 2.
    return cases;
}

// failOn is left unset, and every form is expected to return S_OK and to log its list exactly:
// nothing missing, nothing extra, nothing out of order.
TEST_F(NodeIoTest, EachFormCallsItsSessionOperations) {
    for (const FormCase& c : FormCases()) {
        // The log is the only session state cleared per case; the reply and number stay as the
        // fixture left them.
        session.log.clear();
        Scratch scratch;
        EXPECT_EQ(c.call(*driver, scratch), S_OK) << c.name;
        EXPECT_EQ(session.log, c.log) << c.name;
    }
}

// For each step k, the k-th record fails. The form must return that failure unchanged and log only
// records 0 through k, so a failed VPrintf, for example, must not go on to FlushWrite.
TEST_F(NodeIoTest, AFailedStepEndsTheFormWithItsResult) {
    for (const FormCase& c : FormCases()) {
        for (size_t step = 0; step < c.log.size(); ++step) {
            session.log.clear();
            // Here failOn is a whole logged line, which picks exactly one step of the form.
            session.failOn = c.log[step];
            // Each step gets its own code: step 0 is built from 0x80040001 and step 2 from
            // 0x80040003. A form that returns a generic failure, or another step's result, does
            // not match.
            session.failResult = MakeHResult(0x80040000u + static_cast<unsigned>(step) + 1);
            Scratch scratch;
            EXPECT_EQ(c.call(*driver, scratch), session.failResult) << c.name << " step " << step;
            // The expected log is the prefix of c.log up to and including the failing step.
            EXPECT_EQ(session.log, Log(c.log.begin(), c.log.begin() + step + 1))
                << c.name << " step " << step;
        }
    }
}

// With no session, every form must return kNotInitialized. The lambdas still build their arrays
// before calling, and Scratch frees them.
TEST_F(NodeIoTest, WithoutASessionNothingRuns) {
    driver->session = nullptr;
    for (const FormCase& c : FormCases()) {
        Scratch scratch;
        EXPECT_EQ(c.call(*driver, scratch), kNotInitialized) << c.name;
    }
    // Nothing may reach the fixture's session, which stays reachable only through this test's own
    // object.
    EXPECT_TRUE(session.log.empty());
}

// One argument list serves both halves of the query. %d in the command takes 3, as the log shows,
// and %lg then stores the reply through &bandwidth. The check that bandwidth is 2.5e7 fails if the
// scan does not pick up the argument after 3.
TEST_F(NodeIoTest, QueryCommandFormattedSharesOneArgumentCursor) {
    driver->Commands().back() = "CHAN%d:BWL?";
    // session.number is the value the session's numeric reads return.
    session.number = 2.5e7;
    double bandwidth = 0;
    ASSERT_EQ(driver->QueryCommandFormatted(-2, 3, &bandwidth), S_OK);
    EXPECT_EQ(session.log.front(), "VPrintfNoFlush CHAN%d:BWL? -2 3");
    EXPECT_EQ(bandwidth, 2.5e7);
}

// One session number, 7, feeds both the long read and the double read, and one reply, "text",
// feeds both the CStringA read and the BSTR read.
TEST_F(NodeIoTest, ReadsFillTheCallersValues) {
    session.number = 7;
    session.reply = "text";
    LONG l = 0;
    double d = 0;
    CStringA text;
    CComBSTR bstr;
    // The last argument of each call is the timeout, as the matching FormCases logs show.
    ASSERT_EQ(driver->QueryCommandLong(&l, 1), S_OK);
    ASSERT_EQ(driver->PrintfQueryDouble("X?", &d), S_OK);
    ASSERT_EQ(driver->QueryCommandString(&text, 1024, 1), S_OK);
    ASSERT_EQ(driver->QueryCommandBstr(&bstr, 1), S_OK);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(d, 7.0);
    EXPECT_STREQ(text.GetString(), "text");
    EXPECT_EQ(bstr.ToUtf8(), "text");
}

// The status comes from the session as a SHORT and must widen with its sign. -1 stays -1 rather
// than 65535, and -32768 stays -32768.
TEST_F(NodeIoTest, StatusByteIsSignExtended) {
    for (SHORT sb : {SHORT(0), SHORT(0x60), SHORT(-1), SHORT(-32768)}) {
        session.statusByte = sb;
        // 12345 is a value no case returns, so a call that leaves status unwritten fails the
        // check.
        LONG status = 12345;
        ASSERT_EQ(driver->ReadStatusByte(&status), S_OK);
        EXPECT_EQ(status, static_cast<LONG>(sb));
    }
    // A null out-pointer returns E_POINTER.
    EXPECT_EQ(driver->ReadStatusByte(nullptr), E_POINTER);
}

// Both array reads map a VARTYPE to the session's element code: VT_UI1 0, VT_I2 1, VT_I4 2, VT_R4
// 4, VT_R8 5. VT_BSTR is 6 for lists and refused for blocks, and no listed type maps to 3. A
// refused type returns E_INVALIDARG before any session call.
TEST_F(NodeIoTest, ElementTypesAndBufferMasks) {
    struct {
        VARTYPE vt;
        int list; // the session's code for a list read; -1: refused
        // The code for a binary block read; -1 means refused.
        int block;
    } types[] = {{VT_UI1, 0, 0},     {VT_I2, 1, 1},       {VT_I4, 2, 2},     {VT_R4, 4, 4},
                 {VT_R8, 5, 5},      {VT_BSTR, 6, -1},    {VT_BOOL, -1, -1}, {VT_I8, -1, -1},
                 {VT_EMPTY, -1, -1}, {VT_VARIANT, -1, -1}};
    for (const auto& t : types) {
        for (bool block : {false, true}) {
            session.log.clear();
            SAFEARRAY* array = nullptr;
            const HRESULT hr = block ? driver->ReadBinaryBlock(t.vt, &array, true, true, 1)
                                     : driver->ReadListArray(t.vt, ",", &array, 1);
            const int code = block ? t.block : t.list;
            if (code < 0) {
                EXPECT_EQ(hr, E_INVALIDARG) << t.vt;
                EXPECT_TRUE(session.log.empty()) << t.vt;
            } else {
                EXPECT_EQ(hr, S_OK) << t.vt;
                ASSERT_EQ(session.log.size(), 1u);
                const std::string op = block ? "ReadBinaryBlock SAFEARRAY " : "ReadList SAFEARRAY ";
                // rfind with position 0 is a starts-with check. For example, "ReadList SAFEARRAY 5
                // , 1" starts with "ReadList SAFEARRAY 5 ". The trailing space keeps code 1 from
                // also matching a line that begins with 12.
                EXPECT_EQ(session.log[0].rfind(op + std::to_string(code) + " ", 0), 0u)
                    << session.log[0];
            }
            // Only an accepted read produces an array, and each one is destroyed before the next
            // type runs.
            if (array)
                (void)SafeArrayDestroy(array);
        }
    }

    // Only 16, 32 and their union 48 are accepted, logged as 0, 1 and 2. Any other bit, or no bit
    // at all, is refused, including 17, which mixes an accepted bit with an unknown one.
    struct {
        int mask;
        int which; // -1: refused
    } masks[] = {{16, 0}, {32, 1}, {48, 2}, {1, -1}, {0, -1}, {64, -1}, {17, -1}};
    for (const auto& m : masks) {
        session.log.clear();
        const HRESULT hr = driver->SetBufferSize(m.mask, 100);
        if (m.which < 0) {
            EXPECT_EQ(hr, E_INVALIDARG) << m.mask;
            EXPECT_TRUE(session.log.empty());
        } else {
            // For accepted masks the test checks only the log, not the returned code.
            EXPECT_EQ(session.log, Log{"SetBufferSize " + std::to_string(m.which) + " 100"});
        }
    }
}

// A numeric variant must reach the typed write with its own type and value. 70000 is logged as
// LONG:70000, beyond the SHORT range, so the value is not narrowed.
TEST_F(NodeIoTest, NumberVariants) {
    struct {
        VARTYPE vt;
        const char* written;
    } cases[] = {{VT_UI1, "BYTE:200"},
                 {VT_I2, "SHORT:-3"},
                 {VT_I4, "LONG:70000"},
                 {VT_R4, "float:0.5"},
                 {VT_R8, "double:1.25"}};
    for (const auto& c : cases) {
        session.log.clear();
        VARIANT v;
        VariantInit(&v);
        v.vt = c.vt;
        switch (c.vt) {
        case VT_UI1:
            v.bVal = 200;
            break;
        case VT_I2:
            v.iVal = -3;
            break;
        case VT_I4:
            v.lVal = 70000;
            break;
        case VT_R4:
            v.fltVal = 0.5f;
            break;
        // The default branch covers only VT_R8, the one remaining type in the table.
        default:
            v.dblVal = 1.25;
            break;
        }
        EXPECT_EQ(driver->WriteNumberVariant(&v, 0, true, 700), S_OK);
        EXPECT_EQ(session.log, Log{std::string("WriteNumber ") + c.written + " true 700"});
    }
    session.log.clear();
    CComVariant text("5");
    // Text holding a number is still refused, with no coercion to a number.
    EXPECT_EQ(driver->WriteNumberVariant(&text, 0, true, 700), E_INVALIDARG);
    // A null variant on a write returns E_INVALIDARG. The read further down returns E_POINTER for
    // null instead.
    EXPECT_EQ(driver->WriteNumberVariant(nullptr, 0, true, 700), E_INVALIDARG);
    EXPECT_TRUE(session.log.empty());

    // The read replaces whatever the variant held (ASan sees the string freed).
    session.number = 3.75;
    CComVariant read("old value");
    // With 0 as the second argument, the read is logged as double and the variant comes back as
    // VT_R8.
    ASSERT_EQ(driver->ReadNumberVariant(0, &read, false, 700), S_OK);
    EXPECT_EQ(read.vt, VT_R8);
    EXPECT_EQ(read.dblVal, 3.75);
    EXPECT_EQ(session.log, Log{"ReadNumber double false 700"});
    EXPECT_EQ(driver->ReadNumberVariant(0, nullptr, false, 700), E_POINTER);
}

// Array reads set the variant's type to VT_ARRAY combined with the element type and attach a new
// array. Writes accept the array directly or through VT_BYREF and refuse any variant that carries
// no array.
TEST_F(NodeIoTest, ArrayVariants) {
    // Reads hand a new array to an [out] variant whatever it held.
    for (bool block : {false, true}) {
        VARIANT out;
        // Filling the variant with 0xA5 bytes means a form that tried to clear or read the old
        // contents would touch garbage. The form must simply overwrite it.
        std::memset(&out, 0xA5, sizeof out);
        const HRESULT hr = block ? driver->ReadBinaryBlockVariant(VT_I4, &out, true, true, 700)
                                 : driver->ReadListVariant(VT_R8, ",", &out, 700);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(out.vt, VT_ARRAY | (block ? VT_I4 : VT_R8));
        ASSERT_NE(out.parray, nullptr);
        // VariantClear returning S_OK frees the array the form attached.
        EXPECT_EQ(VariantClear(&out), S_OK);
    }
    VARIANT untouched;
    VariantInit(&untouched);
    // VT_BSTR is refused for block reads, as the element-type table shows, and the variant stays
    // VT_EMPTY.
    EXPECT_EQ(driver->ReadBinaryBlockVariant(VT_BSTR, &untouched, true, true, 1), E_INVALIDARG);
    EXPECT_EQ(untouched.vt, VT_EMPTY);
    EXPECT_EQ(driver->ReadListVariant(VT_R8, ",", nullptr, 1), E_POINTER);

    // A failed read leaves the variant as it was.
    session.failOn = "ReadList";
    CComVariant kept(5);
    EXPECT_EQ(driver->ReadListVariant(VT_R8, ",", &kept, 1), E_FAIL);
    EXPECT_EQ(kept.vt, VT_I4);

    // Writes take the array, also through a reference; a variant without one is refused.
    CComSafeArray<double> values(3);
    VARIANT direct;
    VariantInit(&direct);
    direct.vt = VT_ARRAY | VT_R8;
    direct.parray = values.m_psa;
    // pparray needs the address of a SAFEARRAY pointer, and held provides it.
    SAFEARRAY* held = values.m_psa;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_ARRAY | VT_R8 | VT_BYREF;
    byRef.pparray = &held;
    session.log.clear();
    EXPECT_EQ(driver->WriteListVariant(&direct, 0, ",", true, 700), S_OK);
    EXPECT_EQ(driver->WriteListVariant(&byRef, 0, ",", true, 700), S_OK);
    // Through the variant, the block write logs the form's fixed true and then the caller's false.
    EXPECT_EQ(driver->WriteCommandAndBlockVariant("D ", &byRef, false, 700), S_OK);
    EXPECT_EQ(session.log,
              (Log{"WriteList SAFEARRAY true , true 700", "WriteList SAFEARRAY true , true 700",
                   "WriteCommandBinaryBlock SAFEARRAY D  true false 700"}));
    session.log.clear();
    // A scalar double carries no array and is refused.
    CComVariant scalar(1.0);
    EXPECT_EQ(driver->WriteListVariant(&scalar, 0, ",", true, 700), E_INVALIDARG);
    EXPECT_EQ(driver->WriteCommandAndBlockVariant("D ", &scalar, true, 700), E_INVALIDARG);
    EXPECT_EQ(driver->WriteListVariant(nullptr, 0, ",", true, 700), E_INVALIDARG);
    EXPECT_TRUE(session.log.empty());
}

// With true, the read uses the session's terminator as it stands: one ReadString and no changes.
// With false, the terminator is cleared for the read and set back to '\n' afterwards. The reset
// happens even when the read fails, which is an exception to the rule that a failed step ends the
// form.
TEST_F(NodeIoTest, ReadStringWithTerminatorRestoresTheTerminator) {
    CStringA reply;
    ASSERT_EQ(driver->ReadStringWithTerminator(&reply, 10, 700, true), S_OK);
    EXPECT_EQ(session.log, Log{"ReadString 700"});
    EXPECT_STREQ(session.terminatorAtRead.GetString(), "\n");

    for (bool fail : {false, true}) {
        session.log.clear();
        session.failOn = fail ? "ReadString" : "";
        EXPECT_EQ(driver->ReadStringWithTerminator(&reply, 10, 700, false), fail ? E_FAIL : S_OK);
        EXPECT_STREQ(session.terminatorAtRead.GetString(), "");
        // After either outcome, the session's terminator is back to '\n'.
        EXPECT_STREQ(session.readTerminator.GetString(), "\n");
        EXPECT_EQ(session.log,
                  (Log{"SetReadTerminator ''", "ReadString 700", "SetReadTerminator '\n'"}));
    }
}

// A channel from the tree's collection must write through the driver's session. Its log line lands
// in the fixture's recording, with the form's fixed true and the channel's own -2.
TEST_F(NodeIoTest, AChannelUsesTheDriversSession) {
    Knobs().Reset();
    ASSERT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
    const std::vector<CNode*>* channels = driver->GetRepCapCollection("TestChannel");
    ASSERT_NE(channels, nullptr);
    ASSERT_FALSE(channels->empty());
    CNode* channel = channels->front();
    EXPECT_EQ(channel->WriteString("CHAN1:DISP ON", -2), S_OK);
    EXPECT_EQ(session.log, Log{"WriteString CHAN1:DISP ON true -2"});
    // The driver is detached again at the end of the test.
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
}

TEST_F(NodeIoTest, EnumQueriesSendTheCurrentCommandAndConvertTheReply) {
    // A null out-pointer returns E_POINTER before anything is sent.
    EXPECT_EQ(driver->QueryCommandEnum(nullptr, 100), E_POINTER);
    EXPECT_TRUE(session.log.empty());

    static const CCallContext label(IID_IUnknown, "IQuorvelTessarionDisplay", "get_LabelEnabled");
    // The scope pushes the label context onto the driver's call-context stack; the enum query
    // converts the reply for that context. The scope at 553 later stacks the coupling context on
    // top of it.
    CCallContextScope inLabel(driver->GetCallContextStack(), &label);
    session.reply = "1\n";
    // 5 is neither VARIANT_TRUE nor VARIANT_FALSE, so reaching VARIANT_TRUE proves the reply "1\n"
    // was converted and written.
    VARIANT_BOOL enabled = 5;
    ASSERT_EQ(driver->QueryCommandEnum(&enabled, 100), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    EXPECT_EQ(session.log, (Log{"WriteStringNoPoll CMD %d true -2", "ReadString 100"}));

    static const CCallContext coupling(IID_IUnknown, "IQuorvelTessarionTrigger", "get_Coupling");
    CCallContextScope inCoupling(driver->GetCallContextStack(), &coupling);
    session.reply = "DC";
    QuorvelTessarionTriggerCouplingEnum value = QuorvelTessarionTriggerCouplingAC;
    // Under the coupling context, the reply "DC" becomes the DC value.
    ASSERT_EQ(driver->QueryEnumReply(&value, -2), S_OK);
    EXPECT_EQ(value, QuorvelTessarionTriggerCouplingDC);
    // ConvertEnumReply trims the surrounding spaces, so " AC " matches AC and the call returns
    // true.
    EXPECT_TRUE(driver->ConvertEnumReply(CStringA(" AC "), &value));
    EXPECT_EQ(value, QuorvelTessarionTriggerCouplingAC);
    EXPECT_FALSE(driver->ParseEnumReply(CStringA("SIDEWAYS"), &value));

    session.reply = "SIDEWAYS";
    // A reply with no matching value returns this specific failure and leaves value at AC, as set
    // by the conversion above.
    EXPECT_EQ(driver->QueryEnumReply(&value, -2), MakeHResult(0x80047059u));
    EXPECT_EQ(value, QuorvelTessarionTriggerCouplingAC);
}

} // namespace
} // namespace qv::testing
