// The read engines' view of a reply: ReadChar and UnreadChar with the buffer's exact results,
// served from the run of bytes the buffer holds in memory, so that a reader pays a virtual call
// per run of buffered bytes instead of per character and can scan runs in place.
#pragma once

#include <charconv>
#include <cstddef>
#include <system_error>

#include "fmtio/IIoBuffer.h"
#include "platform/atlstr.h"

namespace qv {

class CReplyReader {
public:
    explicit CReplyReader(IIoBuffer* buffer) noexcept : m_buffer(buffer) { Refresh(); }
    // What was taken goes back to the buffer as consumed.
    ~CReplyReader() { Sync(); }
    CReplyReader(const CReplyReader&) = delete;
    CReplyReader& operator=(const CReplyReader&) = delete;

    // IIoBuffer::ReadChar: S_IO_MORE_DATA, S_OK for the reply's last byte, or a failure.
    [[nodiscard]] HRESULT Get(char* c) {
        if (m_pos != m_end) {
            *c = *m_pos++;
            return m_pos == m_end && m_endsReply ? S_OK : S_IO_MORE_DATA;
        }
        return GetSlow(c);
    }
    // IIoBuffer::UnreadChar.
    [[nodiscard]] HRESULT Unget() {
        if (m_pos != m_begin) {
            --m_pos;
            return S_OK;
        }
        return UngetSlow();
    }

    // The buffered bytes from the read position on (possibly none), for scanning in place.
    const char* Pos() const noexcept { return m_pos; }
    const char* End() const noexcept { return m_end; }
    // Whether the reply ends with the last byte of the run.
    bool EndsReply() const noexcept { return m_endsReply; }
    // Takes n bytes of the run (n <= End() - Pos()) as n calls of Get would.
    void Skip(std::ptrdiff_t n) noexcept { m_pos += n; }
    // The result Get gave for the byte before `at` (a position in the run after a Skip): S_OK
    // when it was the reply's last.
    HRESULT StatusBefore(const char* at) const noexcept {
        return at == m_end && m_endsReply ? S_OK : S_IO_MORE_DATA;
    }

    // A number of the decimal form read in place, when the run holds the whole number and the
    // character that ends it: from_chars then takes exactly the text the grammar of the number
    // reader collects (white space, sign, digits, point, exponent), and the value and the result
    // are the ones the character-by-character reader gives. False, with nothing taken, when
    // that reader must decide: the number may go on in the next fill, the grammar would take a
    // character from_chars stops at, the width cuts the number, or the value is out of range.
    [[gnu::always_inline]] bool ReadDecimalInPlace(int width, double* value, HRESULT* status) {
        const char* const end = m_end;
        const char* first = m_pos;
        while (first != end && IsSpaceC(*first))
            ++first;
        if (first == end)
            return false;
        const char* body = *first == '+' || *first == '-' ? first + 1 : first;
        if (body == end ||
            !(IsDigit(*body) || (*body == '.' && body + 1 != end && IsDigit(body[1]))))
            return false;
        double v = 0;
        const auto [stop, ec] =
            std::from_chars(*first == '+' ? body : first, end, v, std::chars_format::general);
        if (ec != std::errc())
            return false;
        const std::ptrdiff_t taken = stop - first;
        const bool widthReached = width >= 0 && taken == width;
        if (width >= 0 && taken > width)
            return false;
        HRESULT st;
        if (widthReached || stop == end) {
            // The last character taken ends the read; beyond the run the number might go on.
            if (!widthReached && !m_endsReply)
                return false;
            st = StatusBefore(stop);
        } else {
            // The character after the number is read, and pushed back.
            const char c = *stop;
            if (IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')
                return false;
            st = StatusBefore(stop + 1);
        }
        m_pos = stop;
        *value = v;
        *status = st;
        return true;
    }

    // The buffer itself, up to date with what was taken, for its other operations; call
    // Refresh() once they are done.
    IIoBuffer* Buffer() {
        Sync();
        return m_buffer;
    }
    void Refresh() noexcept {
        const BufferedSpan span = m_buffer->PeekBuffered();
        m_begin = m_pos = span.data;
        m_end = span.data ? span.data + span.size : span.data;
        m_endsReply = span.endsReply;
    }

private:
    static bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
    void Sync() {
        if (m_pos != m_begin) {
            m_buffer->ConsumeBuffered(static_cast<int>(m_pos - m_begin));
            m_begin = m_pos;
        }
    }
    [[nodiscard]] HRESULT GetSlow(char* c) {
        Sync();
        const HRESULT hr = m_buffer->ReadChar(c);
        Refresh();
        return hr;
    }
    [[nodiscard]] HRESULT UngetSlow() {
        Sync();
        const HRESULT hr = m_buffer->UnreadChar();
        Refresh();
        return hr;
    }

    IIoBuffer* m_buffer;
    const char* m_begin = nullptr; // start of the run not yet handed back to the buffer
    const char* m_pos = nullptr;
    const char* m_end = nullptr;
    bool m_endsReply = false;
};

} // namespace qv
