// The read engine over the buffered stream, taking the stream's runs in place, against the same
// reads made one ReadChar at a time: replies cut into transport reads of every small size, with
// one- and two-byte read terminators, with and without END, and push-backs across fills give
// the same results, the same values, and leave the stream where the other reads leave it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ErrorReporter.h"
#include "resources/Guids.h"
#include "session/FakeTransport.h"
#include "session/InstrBuffer.h"

namespace qv::test {
namespace {

// The buffered stream without its run: every character goes through ReadChar.
class CharwiseBuffer final : public IIoBuffer {
public:
    explicit CharwiseBuffer(IIoBuffer* inner) : m_inner(inner) {}
    HRESULT ReadChar(char* c) override { return m_inner->ReadChar(c); }
    HRESULT Read(BSTR* out, int count, bool flush) override {
        return m_inner->Read(out, count, flush);
    }
    HRESULT Read(SAFEARRAY** out, int count, bool flush) override {
        return m_inner->Read(out, count, flush);
    }
    HRESULT Read(BYTE* buffer, int count, int* read, bool flush) override {
        return m_inner->Read(buffer, count, read, flush);
    }
    HRESULT Read(char* buffer, int count, int* read, bool flush) override {
        return m_inner->Read(buffer, count, read, flush);
    }
    HRESULT UnreadChar() override { return m_inner->UnreadChar(); }
    HRESULT ReadRaw(char* buffer, int count, int* read, bool flush) override {
        return m_inner->ReadRaw(buffer, count, read, flush);
    }
    HRESULT WriteChar(char c, bool flush) override { return m_inner->WriteChar(c, flush); }
    HRESULT Write(BSTR text, int* written, bool flush) override {
        return m_inner->Write(text, written, flush);
    }
    HRESULT Write(SAFEARRAY* data, int count, int* written, bool flush) override {
        return m_inner->Write(data, count, written, flush);
    }
    HRESULT WriteString(const char* text, int* written, bool flush) override {
        return m_inner->WriteString(text, written, flush);
    }
    HRESULT Write(const char* data, int count, int* written, bool flush) override {
        return m_inner->Write(data, count, written, flush);
    }
    HRESULT FlushRead() override { return m_inner->FlushRead(); }
    HRESULT FlushWrite(bool sendEnd) override { return m_inner->FlushWrite(sendEnd); }
    HRESULT SetBufferSize(int which, int size) override {
        return m_inner->SetBufferSize(which, size);
    }
    HRESULT GetReadBufferSize(int* size) override { return m_inner->GetReadBufferSize(size); }
    HRESULT GetWriteBufferSize(int* size) override { return m_inner->GetWriteBufferSize(size); }
    bool GetSwapBytes() override { return m_inner->GetSwapBytes(); }
    void SetSwapBytes(bool swap) override { m_inner->SetSwapBytes(swap); }

private:
    IIoBuffer* m_inner;
};

HRESULT Scan(IIoBuffer* buffer, const char* format, ...) {
    VaList args;
    va_start(args.ap, format);
    const HRESULT hr = CFormattedIo::Scan(buffer, nullptr, format, &args);
    va_end(args.ap);
    return hr;
}

struct Outcome {
    HRESULT hr = S_OK;
    std::string values;
    std::string rest; // what a raw read of the stream finds afterwards
    bool operator==(const Outcome&) const = default;
};

// One reply in transport reads of `chunk` bytes, read with `format` through the stream (in
// place, or one character at a time), then the rest of the stream read raw.
Outcome ReadThrough(const std::string& reply, bool end, const std::string& terminator, int chunk,
                    const char* format, bool inPlace) {
    FakeTransport io;
    CQuorvelTessarionErrorReporter reporter{CLSID_QuorvelTessarion, nullptr};
    std::unique_ptr<CInstrBuffer> stream;
    EXPECT_EQ(CInstrBuffer::Create(&io, &reporter, terminator, "\n", &stream), S_OK);
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < reply.size(); at += static_cast<std::size_t>(chunk))
        chunks.push_back(reply.substr(at, static_cast<std::size_t>(chunk)));
    io.QueueChunks(chunks, end);
    CharwiseBuffer charwise(stream.get());
    IIoBuffer* buffer = inPlace ? static_cast<IIoBuffer*>(stream.get()) : &charwise;
    Outcome out;
    double a = 0, b = 0;
    CStringA text;
    int code = 0;
    const std::string f(format);
    if (f == "%lf,%lf")
        out.hr = Scan(buffer, format, &a, &b);
    else if (f == "%d,%$Ct")
        out.hr = Scan(buffer, format, &code, &text);
    else
        out.hr = Scan(buffer, format, &text);
    out.values = std::to_string(a) + "|" + std::to_string(b) + "|" + std::to_string(code) + "|" +
                 std::string(text.view());
    char raw[256];
    int got = 0;
    (void)stream->ReadRaw(raw, sizeof raw, &got, false);
    out.rest.assign(raw, static_cast<std::size_t>(got));
    return out;
}

TEST(InPlaceRead, MatchesTheCharacterReadsOverTheBufferedStream) {
    const std::vector<std::string> replies = {
        "1.25,-3e2", "1.25,-3e2 rest", "7,\"No error\"", "12345.5,6", "ON OFF", "  5,6  ", ",", ""};
    for (const std::string& terminator : {std::string("\n"), std::string("\r\n")})
        for (const std::string& body : replies)
            for (bool end : {true, false})
                for (int chunk : {1, 2, 3, 5, 64})
                    for (const char* format : {"%lf,%lf", "%d,%$Ct", "%$Cs", "%$Ct", "%$CT"}) {
                        const std::string reply = body + terminator;
                        SCOPED_TRACE("'" + reply + "' " + format + " chunk " +
                                     std::to_string(chunk) + (end ? " END" : ""));
                        const Outcome charwise =
                            ReadThrough(reply, end, terminator, chunk, format, false);
                        const Outcome inPlace =
                            ReadThrough(reply, end, terminator, chunk, format, true);
                        EXPECT_EQ(inPlace.hr, charwise.hr);
                        EXPECT_EQ(inPlace.values, charwise.values);
                        EXPECT_EQ(inPlace.rest, charwise.rest);
                    }
}

} // namespace
} // namespace qv::test
