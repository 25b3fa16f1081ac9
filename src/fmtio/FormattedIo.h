// The VISA-style formatted I/O engine: printf-like writes and scanf-like reads over an IIoBuffer,
// and commands formatted into a string.
#pragma once

#include <cstdarg>
#include <vector>

#include "core/DriverServices.h"
#include "platform/atlstr.h"
#include "platform/wintypes.h"
#include "session/IIoBuffer.h"

namespace qv {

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
    // and accept exactly what the pattern texts below accept (tests check them against the
    // texts); they are plain functions, so a table is a constant and matching is thread safe.
    using DirectiveMatcher = int (*)(const char* text);
    struct DirectiveExpression {
        const DirectiveMatcher* matchers = nullptr;
        int count = 0;
    };

    // The pattern texts of the two tables, in the regular-expression grammar the directive
    // language is defined in ("\b" one blank, "\z" digits, "|" binds tighter than concatenation).
    static constexpr int kReadDirectiveCount = 16;
    static constexpr int kWriteDirectiveCount = 13;
    static constexpr const char* kReadDirectivePatterns[kReadDirectiveCount] = {
        R"([^%]+|(%%))",
        R"(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lhbI]?[dioux])",
        R"(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lhbI]?[dioux])",
        R"(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lL]?[feEgG])",
        R"(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lL]?[feEgG])",
        R"(%\b*(\*\b*)?(\z|#\b*)?(\$S\b*)?[hlzZI]?b)",
        R"(%\b*(\*\b*)?(\z|#\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)",
        R"(%\b*(\*\b*)?(\z|#\b*)?c)",
        R"(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?T)",
        R"(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?t)",
        R"(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?s)",
        R"(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?\[(\^)?[^\]]*\])",
        R"(%\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)",
        R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?[qQ]?s)",
        R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?\[(\^)?[^\]]*\])",
        R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[qQ]?s)",
    };
    static constexpr const char* kWriteDirectivePatterns[kWriteDirectiveCount] = {
        R"([^%]+|(%%))",
        R"(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lhbI]?[dioux])",
        R"(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lhbI]?[dioux])",
        R"(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lL]?[feEgG])",
        R"(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lL]?[feEgG])",
        R"(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?b)",
        R"(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?B)",
        R"(%\b*(\z|\*\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)",
        R"(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?c)",
        R"(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?(\$B|C\b*)?[qQ]?s)",
        R"(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)",
        R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?[qQ]?s)",
        R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[qQ]?s)",
    };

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
        explicit CCStringWriter(CStringA* target) : target_(target) {}

        HRESULT ReadChar(char* c) override;
        HRESULT Read(BSTR* out, int count, bool flush) override;
        HRESULT Read(SAFEARRAY** out, int count, bool flush) override;
        HRESULT Read(BYTE* buffer, int count, int* read, bool flush) override;
        HRESULT Read(char* buffer, int count, int* read, bool flush) override;
        HRESULT UnreadChar() override;
        HRESULT ReadRaw(char* buffer, int count, int* read, bool flush) override;
        HRESULT WriteChar(char c, bool flush) override;
        HRESULT Write(BSTR text, int* written, bool flush) override;
        HRESULT Write(SAFEARRAY* data, int count, int* written, bool flush) override;
        HRESULT WriteString(const char* text, int* written, bool flush) override;
        HRESULT Write(const char* data, int count, int* written, bool flush) override;
        HRESULT FlushRead() override;
        HRESULT FlushWrite(bool sendEnd) override;
        HRESULT SetBufferSize(int which, int size) override;
        HRESULT GetReadBufferSize(int* size) override;
        HRESULT GetWriteBufferSize(int* size) override;
        bool GetSwapBytes() override { return false; }
        void SetSwapBytes(bool) override {}

    private:
        CStringA* target_;
    };

private:
    // The writers of the directive kinds; each takes its '*' arguments and its value.
    static HRESULT WriteLiteral(IIoBuffer* buffer, const DirectiveToken& token);
    static HRESULT WriteInteger(IIoBuffer* buffer, const DirectiveToken& token, VaList* args);
    static HRESULT WriteReal(IIoBuffer* buffer, const DirectiveToken& token, VaList* args);
    static HRESULT WriteIntegerArray(IIoBuffer* buffer, const DirectiveToken& token, VaList* args);
    static HRESULT WriteRealArray(IIoBuffer* buffer, const DirectiveToken& token, VaList* args);
    static HRESULT WriteBlock(IIoBuffer* buffer, const DirectiveToken& token, VaList* args,
                              bool definite);
    static HRESULT WriteRawBinary(IIoBuffer* buffer, const DirectiveToken& token, VaList* args);
    static HRESULT WriteCharacter(IIoBuffer* buffer, const DirectiveToken& token, VaList* args);
    static HRESULT WriteStringDirective(IIoBuffer* buffer, const DirectiveToken& token,
                                        VaList* args);
    static HRESULT WriteStringList(IIoBuffer* buffer, const DirectiveToken& token, VaList* args);
    static HRESULT WriteEnumString(IIoBuffer* buffer, IEnumFormatter* formatter,
                                   const DirectiveToken& token, VaList* args);
    static HRESULT WriteEnumStringList(IIoBuffer* buffer, IEnumFormatter* formatter,
                                       const DirectiveToken& token, VaList* args);
    static HRESULT WriteDirectiveToken(IIoBuffer* buffer, IEnumFormatter* formatter,
                                       const DirectiveToken& token, VaList* args);
};

} // namespace qv
