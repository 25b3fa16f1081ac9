// The driver's results as IVI-C statuses: every paired result with its status, the description
// the driver left recorded on the session, and the short texts of QvTessarion_error_message.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IviCTestSupport.h"
#include "ivic/IviCStatus.h"
#include "platform/com.h"

namespace qv::ivic {
namespace {

// hr holds the driver result's raw bits, status the ViStatus a C caller must see, and text the
// short message for that status. In every row the low 16 bits are kept: a failure 0x8004xxxx
// becomes 0xBFFAxxxx and a success 0x0004xxxx becomes 0x3FFAxxxx. For example, 0x80047059 becomes
// 0xBFFA0059.
struct StatusCase {
    uint32_t hr;
    uint32_t status;
    const char* text;
};

// The statuses a C caller sees, by number, with their short texts.
const StatusCase kStatusCases[] = {
    {0x80047000, 0xBFFA0000, "Failure cannot recover."},
    {0x80047001, 0xBFFA0001,
     "Instrument error detected.  Use ErrorQuery() to determine the error(s)."},
    {0x80047002, 0xBFFA0002, "Cannot open file."},
    {0x80047003, 0xBFFA0003, "Error reading file."},
    {0x80047004, 0xBFFA0004, "Error writing file."},
    {0x8004700B, 0xBFFA000B, "The pathname is invalid."},
    {0x80047010, 0xBFFA0010, "Invalid value (%1) for method %2, parameter %3."},
    {0x80047011, 0xBFFA0011, "Does not support this class-compliant feature: method %1"},
    {0x80047012, 0xBFFA0012, "Does not support this class-compliant feature: property %1."},
    {0x80047013, 0xBFFA0013,
     "Does not support this class-compliant feature:  (enumeration) value %1 passed as the "
     "value for parameter %2 in method %3."},
    {0x8004701D, 0xBFFA001D, "A connection to the instrument has not been established."},
    {0x80047020, 0xBFFA0020, "Unknown channel name."},
    {0x80047023, 0xBFFA0023, "Too many files are open."},
    {0x80047044, 0xBFFA0044, "A channel name is required."},
    {0x80047049, 0xBFFA0049, "The option string is missing an option name."},
    {0x8004704A, 0xBFFA004A, "The option string is missing an option value."},
    {0x8004704B, 0xBFFA004B, "The %1 name in the option string is unknown."},
    {0x8004704C, 0xBFFA004C, "The %1 value in the option string is unknown."},
    {0x80047056, 0xBFFA0056, "Could not allocate necessary memory."},
    {0x80047057, 0xBFFA0057, "Operation in progress."},
    {0x80047058, 0xBFFA0058, "Null pointer passed for method %1, parameter %2."},
    {0x80047059, 0xBFFA0059, "Unexpected response from instrument."},
    {0x8004705B, 0xBFFA005B, "File not found."},
    {0x8004705C, 0xBFFA005C, "Invalid file format."},
    {0x8004705D, 0xBFFA005D, "The instrument status is not available."},
    {0x8004705E, 0xBFFA005E, "Instrument ID query failed."},
    {0x8004705F, 0xBFFA005F, "Instrument reset failed."},
    {0x80047060, 0xBFFA0060, "Unknown resource."},
    {0x80047061, 0xBFFA0061, "The driver is already initialized."},
    {0x80047062, 0xBFFA0062, "The simulation state cannot be changed."},
    {0x80047063, 0xBFFA0063,
     "The number of levels in the selector is not valid for the %1 repeated capability."},
    {0x80047064, 0xBFFA0064, "The range %1 is not valid for the repeated capability %2."},
    {0x80047065, 0xBFFA0065, "Unknown name in selector."},
    {0x80047066, 0xBFFA0066, "The repeated capability selector is badly-formed."},
    {0x80047067, 0xBFFA0067, "Unknown physical repeated capability selector."},
    {0x80042001, 0xBFFA2001, "Specified channel is not enabled."},
    {0x80042002, 0xBFFA2002, "Unable to perform desired measurement operation."},
    {0x80042003, 0xBFFA2003, "Maximum time exceeded before the operation completed."},
    {0x80042004, 0xBFFA2004, "Invalid acquisition type."},
    {0x80044211, 0xBFFA4211, "Personality is not active."},
    {0x80044212, 0xBFFA4212, "Personality is not installed."},
    {0x80044213, 0xBFFA4213, "Personality is not licensed."},
    {0x80044214, 0xBFFA4214, "IO error: %1."},
    {0x80044215, 0xBFFA4215, "IO timeout error: %1."},
    {0x80044216, 0xBFFA4216, "Instrument model does not support this feature: %1."},
    {0x80044218, 0xBFFA4218, "Error in call to wrapped driver: ViStatus = %1."},
    {0x80044001, 0xBFFA4001, "This feature is not supported: %1"},
    {0x80044002, 0xBFFA4002, "Measurement configuration error: %1"},
    {0x80044003, 0xBFFA4003, "At least one element in the retrieved waveform is invalid."},
    // Every read or wait that runs out of time: its family's status, with a text.
    {0x80044004, 0xBFFA4004, "The maximum time for the operation to complete exceeded: %1"},
    {0x00047065, 0x3FFA0065, "ID Query is not supported by this instrument."},
    {0x00047066, 0x3FFA0066, "Reset is not supported by this instrument."},
    {0x00047067, 0x3FFA0067, "Self test is not supported by this instrument."},
    {0x00047068, 0x3FFA0068, "Error query is not supported by this instrument."},
    {0x00047069, 0x3FFA0069, "Firmware revision query is not supported by this instrument."},
    {0x00042001, 0x3FFA2001, "One of the elements in the waveform array is invalid."},
};

// For each row, error information with a description is left on the thread before the result is
// checked. The check must return the row's status, record that status and description as the
// thread error (session 0), and QvTessarion_error_message must give the row's text.
TEST(StatusMap, EveryPairedResultGivesItsStatusAndRecordsTheDescription) {
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(testing::Hex(c.hr));
        const HRESULT hr = MakeHResult(c.hr);
        // The description embeds the row's number, so a description left over from an earlier row
        // would fail the comparison.
        const std::string description = "QuorvelTessarion: described " + testing::Hex(c.hr);
        (void)SetErrorDescription(hr, IID_IUnknown, "test", description);
        EXPECT_EQ(IviCCheckResult(0, hr), static_cast<ViStatus>(c.status));
        const auto [code, text] = testing::ThreadError();
        EXPECT_EQ(code, static_cast<ViStatus>(c.status));
        EXPECT_EQ(text, description);
        EXPECT_EQ(testing::ErrorMessage(static_cast<ViStatus>(c.status)), c.text);
    }
}

// Results with no row map as follows: the standard COM failures give kGenericError and still
// record the description. S_FALSE and the success 0x00047070, which has no row, give VI_SUCCESS.
TEST(StatusMap, ResultsWithoutAPair) {
    struct Case {
        HRESULT hr;
        ViStatus status;
    };
    const Case cases[] = {
        {E_NOINTERFACE, kGenericError}, {E_POINTER, kGenericError},
        {E_UNEXPECTED, kGenericError},  {E_OUTOFMEMORY, kGenericError},
        {S_FALSE, VI_SUCCESS},          {MakeHResult(0x00047070u), VI_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Hex(static_cast<uint32_t>(c.hr)));
        (void)IviSession_SetError(0, 7, "earlier");
        (void)SetErrorDescription(c.hr, IID_IUnknown, "test", "QuorvelTessarion: why");
        EXPECT_EQ(IviCCheckResult(0, c.hr), c.status);
        const auto [code, text] = testing::ThreadError();
        if (c.status == VI_SUCCESS) {
            // A success records nothing: the earlier error stays.
            EXPECT_EQ(code, 7);
            EXPECT_EQ(text, "earlier");
        } else {
            EXPECT_EQ(code, c.status);
            EXPECT_EQ(text, "QuorvelTessarion: why");
        }
        (void)SetErrorInfo(0, nullptr);
    }
}

// S_OK returns VI_SUCCESS and keeps the recorded 42 even while error information is pending on the
// thread.
TEST(StatusMap, SuccessAndMissingErrorInformationLeaveTheRecordedError) {
    (void)IviSession_SetError(0, 42, "earlier");
    (void)SetErrorDescription(MakeHResult(0x8004701Du), IID_IUnknown, "test", "left behind");
    EXPECT_EQ(IviCCheckResult(0, S_OK), VI_SUCCESS);
    EXPECT_EQ(testing::ThreadError().first, 42);
    (void)SetErrorInfo(0, nullptr);
    // A failure without error information on the thread: its status, nothing recorded.
    EXPECT_EQ(IviCCheckResult(0, MakeHResult(0x8004701Du)), static_cast<ViStatus>(0xBFFA001Du));
    // A mapped failure with no error information on the thread still returns its status, but
    // leaves the earlier record untouched.
    EXPECT_EQ(testing::ThreadError(), std::make_pair(ViStatus{42}, std::string("earlier")));
}

// Error information whose description cannot be read.
class CMuteErrorInfo final : public IErrorInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryInterfaceList<IErrorInfo>(this, riid, ppv);
    }
    // The count starts at 0; the CComPtr in the test takes the first reference.
    ULONG AddRef() override { return ++m_refs; }
    // The object deletes itself when the last reference goes. Its private destructor leaves
    // Release as the only way to destroy it.
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    // Every getter fails, so the description cannot be read.
    HRESULT GetGUID(GUID*) override { return E_FAIL; }
    HRESULT GetSource(BSTR*) override { return E_FAIL; }
    HRESULT GetDescription(BSTR*) override { return E_FAIL; }
    HRESULT GetHelpFile(BSTR*) override { return E_FAIL; }
    HRESULT GetHelpContext(DWORD*) override { return E_FAIL; }

private:
    ~CMuteErrorInfo() = default;
    ULONG m_refs = 0;
};

// A failure whose error information cannot be read still records its status. It replaces the
// earlier 42 with an empty text.
TEST(StatusMap, AnUnreadableDescriptionIsRecordedEmpty) {
    (void)IviSession_SetError(0, 42, "earlier");
    CComPtr<IErrorInfo> mute(new CMuteErrorInfo);
    (void)SetErrorInfo(0, mute);
    EXPECT_EQ(IviCCheckResult(0, MakeHResult(0x80047059u)), static_cast<ViStatus>(0xBFFA0059u));
    EXPECT_EQ(testing::ThreadError(),
              std::make_pair(static_cast<ViStatus>(0xBFFA0059u), std::string()));
}

// Statuses without a text of their own get an empty string and a return of 0. This includes
// unrelated numbers and 0x3FFA0000, which has no row.
TEST(StatusMap, TextsOfStatusesWithoutOne) {
    EXPECT_EQ(testing::ErrorMessage(0), "Success.");
    for (uint32_t status : {0x80000000u, 0xBFFA000Cu, 0xBFFA000Du, 0xBFFA000Eu, 0xBFFA0015u,
                            0x12345678u, 0x3FFA0000u}) {
        SCOPED_TRACE(testing::Hex(status));
        // The buffer starts non-empty so the expected "" proves the call wrote to it.
        ViChar message[256] = "untouched";
        EXPECT_EQ(QvTessarion_error_message(0, static_cast<ViStatus>(status), message), 0);
        EXPECT_STREQ(message, "");
    }
    // The registry's statuses say what went wrong.
    EXPECT_EQ(testing::ErrorMessage(VI_ERROR_INV_OBJECT),
              "The session handle is not an open session.");
    // A null buffer asks for the size.
    EXPECT_EQ(QvTessarion_error_message(0, 0, nullptr), 9);
}

// The C header has no status of its own: each of its status constants is a row of the table,
// whose values the build checks against the header's.
TEST(StatusMap, EveryStatusOfTheCHeaderIsARow) {
    // The whole header file is read into a single string.
    std::ifstream in(QV_C_HEADER);
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    std::set<std::string> rows;
    for (const StatusRow& row : kStatusRows)
        rows.insert(row.name);
    // The pattern matches a #define whose name contains _ERROR_ or _WARN_ and is followed by
    // whitespace; the name is capture 1.
    const std::regex define(R"(#define\s+(\w+_(?:ERROR|WARN)_\w+)\s)");
    int seen = 0;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), define);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        // Names ending in _BASE are skipped, since they are not statuses with rows.
        if (name.ends_with("_BASE"))
            continue;
        ++seen;
        EXPECT_TRUE(rows.contains(name)) << name << " has no row";
    }
    // This guards against the loop passing vacuously, for instance when the file could not be read
    // and nothing matched.
    EXPECT_GE(seen, 60) << "the header's statuses were not found";
}

// 8 threads repeatedly leave their own error information and map their own result at the same
// time. Each one's recorded text must stay its own.
TEST(StatusMap, ThreadsWhoseFirstCallsFailTogetherGetTheirOwnStatus) {
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so plain ints need no atomics.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            // Thread t takes row t*7; for t from 0 to 7 this gives indexes 0 to 49, all different
            // within the 56 rows. For example, t=3 takes index 21, the row for 0x80047059.
            const StatusCase& c = kStatusCases[t * 7 % std::size(kStatusCases)];
            for (int i = 0; i < 200; ++i) {
                (void)SetErrorDescription(MakeHResult(c.hr), IID_IUnknown, "t", c.text);
                if (IviCCheckResult(0, MakeHResult(c.hr)) != static_cast<ViStatus>(c.status) ||
                    testing::ThreadError().second != c.text)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Comparing whole vectors shows which thread went wrong if one did.
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

} // namespace
} // namespace qv::ivic
