// The VISA-style formatted I/O engine: printf-like writes and scanf-like reads over an IIoBuffer,
// and commands formatted into a string.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "base/DriverServices.h"
#include "fmtio/IIoBuffer.h"
#include "platform/atlstr.h"
#include "platform/wintypes.h"

namespace qv {

class CReplyReader;

// A va_list that can be passed by reference: a write format and a read format of one query
// consume the same arguments in turn. On x86-64 a va_list parameter is an array that decays to
// a pointer, so it is wrapped in an addressable object instead.
//   VaList args; va_start(args.ap, last); ...; va_end(args.ap);
//   VaList copy(other);   // independent copy (va_copy)
struct VaList {
    va_list ap;
    VaList() = default;
    VaList(const VaList& other) { va_copy(ap, const_cast<VaList&>(other).ap); }
    VaList& operator=(const VaList&) = delete;
};

// One directive found in a format: the kind (index of the pattern that matched), where it
// starts in the engine's copy of the format, and its length.
struct DirectiveToken {
    int kind = 0;
    const char* text = nullptr;
    int length = 0;
};

// Static operations only; the compiled directive expressions are the only shared state.
class CFormattedIo {
public:
    CFormattedIo() = delete;

    // ---- shared by both engines ------------------------------------------------------------

    // A directive table: one matcher per pattern, in table order, so that a matcher's index is
    // the directive kind. A matcher returns the length of the directive that starts at `text`
    // (NUL-terminated), or 0 when its pattern does not match there. The matchers are hand-written
    // and accept exactly what the directive patterns of the directive language accept (the tests
    // check them against the pattern texts); they are plain functions, so a table is a constant
    // and matching is thread safe.
    using DirectiveMatcher = int (*)(const char* text);
    struct DirectiveExpression {
        const DirectiveMatcher* matchers = nullptr;
        int count = 0;
    };

    // The number of directive kinds of the two tables.
    static constexpr int kReadDirectiveCount = 16;
    static constexpr int kWriteDirectiveCount = 13;

    // The compiled tables; built at compile time, so there is nothing to initialise.
    static const DirectiveExpression& ReadDirectiveTable() noexcept;
    static const DirectiveExpression& WriteDirectiveTable() noexcept;

    // Finds the directive at the start of `text`: the first matcher in table order that matches
    // wins. Fills the token (kind, start, length) and *end (the first character after it).
    // False at the end of the text or when no pattern matches.
    [[nodiscard]] static bool NextDirective(const DirectiveExpression& expr, const char* text,
                                            const char** end, DirectiveToken* token);

    // Cuts the whole NUL-terminated text into directives. E_UNEXPECTED (and no tokens) when a
    // part of it matches no pattern, E_FAIL for a table without patterns.
    [[nodiscard]] static HRESULT TokenizeFormat(const DirectiveExpression& expr, const char* text,
                                                std::vector<DirectiveToken>* tokens);

    // Cuts "{name}" out of the directive and returns the name without surrounding white space.
    // Without a "{" followed by a "}" the directive stays as it is and the name is untouched.
    // E_INVALIDARG for a null name.
    [[nodiscard]] static HRESULT ParseEnumName(CStringA& directive, CStringA* name);

    // ---- read engine -----------------------------------------------------------------------

    // The kinds of the read table, in table order.
    enum class ReadDirectiveKind : int {
        Literal = 0,
        Integer,
        IntegerArray,
        Real,
        RealArray,
        Block,
        RawBinary,
        Char,
        StringToNewline,
        StringToEnd,
        Word,
        CharSet,
        StringList,
        EnumString,
        EnumCharSet,
        EnumStringList,
    };

    // Field reader flags.
    static constexpr unsigned FIELD_SKIP_LEADING_SPACE = 0x01;
    static constexpr unsigned FIELD_DISCARD_REST = 0x02;
    static constexpr unsigned FIELD_TERMINATE = 0x04;
    static constexpr unsigned FIELD_QUOTES = 0x08;
    static constexpr unsigned FIELD_STRIP_QUOTES = 0x10;
    static constexpr unsigned FIELD_CHAR_SET = 0x20;
    static constexpr unsigned FIELD_DROP_STOP = 0x40;
    static constexpr unsigned FIELD_KEEP_STOP = 0x80;

    // The members of a "[...]" set, built once per directive (scanf rules: ranges with '-', a
    // leading '^' negates). Stands in for a scanf "%1[...]" test of each character.
    struct CharSetTest {
        uint64_t bits[4] = {};
        bool Contains(char c) const noexcept {
            auto u = static_cast<unsigned char>(c);
            return (bits[u >> 6] >> (u & 63)) & 1u;
        }
    };

    // Parses the reply with the read format. Every target is a pointer argument; a "#" takes an
    // int* before the target. S_IO_MORE_DATA: all directives ran and the reply goes on; S_OK:
    // a directive reached the end of the reply (later directives are not run). Never reads
    // beyond the end of the current reply.
    [[nodiscard]] static HRESULT Scan(IIoBuffer* buffer, IEnumFormatter* formatter,
                                      const char* format, VaList* args);
    [[nodiscard]] static HRESULT TokenizeReadFormat(const char* format,
                                                    std::vector<DirectiveToken>* tokens);
    [[nodiscard]] static HRESULT GetReadExpression(const DirectiveExpression** expr);

    // Takes "*", the "#" arguments, the width and the "{name}" out of a reader's copy of its
    // directive. Null outputs are not parsed (except suppress, which is required).
    [[nodiscard]] static HRESULT ParsePrefix(CStringA& directive, VaList* args, bool* suppress,
                                             int* width, int** countPointer, CStringA* enumName);
    [[nodiscard]] static HRESULT ScanLiteral(CReplyReader& in, const DirectiveToken& token);

    // The kind readers.
    [[nodiscard]] static HRESULT ScanInteger(CReplyReader& in, const DirectiveToken& token,
                                             VaList* args);
    [[nodiscard]] static HRESULT ScanIntegerArray(CReplyReader& in, const DirectiveToken& token,
                                                  VaList* args);
    [[nodiscard]] static HRESULT ScanReal(CReplyReader& in, const DirectiveToken& token,
                                          VaList* args);
    [[nodiscard]] static HRESULT ScanRealArray(CReplyReader& in, const DirectiveToken& token,
                                               VaList* args);
    [[nodiscard]] static HRESULT ScanBlock(CReplyReader& in, const DirectiveToken& token,
                                           VaList* args);
    [[nodiscard]] static HRESULT ScanRawBinary(CReplyReader& in, const DirectiveToken& token,
                                               VaList* args);
    [[nodiscard]] static HRESULT ScanChar(CReplyReader& in, const DirectiveToken& token,
                                          VaList* args);
    [[nodiscard]] static HRESULT ScanString(CReplyReader& in, const DirectiveToken& token,
                                            VaList* args, const char* stopChars,
                                            const CharSetTest* setTest, unsigned flags);
    [[nodiscard]] static HRESULT ScanCharSet(CReplyReader& in, const DirectiveToken& token,
                                             VaList* args);
    [[nodiscard]] static HRESULT ScanStringList(CReplyReader& in, const DirectiveToken& token,
                                                VaList* args);
    [[nodiscard]] static HRESULT ScanEnumString(CReplyReader& in, IEnumFormatter* formatter,
                                                const DirectiveToken& token, VaList* args);
    [[nodiscard]] static HRESULT ScanEnumCharSet(CReplyReader& in, IEnumFormatter* formatter,
                                                 const DirectiveToken& token, VaList* args);
    [[nodiscard]] static HRESULT ScanEnumStringList(CReplyReader& in, IEnumFormatter* formatter,
                                                    const DirectiveToken& token, VaList* args);

    // The field reader: up to maxCount characters (negative: no limit), a stop character or the
    // end of the reply. ReadField appends to a CStringA; ReadFieldChars stores into a caller
    // buffer of maxCount + 1 characters and refuses a negative maxCount with a buffer.
    [[nodiscard]] static HRESULT ReadField(IIoBuffer* buffer, int maxCount, int* count,
                                           const char* stopChars, const CharSetTest* setTest,
                                           unsigned flags, CStringA* destination, char* stopChar);
    [[nodiscard]] static HRESULT ReadFieldChars(IIoBuffer* buffer, int maxCount, int* count,
                                                const char* stopChars, const CharSetTest* setTest,
                                                unsigned flags, char* destination, char* stopChar);
    // The same over a reply reader, for readers that take several fields in one go.
    [[nodiscard]] static HRESULT ReadField(CReplyReader& in, int maxCount, int* count,
                                           const char* stopChars, const CharSetTest* setTest,
                                           unsigned flags, CStringA* destination, char* stopChar);
    [[nodiscard]] static HRESULT ReadFieldChars(CReplyReader& in, int maxCount, int* count,
                                                const char* stopChars, const CharSetTest* setTest,
                                                unsigned flags, char* destination, char* stopChar);
    static bool IsStopChar(char c, const char* stopChars, const CharSetTest* setTest) noexcept;
    // A set of "[^x]" becomes the stop string "x"; any other set becomes a set test.
    [[nodiscard]] static HRESULT ParseCharSet(const CStringA& directive, char stopString[2],
                                              CharSetTest* setTest, bool* hasSetTest);

    // Number text: the decimal form, or "#H", "#Q", "#B" after an "@" form in the directive.
    [[nodiscard]] static HRESULT ReadReal(IIoBuffer* buffer, const CStringA& directive, int width,
                                          double* value);
    [[nodiscard]] static HRESULT ReadReal(IIoBuffer* buffer, const CStringA& directive, int width,
                                          float* value);
    // The decimal form (as "%le" reads it) over a reply reader, for readers of many numbers.
    [[nodiscard]] static HRESULT ReadDecimal(CReplyReader& in, int width, double* value);
    // The integer directives ("%d", "%x", "%o" ... with their size letters).
    [[nodiscard]] static HRESULT ReadInteger(IIoBuffer* buffer, const CStringA& directive,
                                             int width, BYTE* value);
    [[nodiscard]] static HRESULT ReadInteger(IIoBuffer* buffer, const CStringA& directive,
                                             int width, short* value);
    [[nodiscard]] static HRESULT ReadInteger(IIoBuffer* buffer, const CStringA& directive,
                                             int width, int* value);
    [[nodiscard]] static HRESULT ReadInteger(IIoBuffer* buffer, const CStringA& directive,
                                             int width, int64_t* value);
    static bool IsRadixDigit(char c, int radix) noexcept;
    [[nodiscard]] static HRESULT ParseNumberText(const CStringA& text, double* value, int radix);
    [[nodiscard]] static HRESULT ParseFloatText(const CStringA& text, float* value, int radix);
    [[nodiscard]] static HRESULT ParseIntegerText(const CStringA& text, BYTE* value, int radix);
    [[nodiscard]] static HRESULT ParseIntegerText(const CStringA& text, short* value, int radix);
    [[nodiscard]] static HRESULT ParseIntegerText(const CStringA& text, int* value, int radix);
    [[nodiscard]] static HRESULT ParseIntegerText(const CStringA& text, int64_t* value, int radix);

    // The array part of a directive: separator set and element count.
    [[nodiscard]] static HRESULT ParseArraySeparators(CStringA* directive, int* count,
                                                      CStringA* separators);
    // Prefix, array part and target argument (a caller array, or with "$S" a SAFEARRAY**).
    [[nodiscard]] static HRESULT ParseArrayArguments(CStringA* directive, VaList* args,
                                                     bool* suppress, int* width, int* count,
                                                     int** countPointer, void** callerArray,
                                                     SAFEARRAY*** target, CStringA* separators,
                                                     CStringA* enumName);
    // One-dimensional zero-based arrays from collected lists; the BSTRs move into the array.
    [[nodiscard]] static HRESULT ListToSafeArray(std::vector<BSTR>& list, SAFEARRAY** out);
    [[nodiscard]] static HRESULT ListToSafeArray(const std::vector<short>& list, SAFEARRAY** out);
    [[nodiscard]] static HRESULT ListToSafeArray(const std::vector<int>& list, SAFEARRAY** out);

    // ---- write engine ----------------------------------------------------------------------
public:
    // The write directive kinds, in the order of the write table (the kind is the index).
    enum class WriteDirective : int {
        Literal,
        Integer,
        IntegerArray,
        Real,
        RealArray,
        DefiniteBlock,
        IndefiniteBlock,
        RawBinary,
        Char,
        String,
        StringList,
        EnumString,
        EnumStringList,
        Count
    };

    // Writes the format with its arguments into the buffer, directive by directive, after the
    // whole format has been cut into directives (a format with text no directive matches
    // writes nothing: E_UNEXPECTED). The format is taken up to its first NUL. Enumeration
    // directives need the formatter. Arguments: one int per '*' of a directive in the order
    // they stand, then its value or pointer; "%$Cs" and its list forms take a pointer to the
    // CStringA (an object cannot travel through "..."). What was written before a failing
    // directive stays written.
    [[nodiscard]] static HRESULT Print(IIoBuffer* buffer, IEnumFormatter* formatter,
                                       const char* format, VaList* args);

    // Appends the command text of the template and its arguments to *target (which is not
    // emptied first); the result of Print. E_POINTER for a null target.
    [[nodiscard]] static HRESULT FormatCommand(CStringA* target, IEnumFormatter* formatter,
                                               const char* format, ...);

    // Cuts a write format into directives with the write table; E_UNEXPECTED and no tokens
    // when a part of it matches no directive.
    [[nodiscard]] static HRESULT TokenizeWriteFormat(const char* format,
                                                     std::vector<DirectiveToken>* tokens);
    // The write directive table (built at compile time; never fails).
    [[nodiscard]] static HRESULT GetWriteExpression(const DirectiveExpression** expression);

    // An IIoBuffer that appends everything written to a CStringA it does not own: the target
    // of FormatCommand. Reads are not supported; there is no END, terminator or byte swapping.
    class CCStringWriter final : public IIoBuffer {
    public:
        explicit CCStringWriter(CStringA* target) : m_target(target) {}

        [[nodiscard]] HRESULT ReadChar(char* c) override;
        [[nodiscard]] HRESULT Read(BSTR* out, int count, bool flush) override;
        [[nodiscard]] HRESULT Read(SAFEARRAY** out, int count, bool flush) override;
        [[nodiscard]] HRESULT Read(BYTE* buffer, int count, int* read, bool flush) override;
        [[nodiscard]] HRESULT Read(char* buffer, int count, int* read, bool flush) override;
        [[nodiscard]] HRESULT UnreadChar() override;
        [[nodiscard]] HRESULT ReadRaw(char* buffer, int count, int* read, bool flush) override;
        [[nodiscard]] HRESULT WriteChar(char c, bool flush) override;
        [[nodiscard]] HRESULT Write(BSTR text, int* written, bool flush) override;
        [[nodiscard]] HRESULT Write(SAFEARRAY* data, int count, int* written, bool flush) override;
        [[nodiscard]] HRESULT WriteString(const char* text, int* written, bool flush) override;
        [[nodiscard]] HRESULT Write(const char* data, int count, int* written, bool flush) override;
        [[nodiscard]] HRESULT FlushRead() override;
        [[nodiscard]] HRESULT FlushWrite(bool sendEnd) override;
        [[nodiscard]] HRESULT SetBufferSize(int which, int size) override;
        [[nodiscard]] HRESULT GetReadBufferSize(int* size) override;
        [[nodiscard]] HRESULT GetWriteBufferSize(int* size) override;
        bool GetSwapBytes() override { return false; }
        void SetSwapBytes(bool) override {}

    private:
        CStringA* m_target;
    };

private:
    // The writers of the directive kinds; each takes its '*' arguments and its value.
    [[nodiscard]] static HRESULT WriteLiteral(IIoBuffer* buffer, const DirectiveToken& token);
    [[nodiscard]] static HRESULT WriteInteger(IIoBuffer* buffer, const DirectiveToken& token,
                                              VaList* args);
    [[nodiscard]] static HRESULT WriteReal(IIoBuffer* buffer, const DirectiveToken& token,
                                           VaList* args);
    [[nodiscard]] static HRESULT WriteIntegerArray(IIoBuffer* buffer, const DirectiveToken& token,
                                                   VaList* args);
    [[nodiscard]] static HRESULT WriteRealArray(IIoBuffer* buffer, const DirectiveToken& token,
                                                VaList* args);
    [[nodiscard]] static HRESULT WriteBlock(IIoBuffer* buffer, const DirectiveToken& token,
                                            VaList* args, bool definite);
    [[nodiscard]] static HRESULT WriteRawBinary(IIoBuffer* buffer, const DirectiveToken& token,
                                                VaList* args);
    [[nodiscard]] static HRESULT WriteCharacter(IIoBuffer* buffer, const DirectiveToken& token,
                                                VaList* args);
    [[nodiscard]] static HRESULT WriteStringDirective(IIoBuffer* buffer,
                                                      const DirectiveToken& token, VaList* args);
    [[nodiscard]] static HRESULT WriteStringList(IIoBuffer* buffer, const DirectiveToken& token,
                                                 VaList* args);
    [[nodiscard]] static HRESULT WriteEnumString(IIoBuffer* buffer, IEnumFormatter* formatter,
                                                 const DirectiveToken& token, VaList* args);
    [[nodiscard]] static HRESULT WriteEnumStringList(IIoBuffer* buffer, IEnumFormatter* formatter,
                                                     const DirectiveToken& token, VaList* args);
    [[nodiscard]] static HRESULT WriteDirectiveToken(IIoBuffer* buffer, IEnumFormatter* formatter,
                                                     const DirectiveToken& token, VaList* args);
};

} // namespace qv
