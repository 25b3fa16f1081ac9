// IEEE 488.2 blocks and raw binary of the write engine.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>

#include "fmtio/WriteFields.h"

namespace qv {

using namespace fmtwrite;

namespace {

// Element types a SAFEARRAY may hold for a block or raw write: any fixed-size number whose
// elements have the directive's size (the bytes are sent as they are), never pointers.
constexpr std::initializer_list<VARTYPE> kBinaryTypes = {VT_I1, VT_UI1, VT_I2,  VT_UI2,  VT_BOOL,
                                                         VT_I4, VT_UI4, VT_INT, VT_UINT, VT_R4,
                                                         VT_R8, VT_I8,  VT_UI8};

// Writes count elements of size bytes, most significant byte first when bigEndian. Wide
// elements that need reordering go through a small staging buffer.
[[nodiscard]] HRESULT WriteElements(IIoBuffer* buffer, const char* data, int count,
                                    std::size_t size, bool bigEndian) {
    std::size_t total = std::size_t(count) * size;
    bool reorder = size > 1 && bigEndian != (std::endian::native == std::endian::big);
    if (!reorder) {
        if (total == 0)
            return S_OK;
        int written = 0;
        HRESULT hr = buffer->Write(data, int(total), &written, false);
        if (FAILED(hr))
            return hr;
        return std::size_t(written) == total ? hr : E_UNEXPECTED;
    }
    std::array<char, 4096> stage;
    std::size_t perChunk = stage.size() / size;
    for (std::size_t done = 0; done < std::size_t(count);) {
        std::size_t n = std::min(perChunk, std::size_t(count) - done);
        for (std::size_t i = 0; i < n; ++i)
            std::reverse_copy(data + (done + i) * size, data + (done + i + 1) * size,
                              stage.data() + i * size);
        int written = 0;
        HRESULT hr = buffer->Write(stage.data(), int(n * size), &written, false);
        if (FAILED(hr))
            return hr;
        if (std::size_t(written) != n * size)
            return E_UNEXPECTED;
        done += n;
    }
    return S_OK;
}

[[nodiscard]] HRESULT WriteHeaderText(IIoBuffer* buffer, const std::string& text) {
    return WriteText(buffer, text, false);
}

enum class WriteFraming { DefiniteBlock, IndefiniteBlock, Raw };

// The elements with their framing: "#<n><length>" before a definite block, "#0" before and a
// newline after an indefinite one, nothing around raw binary.
[[nodiscard]] HRESULT WriteFramed(IIoBuffer* buffer, const WriteFields& f, const char* data,
                                  int count, std::size_t size, WriteFraming framing) {
    if (framing == WriteFraming::Raw)
        return WriteElements(buffer, data, count, size, !f.littleEndian);
    HRESULT hr;
    if (framing == WriteFraming::DefiniteBlock) {
        uint64_t bytes = uint64_t(count) * size;
        // The header has one digit for the length of the byte count.
        if (bytes > 999999999u)
            return E_INVALIDARG;
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, bytes).ptr;
        std::string header(1, '#');
        header += char('0' + (end - digits));
        header.append(digits, end);
        hr = WriteHeaderText(buffer, header);
    } else {
        hr = WriteHeaderText(buffer, "#0");
    }
    if (SUCCEEDED(hr))
        hr = WriteElements(buffer, data, count, size, buffer->GetSwapBytes());
    if (SUCCEEDED(hr) && framing == WriteFraming::IndefiniteBlock)
        hr = WriteHeaderText(buffer, "\n");
    return hr;
}

// A block or raw directive: its data argument, cut to the directive's count. A SAFEARRAY without
// a count is written whole; so is one with a count of 0 in a block, while raw binary writes
// nothing for it.
[[nodiscard]] HRESULT WriteBinary(IIoBuffer* buffer, const WriteFields& f, VaList* args,
                                  std::size_t size, WriteFraming framing) {
    const char* data = nullptr;
    int elements = -1;
    SafeArrayAccess access;
    HRESULT hr = GetArrayArgument(f, args, kBinaryTypes, size, false, &data, &elements, access);
    if (FAILED(hr))
        return hr;
    int count = f.count;
    if (f.safeArray) {
        bool whole = framing == WriteFraming::Raw ? count < 0 : count <= 0;
        count = whole ? elements : std::min(count, elements);
    }
    hr = WriteFramed(buffer, f, data, count, size, framing);
    HRESULT released = access.Release();
    return FAILED(hr) ? hr : released;
}

std::size_t ElementSize(char sizeLetter) {
    switch (sizeLetter) {
    case 'h':
        return 2;
    case 'l':
    case 'z':
        return 4;
    case 'Z':
    case 'I':
        return 8;
    default:
        return 1;
    }
}

} // namespace

HRESULT CFormattedIo::WriteBlock(IIoBuffer* buffer, const DirectiveToken& token, VaList* args,
                                 bool definite) {
    WriteFields f;
    HRESULT hr = ParseWriteDirective(token, args, &f);
    if (FAILED(hr))
        return hr;
    return WriteBinary(buffer, f, args, ElementSize(f.size),
                       definite ? WriteFraming::DefiniteBlock : WriteFraming::IndefiniteBlock);
}

HRESULT CFormattedIo::WriteRawBinary(IIoBuffer* buffer, const DirectiveToken& token, VaList* args) {
    WriteFields f;
    HRESULT hr = ParseWriteDirective(token, args, &f);
    if (FAILED(hr))
        return hr;
    return WriteBinary(buffer, f, args, ElementSize(f.size), WriteFraming::Raw);
}

} // namespace qv
