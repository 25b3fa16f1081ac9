// The text readers: the field reader, characters, strings, character sets and enumeration
// keywords.
#include <memory>
#include <string>

#include "fmtio/FormattedIo.h"
#include "fmtio/ReadSupport.h"
#include "fmtio/ReplyReader.h"
#include "platform/oleauto.h"

namespace qv {

using namespace fmtio_read;

namespace {

// Where the field reader stores: a CStringA, a bounded char buffer, or nowhere.
struct StringSink {
    // Null when the field is only skipped; Has() then turns off every store.
    CStringA* s;
    bool Has() const { return s != nullptr; }
    void Put(char c) { s->AppendChar(c); }
    void Append(const char* run, int n) { s->Append(run, n); }
    // A CStringA keeps its own terminator, so there is nothing to write here.
    void Terminate(int) {}
};
// Writes into a caller's buffer that has no bound of its own: the maxCount given to ReadFieldInto
// keeps n inside it, and Terminate writes one more byte at index stored.
struct CharSink {
    char* p;
    bool Has() const { return p != nullptr; }
    // Bytes written so far; Put and Append advance it.
    int n = 0;
    void Put(char c) { p[n++] = c; }
    void Append(const char* run, int count) {
        std::memcpy(p + n, run, static_cast<std::size_t>(count));
        n += count;
    }
    void Terminate(int stored) { p[stored] = '\0'; }
};

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// Reads one field into the sink. Leading blanks are skipped when asked. A stop character outside
// quotes ends the field, and so do maxCount characters or the reply's last byte. The flags then
// decide what happens to the stop character and to an over-long rest.
template <class Sink>
[[nodiscard]] HRESULT ReadFieldInto(CReplyReader& in, int maxCount, int* count,
                                    const char* stopChars, const CFormattedIo::CharSetTest* setTest,
                                    unsigned flags, Sink sink, char* stopChar) {
    using F = CFormattedIo;
    // Cleared first, so a failure or the reply's end leaves '\0' in it; only a read that ends with
    // more data to come reports a character.
    if (stopChar)
        *stopChar = '\0';
    const StopSet stops(stopChars, setTest);
    // S_IO_MORE_DATA while the reply goes on; S_OK once its last byte is taken, which ends the
    // loop.
    HRESULT status = S_IO_MORE_DATA;
    // taken counts the field's characters against maxCount; stored counts those put in the sink,
    // which quote handling can make fewer. A negative maxCount never equals taken, so the field is
    // then unbounded.
    int taken = 0;
    int stored = 0;
    bool inDouble = false;
    bool inSingle = false;
    bool started = false;
    char c = 0;
    while (taken != maxCount && status == S_IO_MORE_DATA) {
        // The in-place scan needs the field started, so leading blanks are already skipped, and no
        // quote tracking, because quotes make stop characters depend on state.
        if (started && !(flags & F::FIELD_QUOTES)) {
            // The run of buffered characters up to the next stop character goes in one piece.
            const char* run = in.Pos();
            const char* end = in.End();
            // Example: with maxCount 5, taken 3 and 10 bytes buffered, the scan covers only 2.
            if (maxCount >= 0 && end - run > maxCount - taken)
                end = run + (maxCount - taken);
            const char* stop = run;
            while (stop != end && !stops.Has(*stop))
                ++stop;
            // An empty run (a stop character next, or nothing buffered) falls through to Get,
            // which refills the buffer or ends the field.
            if (stop != run) {
                const int n = static_cast<int>(stop - run);
                if (sink.Has()) {
                    sink.Append(run, n);
                    stored += n;
                }
                taken += n;
                // c keeps the last character taken, which becomes *stopChar when the loop ends on
                // the maximum count.
                c = stop[-1];
                in.Skip(n);
                // S_OK when the run reached the reply's last byte, ending the loop just as Get
                // would.
                status = in.StatusBefore(stop);
                continue;
            }
        }
        status = in.Get(&c);
        if (FAILED(status))
            break;
        if (!started) {
            // Skipped blanks do not count toward maxCount.
            if ((flags & F::FIELD_SKIP_LEADING_SPACE) && IsSpaceC(c))
                continue;
            started = true;
        }
        // Inside quotes a stop character belongs to the field; the stop character itself is not
        // counted in taken.
        if (!inDouble && !inSingle && stops.Has(c))
            break;
        // With FIELD_QUOTES a character is stored when it lies inside quotes, or when it is a
        // quotation mark and FIELD_STRIP_QUOTES is off; without FIELD_QUOTES every character is
        // stored up to maxCount.
        if (sink.Has() && stored != maxCount &&
            (!(flags & F::FIELD_QUOTES) || (inDouble && c != '"') || (inSingle && c != '\'') ||
             (IsQuote(c) && !(flags & F::FIELD_STRIP_QUOTES)))) {
            sink.Put(c);
            ++stored;
        }
        // A mark of the other kind inside quotes is plain text: in "it's" the apostrophe opens no
        // single-quoted part.
        if (flags & F::FIELD_QUOTES) {
            if (c == '"' && !inSingle)
                inDouble = !inDouble;
            if (c == '\'' && !inDouble)
                inSingle = !inSingle;
        }
        ++taken;
    }
    if (FAILED(status))
        return status;

    if (sink.Has()) {
        // Only a loop that broke on a stop character gets here with more data and taken below
        // maxCount; FIELD_KEEP_STOP puts that character after the field.
        if (status == S_IO_MORE_DATA && taken != maxCount && (flags & F::FIELD_KEEP_STOP)) {
            sink.Put(c);
            ++stored;
        }
        if (flags & F::FIELD_TERMINATE)
            sink.Terminate(stored);
        // Written only when there is a sink, so a skipped field leaves *count as it was.
        if (count)
            *count = stored;
    }
    if (status == S_IO_MORE_DATA && taken == maxCount) {
        // Cut at the maximum count: the rest of an over-long field goes, up to its stop
        // character; a word also loses the white space after it.
        if (flags & F::FIELD_DISCARD_REST) {
            // Reads through the next stop character, which is taken as well.
            while (status == S_IO_MORE_DATA) {
                status = in.Get(&c);
                if (FAILED(status))
                    return status;
                if (stops.Has(c))
                    break;
            }
            // A stop list of exactly one space marks a word: the white space after it is consumed,
            // and the first other character goes back unless FIELD_DROP_STOP drops it too.
            if (status == S_IO_MORE_DATA && stopChars && std::string_view(stopChars) == " ") {
                do {
                    status = in.Get(&c);
                } while (status == S_IO_MORE_DATA && IsSpaceC(c));
                if (FAILED(status))
                    return status;
                if (status == S_IO_MORE_DATA && !(flags & F::FIELD_DROP_STOP)) {
                    HRESULT hr = in.Unget();
                    if (FAILED(hr))
                        return hr;
                }
            }
        }
    } else if (status == S_IO_MORE_DATA && !(flags & (F::FIELD_KEEP_STOP | F::FIELD_DROP_STOP))) {
        // The stop character goes back to the reader for the next directive, unless the flags keep
        // it in the field or drop it.
        HRESULT hr = in.Unget();
        if (FAILED(hr))
            return hr;
    }
    // The stop character, or the last character taken when the field was cut or its rest
    // discarded.
    if (status == S_IO_MORE_DATA && stopChar)
        *stopChar = c;
    return status;
}

bool IsVariantBoolName(const CStringA& name) {
    return name.CompareNoCase("VARIANT_BOOL") == 0;
}

// Converts a keyword and stores it through the next argument (a VARIANT_BOOL* for the name
// "VARIANT_BOOL", else an int*).
[[nodiscard]] HRESULT StoreEnum(IEnumFormatter* formatter, const CStringA& name,
                                const CStringA& text, VaList* args) {
    // ParseEnum fills an int and the value is narrowed only on success, so the caller's
    // VARIANT_BOOL is untouched on failure.
    if (IsVariantBoolName(name)) {
        VARIANT_BOOL* target = TakePointer<VARIANT_BOOL>(args);
        if (!target)
            return E_INVALIDARG;
        int value = 0;
        HRESULT hr = formatter->ParseEnum(name, text, &value);
        if (SUCCEEDED(hr))
            *target = static_cast<VARIANT_BOOL>(value);
        return hr;
    }
    int* target = TakePointer<int>(args);
    if (!target)
        return E_INVALIDARG;
    return formatter->ParseEnum(name, text, target);
}

// Reads one keyword, at most the formatter's length for the name, into a scratch buffer and stores
// its value through StoreEnum; charSet selects a bracketed set as the stop rule instead of white
// space.
[[nodiscard]] HRESULT ScanEnum(CReplyReader& in, IEnumFormatter* formatter,
                               const DirectiveToken& token, VaList* args, bool charSet) {
    if (!formatter)
        return E_INVALIDARG;
    ScanDirective d(token);
    char stop[2] = {};
    CFormattedIo::CharSetTest set;
    bool hasSet = false;
    if (charSet) {
        HRESULT hr = CFormattedIo::ParseCharSet(d.text, stop, &set, &hasSet);
        if (FAILED(hr))
            return hr;
    }
    CStringA name;
    // The name comes out of args first; StoreEnum takes the target pointer after it, so this order
    // must hold.
    HRESULT hr = d.TakePrefix(args, &name);
    if (FAILED(hr))
        return hr;
    int maxCount = formatter->GetMaxEnumLength(name);
    // Clamped so that the scratch size stays valid and ReadFieldChars never sees a negative bound
    // together with a buffer, which it refuses.
    if (maxCount < 0)
        maxCount = 0;
    unsigned flags = CFormattedIo::FIELD_TERMINATE;
    const char* stopChars = " ";
    if (charSet) {
        // A "[^x]" set gives a single stop character; any other set leaves stopChars null so that
        // the bit set decides.
        stopChars = stop[0] ? stop : nullptr;
    } else {
        flags |= CFormattedIo::FIELD_SKIP_LEADING_SPACE;
        unsigned quoting = QuoteFlags(d.LetterBeforeLast());
        flags |= quoting;
        // Example: a maximum length of 5 becomes 7, so "ABCDE" fits with its marks.
        if (quoting)
            maxCount += 2; // room for the quotation marks
    }
    std::string scratch;
    if (!d.suppress)
        scratch.assign(static_cast<std::size_t>(maxCount) + 1, '\0');
    hr = CFormattedIo::ReadFieldChars(in, maxCount, d.countPointer, stopChars,
                                      hasSet ? &set : nullptr, flags,
                                      d.suppress ? nullptr : scratch.data(), nullptr);
    if (FAILED(hr) || d.suppress)
        return hr;
    HRESULT conv = StoreEnum(formatter, name, CStringA(scratch.c_str()), args);
    // A conversion failure wins; otherwise the read's status is returned, which is S_OK when the
    // reply ended.
    return FAILED(conv) ? conv : hr;
}

} // namespace

// A stop list takes precedence over a set. With a list, NUL always stops; with a set, NUL never
// stops and every character outside the set does; with neither, nothing stops.
bool CFormattedIo::IsStopChar(char c, const char* stopChars, const CharSetTest* setTest) noexcept {
    if (stopChars)
        return c == '\0' || std::strchr(stopChars, c) != nullptr;
    if (setTest)
        return c != '\0' && !setTest->Contains(c);
    return false;
}

HRESULT CFormattedIo::ReadField(CReplyReader& in, int maxCount, int* count, const char* stopChars,
                                const CharSetTest* setTest, unsigned flags, CStringA* destination,
                                char* stopChar) {
    return ReadFieldInto(in, maxCount, count, stopChars, setTest, flags, StringSink{destination},
                         stopChar);
}

HRESULT CFormattedIo::ReadFieldChars(CReplyReader& in, int maxCount, int* count,
                                     const char* stopChars, const CharSetTest* setTest,
                                     unsigned flags, char* destination, char* stopChar) {
    // A caller's buffer has a size; without a maximum count the field could overrun it.
    if (destination && maxCount < 0)
        return E_INVALIDARG;
    return ReadFieldInto(in, maxCount, count, stopChars, setTest, flags, CharSink{destination},
                         stopChar);
}

// *stopChar is cleared before the buffer check, so it reads '\0' on E_INVALIDARG too; the local
// CReplyReader hands what it took back to the buffer in its destructor.
HRESULT CFormattedIo::ReadField(IIoBuffer* buffer, int maxCount, int* count, const char* stopChars,
                                const CharSetTest* setTest, unsigned flags, CStringA* destination,
                                char* stopChar) {
    if (stopChar)
        *stopChar = '\0';
    if (!buffer)
        return E_INVALIDARG;
    CReplyReader in(buffer);
    return ReadField(in, maxCount, count, stopChars, setTest, flags, destination, stopChar);
}

HRESULT CFormattedIo::ReadFieldChars(IIoBuffer* buffer, int maxCount, int* count,
                                     const char* stopChars, const CharSetTest* setTest,
                                     unsigned flags, char* destination, char* stopChar) {
    // Checked before *stopChar is cleared, so this refusal leaves *stopChar unchanged.
    if (destination && maxCount < 0)
        return E_INVALIDARG;
    if (stopChar)
        *stopChar = '\0';
    if (!buffer)
        return E_INVALIDARG;
    CReplyReader in(buffer);
    return ReadFieldChars(in, maxCount, count, stopChars, setTest, flags, destination, stopChar);
}

HRESULT CFormattedIo::ParseCharSet(const CStringA& directive, char stopString[2],
                                   CharSetTest* setTest, bool* hasSetTest) {
    // The set is the text between the first '[' and the first ']'; the outputs are reset only
    // after this check, so E_INVALIDARG leaves them as they were.
    int open = directive.Find('[');
    int close = directive.Find(']');
    if (open < 0 || close < 0 || close < open)
        return E_INVALIDARG;
    stopString[0] = stopString[1] = '\0';
    *setTest = CharSetTest{};
    *hasSetTest = false;
    // Exactly one character after '^', as in "[^,]", becomes a single stop character with no set
    // test.
    if (close == open + 3 && directive[open + 1] == '^') {
        stopString[0] = directive[open + 2];
        return S_OK;
    }
    // scanf set rules: a leading '^' negates; "a-z" is a range when a <= z, otherwise and at
    // either end a '-' is itself a member.
    std::string_view body = directive.view().substr(open + 1, close - open - 1);
    bool negate = !body.empty() && body.front() == '^';
    if (negate)
        body.remove_prefix(1);
    CharSetTest members;
    // 256 bits in 64-bit words: u >> 6 picks the word and u & 63 the bit, so byte 200 is word 3,
    // bit 8.
    auto add = [&](unsigned char u) { members.bits[u >> 6] |= uint64_t{1} << (u & 63); };
    for (std::size_t i = 0; i < body.size(); ++i) {
        auto lo = static_cast<unsigned char>(body[i]);
        // Example: "a-c-" gives a, b, c and a final '-'; "z-a" gives z, '-' and a, since z is
        // above a and makes no range.
        if (i + 2 < body.size() && body[i + 1] == '-' &&
            lo <= static_cast<unsigned char>(body[i + 2])) {
            auto hi = static_cast<unsigned char>(body[i + 2]);
            // u is unsigned, not unsigned char, so a range ending at 255 still terminates.
            for (unsigned u = lo; u <= hi; ++u)
                add(static_cast<unsigned char>(u));
            i += 2;
        } else {
            add(lo);
        }
    }
    // Negation flips all 256 bits, NUL included; under a set test IsStopChar never stops on NUL
    // anyway.
    if (negate)
        for (auto& word : members.bits)
            word = ~word;
    *setTest = members;
    *hasSetTest = true;
    return S_OK;
}

HRESULT CFormattedIo::ScanChar(CReplyReader& in, const DirectiveToken& token, VaList* args) {
    ScanDirective d(token);
    HRESULT hr = d.TakePrefix(args);
    if (FAILED(hr))
        return hr;
    // Without a width one character is read; the bytes go straight to the target with no
    // terminator.
    int n = d.width >= 1 ? d.width : 1;
    if (!d.suppress) {
        char* target = TakePointer<char>(args);
        if (!target)
            return E_INVALIDARG;
        int read = 0;
        // Buffer() syncs the reader first, and Refresh() then picks up the buffer's new position;
        // without it the reader would serve bytes already read.
        hr = in.Buffer()->Read(target, n, &read, false);
        in.Refresh();
        // Fewer than n when the reply ends first.
        if (SUCCEEDED(hr) && d.countPointer)
            *d.countPointer = read;
        return hr;
    }
    // Dropped characters go through a small block, piece by piece, whatever the width.
    char scratch[4096];
    IIoBuffer* buffer = in.Buffer();
    hr = S_IO_MORE_DATA;
    while (n > 0 && hr == S_IO_MORE_DATA) {
        // Example: a width of 10000 reads 4096, 4096, then 1808; a short piece means the reply
        // ended, so the loop stops.
        int piece = n < static_cast<int>(sizeof scratch) ? n : static_cast<int>(sizeof scratch);
        int read = 0;
        hr = buffer->Read(scratch, piece, &read, false);
        if (FAILED(hr))
            break;
        n -= piece;
        if (read < piece)
            break;
    }
    in.Refresh();
    return hr;
}

HRESULT CFormattedIo::ScanString(CReplyReader& in, const DirectiveToken& token, VaList* args,
                                 const char* stopChars, const CharSetTest* setTest,
                                 unsigned flags) {
    ScanDirective d(token);
    HRESULT hr = d.TakePrefix(args);
    if (FAILED(hr))
        return hr;
    int maxCount;
    // Example: %10s reads at most 9 characters, leaving room for the NUL; a set directive of width
    // 10 reads 9 with a count pointer and 10 without. No width leaves maxCount at -1, which means
    // no bound.
    if ((flags & FIELD_CHAR_SET) && d.width >= 1)
        maxCount = d.countPointer ? d.width - 1 : d.width;
    else
        maxCount = d.width >= 1 ? d.width - 1 : -1;

    if (d.text.Find("$B") >= 0) {
        BSTR* target = nullptr;
        if (!d.suppress && !(target = TakePointer<BSTR>(args)))
            return E_INVALIDARG;
        CStringA text;
        hr = ReadField(in, maxCount, d.countPointer, stopChars, setTest, flags,
                       d.suppress ? nullptr : &text, nullptr);
        if (SUCCEEDED(hr) && target) {
            // The new BSTR exists before the old one is freed, so on E_OUTOFMEMORY the caller's
            // BSTR stays as it was; the caller must pass a BSTR it owns, or a null one, since it
            // is freed here.
            BSTR fresh = SysAllocStringUtf8(text.view());
            if (!fresh)
                return E_OUTOFMEMORY;
            SysFreeString(*target);
            *target = fresh;
        }
        return hr;
    }
    if (d.text.Find("$C") >= 0) {
        CStringA* target = nullptr;
        if (!d.suppress) {
            target = TakePointer<CStringA>(args);
            if (!target)
                return E_INVALIDARG;
        }
        // The caller's string changes only when the read succeeds.
        CStringA text;
        hr = ReadField(in, maxCount, d.countPointer, stopChars, setTest, flags,
                       target ? &text : nullptr, nullptr);
        if (SUCCEEDED(hr) && target)
            *target = std::move(text);
        return hr;
    }
    char* target = nullptr;
    if (!d.suppress) {
        // A char buffer is only as large as the directive says: without a width there is no
        // bound to keep a long reply inside it.
        if (maxCount < 0)
            return E_UNEXPECTED;
        target = TakePointer<char>(args);
        if (!target)
            return E_INVALIDARG;
    }
    // When suppressed, target stays null, so no width is needed and the field is only consumed.
    return ReadFieldChars(in, maxCount, d.countPointer, stopChars, setTest, flags, target, nullptr);
}

HRESULT CFormattedIo::ScanCharSet(CReplyReader& in, const DirectiveToken& token, VaList* args) {
    char stop[2] = {};
    CharSetTest set;
    bool hasSet = false;
    // The set comes from the whole token text; ScanString reads the same token again for its width
    // and target.
    HRESULT hr = ParseCharSet(CStringA(token.text, token.length), stop, &set, &hasSet);
    if (FAILED(hr))
        return hr;
    // Leading white space is not skipped: it is tested against the set like any other character.
    return ScanString(in, token, args, stop[0] ? stop : nullptr, hasSet ? &set : nullptr,
                      FIELD_TERMINATE | FIELD_CHAR_SET);
}

HRESULT CFormattedIo::ScanEnumString(CReplyReader& in, IEnumFormatter* formatter,
                                     const DirectiveToken& token, VaList* args) {
    // Keywords end at white space, with leading blanks skipped and optional quotes.
    return ScanEnum(in, formatter, token, args, false);
}

HRESULT CFormattedIo::ScanEnumCharSet(CReplyReader& in, IEnumFormatter* formatter,
                                      const DirectiveToken& token, VaList* args) {
    // Keywords end where the bracketed set says.
    return ScanEnum(in, formatter, token, args, true);
}

} // namespace qv
