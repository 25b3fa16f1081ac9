// The generic attribute exports of the C API on a simulated session: any of the twelve exports
// with any attribute ID (a row's, one beside it, any number), any selector (none, a channel form,
// any text) and any value (a null pointer, any number, any text, a string buffer of any size), on
// the open session, on session 0 and on a handle that was never opened.
//
// The oracles, after each call (the session's error cleared before it): a negative status that
// the driver records has its text on the session under that same status, the text each source
// gives it (the lookups an empty one, a null value pointer and the selectors their own texts, a
// failing driver call its error's description); a getter that fails leaves the caller's value
// and buffer as they were; a string buffer is allocated with exactly its size, and a cut text
// ends within it. Statuses recorded nowhere: the registry's for a handle that is no open session,
// and the generic 0x80000000.
//
// Input: calls one after another, each read from the bytes until they run out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ivic/AttributeTable.h"
#include "ivic/RepCapSelector.h"
#include "platform/visatype.h"
#include "qvtessarion-c/QvTessarion.h"

namespace {

using namespace qv::ivic;

// Four analog and sixteen digital channels, on an address that is never reached.
constexpr const char* kModelOptions = "Simulate=true, DriverSetup=Model=QTZ01004D";
constexpr const char* kResource = "TCPIP0::192.0.2.1::INSTR";
constexpr ViAttr kTraceEnabled = 1150060; // writes trace files: kept off
constexpr std::size_t kMaxCalls = 64;

constexpr const char* kSelectors[] = {"Channel1",
                                      "Channel4",
                                      "Channel5",
                                      "Channel1,Channel3",
                                      "Channel1-Channel4",
                                      "Channel2-Channel1",
                                      "[Channel1,Channel2]:x",
                                      "Channel1:x",
                                      "UserDigitalChannel0",
                                      "UserDigitalChannel0-UserDigitalChannel15",
                                      "UserDigitalChannel16",
                                      "CHAN1",
                                      "[a",
                                      "a:b,c",
                                      " ",
                                      "Channel1,Channel1"};

struct Call {
    ViSession vi;
    bool openSession;
};

// The text a recorded status must have, or null for "the driver's description, not empty".
const char* ExpectedText(ViStatus status) {
    switch (static_cast<std::uint32_t>(status)) {
    case 0xBFFA000Cu: // unknown attribute, not writable, not readable, type mismatch
    case 0xBFFA000Du:
    case 0xBFFA000Eu:
    case 0xBFFA0015u:
        return "";
    case 0xBFFA0058u:
        return "Parameter AttributeValue is VI_NULL.";
    default:
        return SelectorStatusText(status);
    }
}

void CheckRecorded(ViSession vi, bool openSession, ViStatus status) {
    if (status >= 0 || status == static_cast<ViStatus>(0x80000000u))
        return;
    if (!openSession && vi != 0)
        return; // nothing can be recorded on a handle that is no session
    if (status == VI_ERROR_INV_OBJECT)
        return; // the registry's status for no open session (session 0 included)
    ViStatus code = 0;
    char text[2048] = "";
    if (QvTessarion_GetError(vi, &code, sizeof text, text) != VI_SUCCESS || code != status)
        __builtin_trap(); // the status is recorded
    const char* expected = ExpectedText(status);
    if (expected ? std::strcmp(text, expected) != 0 : text[0] == '\0')
        __builtin_trap(); // with its text
}

ViAttr ConsumeId(FuzzedDataProvider& in) {
    const auto rows = AttributeRows();
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return in.ConsumeIntegral<ViAttr>();
    case 1:
        return rows[in.ConsumeIntegralInRange<std::size_t>(0, rows.size() - 1)].id +
               ViAttr(in.ConsumeIntegralInRange(-2, 2));
    case 2:
        return in.PickValueInArray<ViAttr>({1050000, 1150000, 1250000, 0, ViAttr(-1)});
    default:
        return rows[in.ConsumeIntegralInRange<std::size_t>(0, rows.size() - 1)].id;
    }
}

// The selector text in `storage`, or null.
const char* ConsumeSelector(FuzzedDataProvider& in, std::string& storage) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return nullptr;
    case 1:
        return "";
    case 2:
    case 3:
        storage = in.ConsumeRandomLengthString(64);
        return storage.c_str();
    default:
        return in.PickValueInArray(kSelectors);
    }
}

ViInt32 ConsumeBufferSize(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.ConsumeIntegral<ViInt32>();
    case 1:
        return in.ConsumeIntegralInRange<ViInt32>(-2, 2);
    default:
        return in.ConsumeIntegralInRange<ViInt32>(3, 300);
    }
}

// A getter of a number: the value untouched unless the status is not negative.
template <class T, class Export>
ViStatus GetNumber(FuzzedDataProvider& in, ViSession vi, const char* selector, ViAttr id,
                   Export get) {
    const bool nullValue = in.ConsumeIntegralInRange(0, 7) == 0;
    T value{};
    std::memset(&value, 0x5A, sizeof value);
    T before = value;
    const ViStatus status = get(vi, selector, id, nullValue ? nullptr : &value);
    if (status < 0 && std::memcmp(&value, &before, sizeof value) != 0)
        __builtin_trap();
    return status;
}

ViStatus GetString(FuzzedDataProvider& in, ViSession vi, const char* selector, ViAttr id) {
    const ViInt32 size = ConsumeBufferSize(in);
    const bool nullBuffer = in.ConsumeIntegralInRange(0, 7) == 0;
    // Exactly the caller's size; a negative size promises room for any text, a large one is
    // given as many bytes as any attribute's text could need.
    const std::size_t bytes = size < 0 || size > 4096 ? 4096 : static_cast<std::size_t>(size);
    std::unique_ptr<char[]> buffer(nullBuffer ? nullptr : new char[bytes]);
    if (buffer)
        std::memset(buffer.get(), 0x5A, bytes);
    const ViStatus status = QvTessarion_GetAttributeViString(vi, selector, id, size, buffer.get());
    if (!buffer)
        return status;
    if (status < 0) {
        for (std::size_t i = 0; i < bytes; ++i)
            if (buffer[i] != 0x5A)
                __builtin_trap(); // nothing delivered with an error
    } else if (size > 0 && !std::memchr(buffer.get(), '\0', bytes)) {
        __builtin_trap(); // a terminator within the buffer
    }
    return status;
}

void RunCall(FuzzedDataProvider& in, ViSession open) {
    Call call{open, true};
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        call = {0, false};
        break;
    case 1:
        call = {open + 1, false}; // handles count up: the next one is no session yet
        break;
    default:
        break;
    }
    std::string selectorText;
    const char* selector = ConsumeSelector(in, selectorText);
    const ViAttr id = ConsumeId(in);
    (void)QvTessarion_ClearError(call.vi);
    ViStatus status = 0;
    switch (in.ConsumeIntegralInRange(0, 11)) {
    case 0:
        status = GetNumber<ViInt32>(in, call.vi, selector, id, QvTessarion_GetAttributeViInt32);
        break;
    case 1:
        status = GetNumber<ViInt64>(in, call.vi, selector, id, QvTessarion_GetAttributeViInt64);
        break;
    case 2:
        status = GetNumber<ViReal64>(in, call.vi, selector, id, QvTessarion_GetAttributeViReal64);
        break;
    case 3:
        status = GetNumber<ViBoolean>(in, call.vi, selector, id, QvTessarion_GetAttributeViBoolean);
        break;
    case 4:
        status = GetNumber<ViSession>(in, call.vi, selector, id, QvTessarion_GetAttributeViSession);
        break;
    case 5:
        status = GetString(in, call.vi, selector, id);
        break;
    case 6:
        status =
            QvTessarion_SetAttributeViInt32(call.vi, selector, id, in.ConsumeIntegral<ViInt32>());
        break;
    case 7:
        status =
            QvTessarion_SetAttributeViInt64(call.vi, selector, id, in.ConsumeIntegral<ViInt64>());
        break;
    case 8: {
        ViReal64 value = 0;
        const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
        std::memcpy(&value, &bits, sizeof value); // NaNs and infinities too
        status = QvTessarion_SetAttributeViReal64(call.vi, selector, id, value);
        break;
    }
    case 9: {
        const ViBoolean value = id == kTraceEnabled ? VI_FALSE : in.ConsumeIntegral<ViBoolean>();
        status = QvTessarion_SetAttributeViBoolean(call.vi, selector, id, value);
        break;
    }
    case 10:
        status = QvTessarion_SetAttributeViSession(call.vi, selector, id,
                                                   in.ConsumeIntegral<ViSession>());
        break;
    default: {
        const bool nullValue = in.ConsumeIntegralInRange(0, 7) == 0;
        const std::string value = in.ConsumeRandomLengthString(256);
        status = QvTessarion_SetAttributeViString(call.vi, selector, id,
                                                  nullValue ? nullptr : value.c_str());
        break;
    }
    }
    CheckRecorded(call.vi, call.openSession, status);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nothing of the machine's or the user's: the registry and the configuration store are files
    // of a folder that does not exist (the driver only reads them here, and finds nothing).
    constexpr const char* kNowhere = "/nonexistent/qvfuzz";
    const std::string root(kNowhere);
    setenv("QVCOMRT_MACHINE_REGISTRY", (root + "/machine.reg").c_str(), 1);
    setenv("QVCOMRT_USER_REGISTRY", (root + "/user.reg").c_str(), 1);
    setenv("IVIROOTDIR", root.c_str(), 1);
    setenv("IVI_CONFIG_STORE", (root + "/IviConfigurationStore.xml").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ViSession vi = 0;
    if (QvTessarion_InitWithOptions(const_cast<ViChar*>(kResource), VI_FALSE, VI_FALSE,
                                    kModelOptions, &vi) != VI_SUCCESS)
        __builtin_trap();
    FuzzedDataProvider in(data, size);
    for (std::size_t n = 0; n < kMaxCalls && in.remaining_bytes() > 0; ++n)
        RunCall(in, vi);
    if (QvTessarion_close(vi) < 0)
        __builtin_trap();
    return 0;
}
