// Method records: a short traced session against its golden file, every VARIANT type and array
// shape, hostile strings, error information, and records that start or stop mid-call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TraceTestSupport.h"
#include "platform/atlcomcli.h"
#include "support/ResultCodes.h"

namespace qv::test {
namespace {

// Builds the path from `__FILE__`, so golden files are looked up in a `golden` folder beside this
// source file, wherever the test binary runs.
fs::path Golden(const char* name) {
    return fs::path(__FILE__).parent_path() / "golden" / name;
}

// A short session as the entry points will trace it: a plain call, a call that calls two
// others (one a getter), an array getter, a failing call and the Close that ends the file.
TEST(MethodTrace, ShortSessionMatchesTheGoldenFile) {
    ScratchFolder folder;
    // Puts a stylesheet in the scratch folder so the session file is written with a stylesheet
    // line. The empty-root test below has none and gets no such line.
    folder.Put("ivi/Components/Quorvel Technologies/trace.xslt", "<xsl/>");
    CTraceFile trace;
    // Array listing is turned on so that FetchWaveform's elements, and not just its sizes, end up
    // in the golden file.
    trace.SetTraceArray(true);
    // The name is given without an extension, yet the file read back below is `session.xml`, so
    // recording adds `.xml` to the name.
    StartRecording(trace, folder.path / "session");
    // A plain pointer that the nested lambdas can capture by value, so every nested TracedCall
    // reaches the same trace.
    CTraceFile* const t = &trace;

    // The first lambda builds the parameter list and the second is the call body. Their order is
    // what lets In values be recorded as they came and Out values be read after the body.
    EXPECT_EQ(TracedCall(
                  t, "IIviScopeAcquisition", "put_NumberOfAverages",
                  [](CTraceParameterList& p) { p.push_back(CTraceParameter::InLong("val", 5)); },
                  [] { return S_OK; }),
              S_OK);

    // The body changes `description` from "before" to "after". The start record should therefore
    // show "before" and the end record "after".
    CComBSTR description("before");
    const HRESULT configured = TracedCall(
        t, "IQuorvelTessarionChannel", "Configure",
        [&](CTraceParameterList& p) {
            p.push_back(CTraceParameter::InDouble("Range", 1.5));
            p.push_back(CTraceParameter::InLong("Coupling", 1));
            p.push_back(CTraceParameter::InBool("Enabled", VARIANT_TRUE));
            p.push_back(CTraceParameter::InOutString("Description", &description));
        },
        [&] {
            // Calls traced inside Configure's body are written as child Method elements of
            // Configure. The nested-close test below reads one back this way.
            HRESULT hr = TracedCall(
                t, "IQuorvelTessarionChannel", "put_Range",
                [](CTraceParameterList& p) { p.push_back(CTraceParameter::InDouble("val", 1.5)); },
                [] { return S_OK; });
            // `range` is declared outside the getter so that the OutDouble parameter can point at
            // it. The end record reads 1.5 through that pointer after the body has set it.
            double range = 0;
            // get_Range runs only if put_Range succeeded. A failed put would leave only one nested
            // record.
            if (SUCCEEDED(hr))
                hr = TracedCall(
                    t, "IQuorvelTessarionChannel", "get_Range",
                    [&](CTraceParameterList& p) {
                        p.push_back(CTraceParameter::OutDouble("val", &range));
                    },
                    [&] {
                        range = 1.5;
                        return S_OK;
                    });
            // Assigned after both nested calls return, so only Configure's end record sees
            // "after".
            description = "after";
            return hr;
        });
    EXPECT_EQ(configured, S_OK);

    // Starts out null. As an Out parameter it is read only at the end, so the record shows the
    // three-element array that the body creates.
    SAFEARRAY* waveform = nullptr;
    double initialX = 0, increment = 0;
    EXPECT_EQ(TracedCall(
                  t, "IIviScopeMeasurement", "FetchWaveform",
                  [&](CTraceParameterList& p) {
                      p.push_back(CTraceParameter::OutArray("pWaveformArray", &waveform));
                      p.push_back(CTraceParameter::OutDouble("pInitialX", &initialX));
                      p.push_back(CTraceParameter::OutDouble("pXIncrement", &increment));
                  },
                  [&] {
                      waveform = DoubleArray(3);
                      initialX = -0.001;
                      increment = 1e-6;
                      return S_OK;
                  }),
              S_OK);
    // The test owns the array the call returned. The trace has already written it by the time
    // TracedCall returns, so destroying it here cannot affect the file.
    SafeArrayDestroy(waveform);

    // The error text carries quotes, angle brackets and an ampersand, so the golden file also pins
    // down how an error message is escaped.
    EXPECT_EQ(
        TracedCall(
            t, "IQuorvelTessarionChannel", "put_Range",
            [](CTraceParameterList& p) { p.push_back(CTraceParameter::InDouble("val", -1)); },
            [] { return Fail(kValueNotSupported, "The value \"-1\" is <not> supported & so."); }),
        kValueNotSupported);
    // Tracing the call must leave the error information in place for the caller to read
    // afterwards.
    EXPECT_EQ(PeekErrorText(), "The value \"-1\" is <not> supported & so.");

    // This overload has no parameter builder. RequestClose only asks for the close; the file
    // closes once this Close record has ended, which is why the record is complete in the golden
    // file.
    EXPECT_EQ(TracedCall(t, "IIviDriver", "Close",
                         [&] {
                             trace.RequestClose();
                             return S_OK;
                         }),
              S_OK);
    EXPECT_FALSE(trace.IsFileOpen());
    // After the Close the trace is back to not recording, not merely paused with its file shut.
    EXPECT_EQ(trace.GetState(), CTraceFile::kNotRecording);

    const std::string text = ReadFile(folder.path / "session.xml");
    // The scratch folder's path differs on every run, so it is masked out before the text is
    // compared byte for byte with the golden file.
    EXPECT_EQ(Masked(text, folder.path), ReadFile(Golden("session.xml")));
    // Parsing as well as comparing makes sure the golden session is itself well-formed XML.
    Parse(folder.path / "session.xml");
}

// With no calls at all, the file is only the XML declaration and an empty root, each ended by
// CRLF.
TEST(MethodTrace, ATraceClosedBeforeAnyCallIsTheHeadAndAnEmptyRoot) {
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "empty.xml");
    EXPECT_EQ(trace.Close(), S_OK);
    // No stylesheet is installed, so no stylesheet line.
    EXPECT_EQ(ReadFile(folder.path / "empty.xml"),
              "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");
}

// ---- values ----------------------------------------------------------------------------------

struct ValueCase {
    // Label that is used both as the parameter name and as the failure trace.
    const char* what;
    VARIANT value;
    // Expected "Value" attribute text.
    const char* expectedValue;
    // Expected "DataType" attribute text, with "(unknown)" for types that have no name.
    const char* expectedType;
};

// Initializes the VARIANT, sets the type tag, then lets the callback fill the matching union
// member. No resources are owned: a BSTR placed in it still belongs to the test, which frees it.
VARIANT Make(VARTYPE vt, auto set) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    return v;
}

// The "Value" and "DataType" written for each parameter of the list, in order.
std::vector<std::pair<std::string, std::string>>
WrittenValues(CTraceParameterList& params, bool traceArray = false, int arraySizeMax = 10) {
    ScratchFolder folder;
    CTraceFile trace;
    // The defaults (listing off, limit 10) matter only to array parameters. Plain values ignore
    // them.
    trace.SetTraceArray(traceArray);
    trace.SetTraceArraySizeMax(arraySizeMax);
    StartRecording(trace, folder.path / "values.xml");
    EXPECT_EQ(TracedCall(
                  &trace, "ITest", "Values",
                  [&](CTraceParameterList& p) {
                      for (auto& param : params)
                          p.push_back(std::move(param));
                  },
                  [] { return S_OK; }),
              S_OK);
    (void)trace.Close();
    const pugi::xml_document doc = Parse(folder.path / "values.xml");
    std::vector<std::pair<std::string, std::string>> values;
    for (pugi::xml_node p : doc.child("TraceRecords").child("Method").children("Parameter"))
        values.emplace_back(p.attribute("Value").value(), p.attribute("DataType").value());
    return values;
}

TEST(MethodTrace, EveryVariantTypeIsWrittenByItsRule) {
    // The array holds a NUL in the middle. The explicit length of 5 below keeps "cd" inside the
    // BSTR.
    static const OLECHAR withNul[] = u"ab\0cd";
    BSTR bstrWithNul = SysAllocStringLen(withNul, 5);
    // A non-ASCII character checks that the UTF-16 text is written out as UTF-8 and reads back the
    // same.
    BSTR plainBstr = SysAllocString(u"text é");
    // The float 0.1f is expected as 0.100000001490116: it is widened to double and written to 15
    // significant digits, as 1/3 gives 0.333333333333333. Any nonzero VT_BOOL reads as true. CY,
    // DATE and ERROR have no rule and are written as "(unknown)" for both attributes.
    const ValueCase cases[] = {
        {"empty", Make(VT_EMPTY, [](VARIANT&) {}), "(empty)", "(unknown)"},
        {"null", Make(VT_NULL, [](VARIANT&) {}), "(null)", "(unknown)"},
        {"I2", Make(VT_I2, [](VARIANT& v) { v.iVal = -32768; }), "-32768", "Int16"},
        {"I4", Make(VT_I4, [](VARIANT& v) { v.lVal = -2147483647 - 1; }), "-2147483648", "Int32"},
        {"INT", Make(VT_INT, [](VARIANT& v) { v.intVal = 42; }), "42", "Int32"},
        {"R4", Make(VT_R4, [](VARIANT& v) { v.fltVal = 0.5f; }), "0.5", "Single"},
        {"R4 inexact", Make(VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; }), "0.100000001490116",
         "Single"},
        {"R8", Make(VT_R8, [](VARIANT& v) { v.dblVal = 1.0 / 3; }), "0.333333333333333", "Double"},
        {"R8 large", Make(VT_R8, [](VARIANT& v) { v.dblVal = 1e300; }), "1e+300", "Double"},
        {"BSTR", Make(VT_BSTR, [&](VARIANT& v) { v.bstrVal = plainBstr; }), "text é", "String"},
        {"BSTR null", Make(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }), "", "String"},
        {"BSTR to its NUL", Make(VT_BSTR, [&](VARIANT& v) { v.bstrVal = bstrWithNul; }), "ab",
         "String"},
        {"BOOL true", Make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), "true",
         "Boolean"},
        {"BOOL 1", Make(VT_BOOL, [](VARIANT& v) { v.boolVal = 1; }), "true", "Boolean"},
        {"BOOL false", Make(VT_BOOL, [](VARIANT& v) { v.boolVal = 0; }), "false", "Boolean"},
        {"DISPATCH", Make(VT_DISPATCH, [](VARIANT& v) { v.pdispVal = nullptr; }), "(interface)",
         "IDispatch"},
        {"UNKNOWN", Make(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; }), "(interface)",
         "IUnknown"},
        {"I1 negative", Make(VT_I1, [](VARIANT& v) { v.cVal = -1; }), "-1", "Char"},
        {"I1", Make(VT_I1, [](VARIANT& v) { v.cVal = 65; }), "65", "Char"},
        {"UI1", Make(VT_UI1, [](VARIANT& v) { v.bVal = 255; }), "255", "Byte"},
        {"UI2", Make(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }), "65535", "UInt16"},
        {"UI4 high", Make(VT_UI4, [](VARIANT& v) { v.ulVal = 4294967295u; }), "4294967295",
         "UInt32"},
        {"UINT high", Make(VT_UINT, [](VARIANT& v) { v.uintVal = 2147483648u; }), "2147483648",
         "UInt32"},
        {"I8", Make(VT_I8, [](VARIANT& v) { v.llVal = -9223372036854775807LL - 1; }),
         "-9223372036854775808", "Int64"},
        {"UI8 high", Make(VT_UI8, [](VARIANT& v) { v.ullVal = 18446744073709551615ull; }),
         "18446744073709551615", "UInt64"},
        {"CY", Make(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 10000; }), "(unknown)", "(unknown)"},
        {"DATE", Make(VT_DATE, [](VARIANT& v) { v.date = 1.0; }), "(unknown)", "(unknown)"},
        {"ERROR", Make(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; }), "(unknown)", "(unknown)"},
    };
    // Each case becomes a parameter with a name and a value but no factory-set kind. The size
    // check below shows each is written exactly once.
    CTraceParameterList params;
    for (const ValueCase& c : cases) {
        CTraceParameter p;
        p.m_strName = c.what;
        // The record takes a copy; the test keeps its strings.
        EXPECT_EQ(VariantCopy(&p.m_value, &c.value), S_OK) << c.what;
        // Moved rather than copied, so the copied BSTR travels into the list without a second
        // copy.
        params.push_back(std::move(p));
    }
    // Runs with array listing off and a limit of 10, which none of these scalar cases uses.
    const auto written = WrittenValues(params);
    // Checked first so that the indexed comparisons below cannot read past the written list.
    ASSERT_EQ(written.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(written[i].first, cases[i].expectedValue);
        EXPECT_EQ(written[i].second, cases[i].expectedType);
    }
    // Freed only now because the `cases` array still points at these strings. The trace holds its
    // own copies, made by VariantCopy.
    SysFreeString(bstrWithNul);
    SysFreeString(plainBstr);
}

// By-reference values are read through the reference when the record ends; every kind of
// parameter record has its type and direction.
TEST(MethodTrace, ParameterKindsReadOutValuesAtTheEnd) {
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "kinds.xml");
    // In/out variables start with values different from what the body sets, so the start and end
    // records can be told apart.
    LONG outLong = 0, inOutLong = 1;
    SHORT outShort = 0, inOutShort = 2;
    VARIANT_BOOL outBool = 0, inOutBool = 0;
    double outDouble = 0, inOutDouble = 0.25;
    CComBSTR outString, inOutString("in");
    IUnknown* outInterface = nullptr;
    VARIANT outVariant;
    VariantInit(&outVariant);
    VARIANT inVariant;
    VariantInit(&inVariant);
    // 3000000000 does not fit in a signed 32-bit value. It must be written as UInt32 and not wrap
    // to a negative number.
    inVariant.vt = VT_UI4;
    inVariant.ulVal = 3000000000u;
    // A scoped enum with an int32_t base is accepted by the Long factories and written as its
    // number, here DC as 1.
    enum class Coupling : int32_t { AC = 0, DC = 1 };
    Coupling outCoupling = Coupling::AC;
    EXPECT_EQ(TracedCall(
                  &trace, "ITest", "Kinds",
                  [&](CTraceParameterList& p) {
                      // The expected rows show the start record listing the In and InOut
                      // parameters, and the end record the Out and InOut ones, each in push order.
                      // InOut parameters therefore appear twice.
                      p.push_back(CTraceParameter::InLong("InLong", 7));
                      p.push_back(CTraceParameter::InLong("InEnum", Coupling::DC));
                      p.push_back(CTraceParameter::InShort("InShort", -3));
                      p.push_back(CTraceParameter::InInterface("InInterface", nullptr));
                      p.push_back(CTraceParameter::InVariant("InVariant", inVariant));
                      // A null string is written as an empty Value, which is why its row below has
                      // two spaces in a row.
                      p.push_back(CTraceParameter::InString("InString", nullptr));
                      p.push_back(CTraceParameter::OutLong("OutLong", &outLong));
                      p.push_back(CTraceParameter::OutLong("OutEnum", &outCoupling));
                      p.push_back(CTraceParameter::InOutLong("InOutLong", &inOutLong));
                      p.push_back(CTraceParameter::OutShort("OutShort", &outShort));
                      p.push_back(CTraceParameter::InOutShort("InOutShort", &inOutShort));
                      p.push_back(CTraceParameter::OutBool("OutBool", &outBool));
                      p.push_back(CTraceParameter::InOutBool("InOutBool", &inOutBool));
                      p.push_back(CTraceParameter::OutDouble("OutDouble", &outDouble));
                      p.push_back(CTraceParameter::InOutDouble("InOutDouble", &inOutDouble));
                      p.push_back(CTraceParameter::OutString("OutString", &outString));
                      p.push_back(CTraceParameter::InOutString("InOutString", &inOutString));
                      p.push_back(CTraceParameter::OutInterface("OutInterface", &outInterface));
                      // outVariant stays VT_EMPTY. The expected row shows it written as the
                      // "(variant)" placeholder with type VARIANT, not by the value rules.
                      p.push_back(CTraceParameter::OutVariant("OutVariant", &outVariant));
                  },
                  [&] {
                      // Every Out and InOut target is changed here. The end record proves values
                      // are read through the references after the body runs.
                      outLong = -5;
                      outCoupling = Coupling::DC;
                      inOutLong = 10;
                      outShort = 300;
                      inOutShort = -300;
                      outBool = VARIANT_TRUE;
                      inOutBool = VARIANT_TRUE;
                      outDouble = 2.5e-9;
                      inOutDouble = 0.75;
                      outString = "out";
                      inOutString = "changed";
                      return S_OK;
                  }),
              S_OK);
    (void)trace.Close();

    const pugi::xml_document doc = Parse(folder.path / "kinds.xml");
    std::vector<std::string> rows;
    for (pugi::xml_node p : doc.child("TraceRecords").child("Method").children("Parameter"))
        rows.push_back(std::string(p.attribute("Name").value()) + " " +
                       p.attribute("Direction").value() + " " + p.attribute("Value").value() + " " +
                       p.attribute("DataType").value());
    const std::vector<std::string> expected = {
        // start record: In and InOut, as they were
        "InLong In 7 Int32",
        "InEnum In 1 Int32",
        "InShort In -3 Int16",
        "InInterface In (interface) IUnknown",
        "InVariant In 3000000000 UInt32",
        "InString In  String",
        "InOutLong InOut 1 Int32",
        "InOutShort InOut 2 Int16",
        "InOutBool InOut false Boolean",
        "InOutDouble InOut 0.25 Double",
        "InOutString InOut in String",
        // end record: Out and InOut, as the call left them
        "OutLong Out -5 Int32",
        "OutEnum Out 1 Int32",
        "InOutLong InOut 10 Int32",
        "OutShort Out 300 Int16",
        "InOutShort InOut -300 Int16",
        "OutBool Out true Boolean",
        "InOutBool InOut true Boolean",
        "OutDouble Out 2.5e-09 Double",
        "InOutDouble InOut 0.75 Double",
        "OutString Out out String",
        "InOutString InOut changed String",
        "OutInterface Out (interface) IUnknown",
        "OutVariant Out (variant) VARIANT",
    };
    EXPECT_EQ(rows, expected);
}

TEST(MethodTrace, AnInvalidDirectionShortensOnlyItsParameter) {
    CTraceParameterList params;
    CTraceParameter odd = CTraceParameter::InLong("odd", 1);
    // 7 lies outside the directions the factories set.
    odd.m_nDirection = 7;
    params.push_back(std::move(odd));
    // A valid parameter after the odd one checks that the rest of the list is still written.
    params.push_back(CTraceParameter::InLong("next", 2));
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "odd.xml");
    EXPECT_EQ(TracedCall(
                  &trace, "ITest", "Odd",
                  [&](CTraceParameterList& p) {
                      for (auto& param : params)
                          p.push_back(std::move(param));
                  },
                  [] { return S_OK; }),
              S_OK);
    (void)trace.Close();
    const pugi::xml_document doc = Parse(folder.path / "odd.xml");
    // A direction outside 0..2 is neither In nor Out: it is written in neither record.
    const pugi::xml_node method = doc.child("TraceRecords").child("Method");
    std::vector<std::string> names;
    for (pugi::xml_node p : method.children("Parameter"))
        names.push_back(p.attribute("Name").value());
    // The expected order puts "odd" in both the start and end records around "next", so the odd
    // parameter is still listed in each record.
    EXPECT_EQ(names, (std::vector<std::string>{"odd", "next", "odd"}));
    // The first Parameter is the odd one. Its Direction attribute comes out empty, not as a
    // number.
    EXPECT_STREQ(method.child("Parameter").attribute("Direction").value(), "");
    // The call's result is still recorded, as eight hex digits after 0x.
    EXPECT_STREQ(method.child("HRESULT").attribute("Value").value(), "0x00000000");
}

// ---- arrays ----------------------------------------------------------------------------------

struct ArrayShape {
    // Label for SCOPED_TRACE.
    const char* what;
    SAFEARRAY* array;
    // Whether element listing is on for this shape.
    bool traceArray;
    // Element listing limit for this shape. Zero and negative values are both tried.
    int sizeMax;
    // Expected NumDims text, compared as a string.
    const char* numDims;
    const char* dimSizes;              // null: no attribute
    const char* dataType;              // null: no attribute
    // The expected Element children, in order.
    std::vector<std::string> elements; // "value type"
};

SAFEARRAY* Matrix() {
    // Each bound is element count then lower bound, so two dimensions of 2 and 3. The expected
    // DimSizes "3,2" is the reverse of this order, which is what "as stored" in that shape's name
    // refers to.
    const SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 0}}; // 2 rows of 3
    return SafeArrayCreate(VT_I4, 2, bounds);
}

SAFEARRAY* StringArray() {
    // A two-element BSTR vector with lower bound 0.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    // A quote and angle brackets, to check that escaping survives inside array elements.
    const char* texts[] = {"a\"b", "<c>"};
    for (LONG i = 0; i < 2; ++i) {
        BSTR s = SysAllocStringUtf8(texts[i]);
        // SafeArrayPutElement keeps its own copy of a BSTR, so the temporary string is freed
        // straight after.
        EXPECT_EQ(SafeArrayPutElement(array, &i, s), S_OK);
        SysFreeString(s);
    }
    return array;
}

SAFEARRAY* VariantArray() {
    // Three VARIANT slots, and only the first two are filled below.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    VARIANT v;
    VariantInit(&v);
    // The VARIANT holds no resources, so reusing it for the second element needs no VariantClear.
    v.vt = VT_I2;
    v.iVal = 12;
    LONG i = 0;
    EXPECT_EQ(SafeArrayPutElement(array, &i, &v), S_OK);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    i = 1;
    EXPECT_EQ(SafeArrayPutElement(array, &i, &v), S_OK);
    return array; // the third element stays VT_EMPTY
}

template <class T>
SAFEARRAY* Vector(VARTYPE vt, std::initializer_list<T> values) {
    SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
    LONG i = 0;
    for (T value : values) {
        EXPECT_EQ(SafeArrayPutElement(array, &i, &value), S_OK);
        ++i;
    }
    return array;
}

TEST(MethodTrace, ArrayShapesAndElementTypes) {
    // The expected elements show that DoubleArray(n) holds 0.5, 1.5, … in order. With lower bound
    // 1, listing still starts at the first stored element, and the limit of 2 cuts three elements
    // down to two.
    std::vector<ArrayShape> shapes = {
        {"null", nullptr, true, 10, "0", nullptr, nullptr, {}},
        {"1000 doubles, listing off", DoubleArray(1000), false, 10, "1", "1000", "Double[]", {}},
        {"1000 doubles, 10 listed",
         DoubleArray(1000),
         true,
         10,
         "1",
         "1000",
         "Double[]",
         {"0.5 Double", "1.5 Double", "2.5 Double", "3.5 Double", "4.5 Double", "5.5 Double",
          "6.5 Double", "7.5 Double", "8.5 Double", "9.5 Double"}},
        {"fewer than the limit",
         DoubleArray(2),
         true,
         10,
         "1",
         "2",
         "Double[]",
         {"0.5 Double", "1.5 Double"}},
        {"limit 0", DoubleArray(2), true, 0, "1", "2", "Double[]", {}},
        {"negative limit", DoubleArray(2), true, -1, "1", "2", "Double[]", {}},
        {"empty", DoubleArray(0), true, 10, "1", "0", "Double[]", {}},
        {"lower bound 1: listed from its first element",
         DoubleArray(3, 1),
         true,
         2,
         "1",
         "3",
         "Double[]",
         {"0.5 Double", "1.5 Double"}},
        {"two dimensions: sizes as stored, never elements",
         Matrix(),
         true,
         10,
         "2",
         "3,2",
         "Int32[]",
         {}},
        {"strings", StringArray(), true, 10, "1", "2", "String[]", {"a\"b String", "<c> String"}},
        {"variants",
         VariantArray(),
         true,
         10,
         "1",
         "3",
         "VARIANT[]",
         {"12 Int16", "true Boolean", "(empty) (unknown)"}},
        {"Int16", Vector<SHORT>(VT_I2, {-1}), true, 10, "1", "1", "Int16[]", {"-1 Int16"}},
        {"Int32", Vector<LONG>(VT_I4, {-2}), true, 10, "1", "1", "Int32[]", {"-2 Int32"}},
        {"Single", Vector<float>(VT_R4, {0.25f}), true, 10, "1", "1", "Single[]", {"0.25 Single"}},
        {"Boolean",
         Vector<VARIANT_BOOL>(VT_BOOL, {VARIANT_TRUE, VARIANT_FALSE}),
         true,
         10,
         "1",
         "2",
         "Boolean[]",
         {"true Boolean", "false Boolean"}},
        {"Char", Vector<CHAR>(VT_I1, {-128}), true, 10, "1", "1", "Char[]", {"-128 Char"}},
        {"Byte", Vector<BYTE>(VT_UI1, {200}), true, 10, "1", "1", "Byte[]", {"200 Byte"}},
        {"UInt16",
         Vector<USHORT>(VT_UI2, {60000}),
         true,
         10,
         "1",
         "1",
         "UInt16[]",
         {"60000 UInt16"}},
        {"UInt32",
         Vector<ULONG>(VT_UI4, {4000000000u}),
         true,
         10,
         "1",
         "1",
         "UInt32[]",
         {"4000000000 UInt32"}},
        {"Int64",
         Vector<LONGLONG>(VT_I8, {-5000000000LL}),
         true,
         10,
         "1",
         "1",
         "Int64[]",
         {"-5000000000 Int64"}},
        {"UInt64",
         Vector<ULONGLONG>(VT_UI8, {10000000000000000000ull}),
         true,
         10,
         "1",
         "1",
         "UInt64[]",
         {"10000000000000000000 UInt64"}},
        {"IUnknown",
         SafeArrayCreateVector(VT_UNKNOWN, 0, 1),
         true,
         10,
         "1",
         "1",
         "IUnknown[]",
         {"(interface) IUnknown"}},
        {"IDispatch",
         SafeArrayCreateVector(VT_DISPATCH, 0, 1),
         true,
         10,
         "1",
         "1",
         "IDispatch[]",
         {"(interface) IDispatch"}},
        {"Currency: no name",
         Vector<CY>(VT_CY, {CY{1}}),
         true,
         10,
         "1",
         "1",
         "(unknown)",
         {"(unknown) (unknown)"}},
    };
    // A single folder and file name serve every shape. Each iteration parses the file straight
    // after its own Close.
    ScratchFolder folder;
    for (ArrayShape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        // A fresh trace for each shape, so the listing switches apply to that shape alone.
        CTraceFile trace;
        trace.SetTraceArray(shape.traceArray);
        trace.SetTraceArraySizeMax(shape.sizeMax);
        const fs::path file = folder.path / "array.xml";
        StartRecording(trace, file);
        EXPECT_EQ(TracedCall(
                      &trace, "ITest", "PutArray",
                      [&](CTraceParameterList& p) {
                          // The caller's variable: a null array there is an array too.
                          p.push_back(CTraceParameter::InOutArray("*Data", &shape.array));
                      },
                      [] { return S_OK; }),
                  S_OK);
        (void)trace.Close();
        const pugi::xml_document doc = Parse(file);
        const pugi::xml_node p = doc.child("TraceRecords").child("Method").child("Parameter");
        EXPECT_STREQ(p.attribute("NumDims").value(), shape.numDims);
        // DimSizes and DataType must be present exactly when the shape expects them, not merely
        // match when present.
        EXPECT_EQ(static_cast<bool>(p.attribute("DimSizes")), shape.dimSizes != nullptr);
        if (shape.dimSizes) {
            EXPECT_STREQ(p.attribute("DimSizes").value(), shape.dimSizes);
        }
        EXPECT_EQ(static_cast<bool>(p.attribute("DataType")), shape.dataType != nullptr);
        if (shape.dataType) {
            EXPECT_STREQ(p.attribute("DataType").value(), shape.dataType);
        }
        // An array is never given a Value attribute. Its content appears only as Element children.
        EXPECT_FALSE(p.attribute("Value"));
        std::vector<std::string> elements;
        for (pugi::xml_node e : p.children("Element"))
            elements.push_back(std::string(e.attribute("Value").value()) + " " +
                               e.attribute("DataType").value());
        EXPECT_EQ(elements, shape.elements);
        // The null shape has nothing to destroy. The others are freed once written, since the
        // trace does not own them.
        if (shape.array) {
            EXPECT_EQ(SafeArrayDestroy(shape.array), S_OK);
        }
    }
}

// An In array is written at the start; an InOut array at the start as it came and at the end
// as the call left it (here replaced); an Out array only at the end.
TEST(MethodTrace, ArraysTheCallFillsAreWrittenAsTheyStandAtEachEnd) {
    ScratchFolder folder;
    CTraceFile trace;
    trace.SetTraceArray(true);
    StartRecording(trace, folder.path / "arrays.xml");
    // Each array has a different size, so the DimSizes column shows which array each record saw: 4
    // for the In, 1 then 2 for the InOut, 3 for the Out.
    SAFEARRAY* input = DoubleArray(4);
    SAFEARRAY* inOut = DoubleArray(1);
    SAFEARRAY* out = nullptr;
    // FetchWaveform is called with one array of each direction.
    EXPECT_EQ(TracedCall(
                  &trace, "IQuorvelTessarionMeasurement", "FetchWaveform",
                  [&](CTraceParameterList& p) {
                      p.push_back(CTraceParameter::InArray("*Data", input));
                      p.push_back(CTraceParameter::InOutArray("WaveformArray", &inOut));
                      p.push_back(CTraceParameter::OutArray("pWaveformArray", &out));
                  },
                  [&] {
                      // The InOut array is replaced during the call. Its start record was written
                      // before the body, so destroying the old array here is possible, and the end
                      // record reads the new one through `&inOut`.
                      EXPECT_EQ(SafeArrayDestroy(inOut), S_OK);
                      inOut = DoubleArray(2);
                      out = DoubleArray(3);
                      return S_OK;
                  }),
              S_OK);
    (void)trace.Close();
    const pugi::xml_document doc = Parse(folder.path / "arrays.xml");
    std::vector<std::string> rows;
    for (pugi::xml_node p : doc.child("TraceRecords").child("Method").children("Parameter"))
        rows.push_back(std::string(p.attribute("Name").value()) + " " +
                       p.attribute("Direction").value() + " " + p.attribute("DimSizes").value());
    // Four rows: the In array once, the InOut array twice with the size before and after the call,
    // and the Out array once at the end.
    EXPECT_EQ(rows, (std::vector<std::string>{"*Data In 4", "WaveformArray InOut 1",
                                              "WaveformArray InOut 2", "pWaveformArray Out 3"}));
    // The test owns all three arrays, including the replacement `inOut` that the body created.
    SafeArrayDestroy(input);
    SafeArrayDestroy(inOut);
    SafeArrayDestroy(out);
}

// ---- hostile text ------------------------------------------------------------------------------

// Strings from outside (instrument replies, resource names, error texts) never break the file:
// it parses, and what XML can carry reads back unchanged.
TEST(MethodTrace, HostileStringsAreEscaped) {
    // Every byte value from 1 to 255. The loop starts at 1, so the string holds no NUL and is 255
    // bytes long.
    std::string everyByte;
    for (int c = 1; c < 256; ++c)
        everyByte += static_cast<char>(c);
    struct Case {
        const char* what;
        std::string text; // UTF-8 (the BSTR holds its UTF-16 form)
        std::string readBack;
    } cases[] = {
        {"markup", "\"quoted\" <tag attr='1'> & &amp; ]]> -->",
         "\"quoted\" <tag attr='1'> & &amp; ]]> -->"},
        {"line ends and tabs", "a\tb\r\nc\n", "a\tb\r\nc\n"},
        {"control characters", "x\x01y\x1Fz\x7F", "x\xE2\x90\x81y\xE2\x90\x9Fz\x7F"},
        {"multi-byte characters", "\xC2\xB5V \xE2\x84\xA6 \xF0\x9F\x98\x80",
         "\xC2\xB5V \xE2\x84\xA6 \xF0\x9F\x98\x80"},
        {"non-characters", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "hostile.xml");
    for (const Case& c : cases) {
        // Converts the UTF-8 case text to a UTF-16 BSTR, which is the form a caller would pass.
        CComBSTR value(c.text);
        EXPECT_EQ(TracedCall(
                      &trace, "ITest", "put_Text",
                      [&](CTraceParameterList& p) {
                          p.push_back(CTraceParameter::InString("val", value));
                      },
                      [&] { return Fail(E_FAIL, c.text.c_str()); }),
                  E_FAIL);
    }
    // Raw bytes straight into the writer: not UTF-8 at all.
    CTraceElementWriter writer;
    writer.OpenElement("Raw");
    writer.WriteAttribute("Value", everyByte);
    writer.CloseElement();
    (void)trace.Close();

    const pugi::xml_document doc = Parse(folder.path / "hostile.xml");
    size_t i = 0;
    // Relies on Method records appearing in call order, one per case.
    for (pugi::xml_node method : doc.child("TraceRecords").children("Method")) {
        ASSERT_LT(i, std::size(cases));
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(method.child("Parameter").attribute("Value").value(), cases[i].readBack);
        EXPECT_EQ(method.child("HRESULT").attribute("Message").value(), cases[i].readBack);
        ++i;
    }
    // Checked after the loop so that a missing record fails, not only a surplus one.
    EXPECT_EQ(i, std::size(cases));

    pugi::xml_document raw;
    // The raw bytes are not valid UTF-8, yet the writer's output must still load as XML.
    ASSERT_TRUE(raw.load_string(writer.Text().c_str()));
    const std::string back = raw.child("Raw").attribute("Value").value();
    // ASCII comes back, controls as pictures, and each byte >= 0x80 as U+FFFD.
    std::string expected = "\xE2\x90\x81\xE2\x90\x82\xE2\x90\x83\xE2\x90\x84\xE2\x90\x85"
                           "\xE2\x90\x86\xE2\x90\x87\xE2\x90\x88\t\n\xE2\x90\x8B\xE2\x90\x8C\r";
    // From 0x0E to 0x1F each control becomes E2 90 followed by 0x80 plus the byte, e.g. 0x1B gives
    // E2 90 9B.
    for (int c = 0x0E; c < 0x20; ++c)
        expected += std::string("\xE2\x90") + static_cast<char>(0x80 + c);
    // Printable ASCII up to and including 0x7F comes back unchanged, markup characters included,
    // because escaping is undone on parse.
    for (int c = 0x20; c < 0x80; ++c)
        expected += static_cast<char>(c);
    // Each of the 128 bytes from 0x80 upward becomes one replacement character, since no byte
    // there begins valid text.
    for (int c = 0x80; c < 0x100; ++c)
        expected += "\xEF\xBF\xBD";
    EXPECT_EQ(back, expected);
}

// ---- results and error information ------------------------------------------------------------

TEST(MethodTrace, AFailureKeepsItsErrorInformationForTheCaller) {
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "errors.xml");
    // Failed with error information, failed without, succeeded with stale information.
    EXPECT_EQ(TracedCall(&trace, "ITest", "One", [] { return Fail(kValueNotSupported, "first"); }),
              kValueNotSupported);
    EXPECT_EQ(PeekErrorText(), "first");
    (void)SetErrorInfo(0, nullptr);
    // A failure without error information is recorded with no Message attribute, and the caller
    // finds no text.
    EXPECT_EQ(TracedCall(&trace, "ITest", "Two", [] { return E_FAIL; }), E_FAIL);
    EXPECT_EQ(PeekErrorText(), "");
    (void)Fail(E_FAIL, "stale");
    // S_FALSE is a success, so the stale text is not written as a Message. The caller still sees
    // it, because tracing neither reads nor clears it.
    EXPECT_EQ(TracedCall(&trace, "ITest", "Three", [] { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(PeekErrorText(), "stale");
    (void)SetErrorInfo(0, nullptr);
    (void)trace.Close();

    const pugi::xml_document doc = Parse(folder.path / "errors.xml");
    std::vector<std::string> rows;
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method")) {
        const pugi::xml_node hr = m.child("HRESULT");
        // Each row is the HRESULT value, followed by the message only when the Message attribute
        // exists.
        rows.push_back(std::string(hr.attribute("Value").value()) +
                       (hr.attribute("Message") ? std::string(" ") + hr.attribute("Message").value()
                                                : std::string()));
    }
    // kValueNotSupported, E_FAIL and S_FALSE as the file writes them, and only the first with a
    // message.
    EXPECT_EQ(rows, (std::vector<std::string>{"0x80047013 first", "0x80004005", "0x00000001"}));
}

// ---- recording switches mid-call -------------------------------------------------------------

TEST(MethodTrace, ACallRecordsOnlyWhenItStartedWhileRecording) {
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "switch.xml");
    // Paused by its own call: recorded whole.
    EXPECT_EQ(TracedCall(&trace, "IQuorvelTessarionSystem", "put_TraceEnabled",
                         [&] { return trace.SetTraceEnabled(false); }),
              S_OK);
    EXPECT_FALSE(trace.IsRecording());
    // Not recorded while paused; nor the call that resumes.
    bool built = false;
    // While paused, not even the parameter builder runs.
    EXPECT_EQ(TracedCall(
                  &trace, "ITest", "WhilePaused", [&](CTraceParameterList&) { built = true; },
                  [] { return S_OK; }),
              S_OK);
    EXPECT_FALSE(built) << "parameters are built only while recording";
    // The call that resumes recording began while paused, so it leaves no record.
    EXPECT_EQ(TracedCall(&trace, "IQuorvelTessarionSystem", "put_TraceEnabled",
                         [&] { return trace.SetTraceEnabled(true); }),
              S_OK);
    EXPECT_TRUE(trace.IsRecording());
    // A call that began paused and nests one made after resuming: only the inner is written.
    (void)trace.SetTraceEnabled(false);
    // Outer resumes recording inside its body. Inner starts while recording and is written at the
    // top level, since Outer has no record to nest it in.
    EXPECT_EQ(TracedCall(&trace, "ITest", "Outer",
                         [&] {
                             (void)trace.SetTraceEnabled(true);
                             return TracedCall(&trace, "ITest", "Inner", [] { return S_OK; });
                         }),
              S_OK);
    (void)trace.Close();

    const pugi::xml_document doc = Parse(folder.path / "switch.xml");
    std::vector<std::string> names;
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method"))
        names.push_back(m.attribute("Name").value());
    // Only the first put_TraceEnabled and Inner appear, and in that order.
    EXPECT_EQ(names, (std::vector<std::string>{"put_TraceEnabled", "Inner"}));
}

// With a null trace, the builder never runs while the body still runs and its result is returned.
TEST(MethodTrace, NoTraceObjectMeansNoRecord) {
    bool built = false;
    EXPECT_EQ(TracedCall(
                  nullptr, "ITest", "Call", [&](CTraceParameterList&) { built = true; },
                  [] { return S_OK; }),
              S_OK);
    EXPECT_FALSE(built);
}

// A Close made inside another recorded call closes the file when that call ends, so that the
// enclosing record is complete and the last in the file.
TEST(MethodTrace, ACloseNestedInARecordedCallWaitsForIt) {
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "nested-close.xml");
    EXPECT_EQ(TracedCall(&trace, "ITest", "Outer",
                         [&] {
                             // The nested Close only requests closing. The file stays open until
                             // the outer record ends.
                             const HRESULT hr = TracedCall(&trace, "IIviDriver", "Close", [&] {
                                 trace.RequestClose();
                                 return S_OK;
                             });
                             // Checked inside Outer's body, after the nested Close has returned.
                             EXPECT_TRUE(trace.IsFileOpen());
                             return hr;
                         }),
              S_OK);
    // Outer's end record is written first, and only then does the file close.
    EXPECT_FALSE(trace.IsFileOpen());
    const pugi::xml_document doc = Parse(folder.path / "nested-close.xml");
    // Close is written as a child of Outer, so the enclosing record is the last in the file.
    EXPECT_STREQ(
        doc.child("TraceRecords").child("Method").child("Method").attribute("Name").value(),
        "Close");
}

// Calls on two threads at once (a channel's and its driver's, under different object locks)
// write whole records: each nest of calls stays on one thread's records.
TEST(MethodTrace, TwoThreadsWriteWholeRecords) {
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "threads.xml");
    constexpr int kCalls = 100;
    // Each top-level call nests two calls of the same name. A record that mixed the two threads
    // would show a mismatched name or Thread attribute.
    auto work = [&](const char* name) {
        for (int i = 0; i < kCalls; ++i)
            (void)TracedCall(&trace, "ITest", name, [&] {
                (void)TracedCall(&trace, "ITest", name, [] { return S_OK; });
                return TracedCall(&trace, "ITest", name, [] { return S_OK; });
            });
    };
    // Both threads share one trace and write into it at the same time.
    std::thread a(work, "A");
    std::thread b(work, "B");
    a.join();
    b.join();
    (void)trace.Close();

    const pugi::xml_document doc = Parse(folder.path / "threads.xml");
    int outer = 0;
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method")) {
        ++outer;
        int inner = 0;
        // Each top-level record must hold exactly its own two nested calls, with the same name and
        // thread.
        for (pugi::xml_node n : m.children("Method")) {
            ++inner;
            EXPECT_STREQ(n.attribute("Name").value(), m.attribute("Name").value());
            EXPECT_STREQ(n.attribute("Thread").value(), m.attribute("Thread").value());
        }
        EXPECT_EQ(inner, 2);
    }
    // Each thread makes kCalls top-level calls, so 200 in all, with no record lost or merged.
    EXPECT_EQ(outer, 2 * kCalls);
}

} // namespace
} // namespace qv::test
