// The buffered session over a scripted transport: replies of any bytes, cut into any transport
// reads, with or without END, read by any sequence of the session's reads (strings, numbers,
// lists, blocks, formatted reads) with any buffer size, reply limit and termination setting.
// Whatever comes, every call returns, nothing is read out of bounds, nothing leaks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/FakeSession.h"

namespace {

using namespace qv;
using namespace qv::test;

// Only non-null arrays are destroyed; every case starts its pointer at nullptr.
void DestroyArray(SAFEARRAY* psa) {
    if (psa)
        (void)SafeArrayDestroy(psa);
}

// Reads each element once as it is shown, so that ASan sees a prefix that overruns the array,
// and traps when the prefixes do not grow within the capacity.
struct CheckingSink final : IBlockDataSink {
    // The number of elements already read. Each call must show strictly more elements than the
    // last, and no more than the capacity.
    std::size_t last = 0;
    unsigned sum = 0;
    void OnBlockData(const void* elements, VARTYPE type, std::size_t available,
                     std::size_t capacity) override {
        if (available <= last || available > capacity)
            __builtin_trap();
        // The element size follows the VARTYPE: 1 for VT_UI1, 2 for VT_I2, 8 for VT_R8, otherwise
        // 4.
        const std::size_t size = type == VT_UI1 ? 1 : type == VT_I2 ? 2 : type == VT_R8 ? 8 : 4;
        const auto* bytes = static_cast<const unsigned char*>(elements);
        // Reads only the newly shown bytes; for example, with VT_I2, last 3 and available 5, it
        // reads bytes 6 through 9. The sum gives those reads a use.
        for (std::size_t i = last * size; i < available * size; ++i)
            sum += bytes[i];
        last = available;
    }
};

void RunOne(FuzzedDataProvider& in, FakeSession& session) {
    // Picks 0 to 15; value 15 falls to the default case.
    switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0: {
        CStringA reply;
        (void)session.ReadString(&reply, -2);
        break;
    }
    case 1: {
        BSTR reply = nullptr;
        (void)session.ReadStringNoPoll(&reply, -2);
        SysFreeString(reply);
        break;
    }
    case 2: {
        double value = 0;
        (void)session.ReadNumber(&value, in.ConsumeBool(), -2);
        break;
    }
    case 3: {
        BYTE value = 0;
        (void)session.QueryNumber("N?", &value, in.ConsumeBool(), -2);
        break;
    }
    case 4: {
        SAFEARRAY* values = nullptr;
        (void)session.ReadList(&values, in.PickValueInArray({0, 1, 2, 4, 5, 6}),
                               in.PickValueInArray({",", ";", ", ", ""}), -2);
        DestroyArray(values);
        break;
    }
    case 5: {
        LONG values[8] = {};
        int read = 0;
        (void)session.ReadList(values, in.ConsumeIntegralInRange(0, 8), &read, ",", -2);
        break;
    }
    case 6: {
        BSTR values[4] = {};
        int read = 0;
        (void)session.ReadList(values, 4, &read, ",;", -2);
        // All four entries are freed; slots the read did not fill stay null from the {}
        // initializer.
        for (BSTR b : values)
            SysFreeString(b);
        break;
    }
    case 7: {
        SAFEARRAY* data = nullptr;
        CheckingSink sink;
        (void)session.ReadBinaryBlock(&data, in.PickValueInArray({0, 1, 2, 4, 5}), in.ConsumeBool(),
                                      in.ConsumeBool(), -2, &sink);
        DestroyArray(data);
        break;
    }
    case 8: {
        SHORT data[16] = {};
        int read = 0;
        (void)session.ReadBinaryBlock(data, in.ConsumeIntegralInRange(0, 16), &read,
                                      in.ConsumeBool(), in.ConsumeBool(), -2);
        break;
    }
    case 9: {
        int code = 0;
        CStringA text;
        (void)session.Scanf("%d,%$Ct", &code, &text);
        break;
    }
    case 10: {
        double value = 0;
        CStringA word;
        SAFEARRAY* block = nullptr;
        (void)session.Queryf("Q?", "%lf;%$Cs %$Sb", &value, &word, &block);
        DestroyArray(block);
        break;
    }
    case 11: {
        char buffer[64];
        int read = 0;
        (void)session.Read(buffer, in.ConsumeIntegralInRange(0, 64), &read, in.ConsumeBool(), -2);
        break;
    }
    case 12: {
        char c = 0;
        (void)session.ReadChar(&c, -2);
        break;
    }
    case 13:
        (void)session.FlushRead(-2);
        break;
    case 14: {
        CStringA reply;
        (void)session.QueryString("*IDN?", &reply, -2);
        break;
    }
    default: {
        SAFEARRAY* data = nullptr;
        (void)session.Read(&data, in.ConsumeIntegralInRange(0, 128), in.ConsumeBool(), -2);
        DestroyArray(data);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    SessionFixture f;
    // The provider is consumed in a fixed order: settings, then replies, then operations.
    // Reordering these calls changes how every stored input decodes.
    f.io.termCharEnabled = in.ConsumeBool();
    f.session.SetSwapBytes(in.ConsumeBool());
    if (in.ConsumeBool())
        (void)f.session.SetBufferSize(0, in.ConsumeIntegralInRange(1, 64));
    if (in.ConsumeBool())
        f.session.SetReplyLimit(in.ConsumeIntegralInRange(1, 4096));
    // There are 1 to 4 replies, each of 1 to 4 chunks of up to 256 bytes. One more bool per reply
    // goes to QueueChunks with the chunks.
    const int replies = in.ConsumeIntegralInRange(1, 4);
    for (int r = 0; r < replies; ++r) {
        std::vector<std::string> chunks;
        const int count = in.ConsumeIntegralInRange(1, 4);
        for (int c = 0; c < count; ++c)
            chunks.push_back(in.ConsumeRandomLengthString(256));
        f.io.QueueChunks(std::move(chunks), in.ConsumeBool());
    }
    const int operations = in.ConsumeIntegralInRange(1, 8);
    // Stops early once the provider is exhausted, so at most 8 operations run.
    for (int i = 0; i < operations && in.remaining_bytes() > 0; ++i) {
        // About one operation in sixteen first arms failNextRead with kFakeTimeout.
        if (in.ConsumeIntegralInRange(0, 15) == 0)
            f.io.failNextRead = kFakeTimeout;
        RunOne(in, f.session);
    }
    (void)SetErrorInfo(0, nullptr);
    return 0;
}
