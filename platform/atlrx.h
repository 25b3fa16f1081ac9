// A small backtracking regular-expression engine with the grammar our directive, option and
// selector patterns are written in. Differences from the usual dialects:
//   - "|" binds tighter than concatenation: it joins the single items (each with its quantifier)
//     on its two sides, and chains: "ab|cd" means a(b|c)d, "(\z|#\b*)?" means ((\z|#)\b*)?.
//   - "\b" is one blank (space or tab); "\z" is one or more decimal digits, as one item.
//   - "(...)" groups without capturing; "{...}" groups and captures, numbered from 0 in the order
//     of the opening braces.
//   - "?", "*", "+" are greedy; "??", "*?", "+?" lazy. Alternatives are tried left to right and
//     the first one that completes the match wins (no leftmost-longest).
//   - "^" as the first character anchors at the start of the text (elsewhere it is literal); "$"
//     asserts the end of the text.
//   - Without case sensitivity, ASCII letters match either case.
//   - "[...]" sets with ranges and "^" negation; inside a set a backslash makes the next character
//     a member ("\]", "\\", "\-"). "." is any character. Any other escaped character is literal.
//
// Parse once, then Match from any number of threads: matching only reads the compiled program and
// keeps its state on the stack and in the caller's context; it never allocates. A match that would
// backtrack for too long (about four million steps plus 64 per character of text) or nest too
// deeply (a group repeated some thousand times) gives up: no match, with m_bLimitReached set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum REParseError : int {
    REPARSE_ERROR_OK = 0,
    REPARSE_ERROR_OUTOFMEMORY,
    REPARSE_ERROR_NULL_PATTERN,       // the pattern pointer is null
    REPARSE_ERROR_EMPTY_PATTERN,      // "" or "^": nothing to match
    REPARSE_ERROR_PAREN_EXPECTED,     // "(" without its ")"
    REPARSE_ERROR_BRACE_EXPECTED,     // "{" without its "}"
    REPARSE_ERROR_BRACKET_EXPECTED,   // "[" without its "]"
    REPARSE_ERROR_UNEXPECTED,         // a stray ")", "}" or "]", or "|" without an item on a side
    REPARSE_ERROR_EMPTY_REPEATOP,     // a quantifier with nothing (or an anchor) before it
    REPARSE_ERROR_TRAILING_BACKSLASH, // the pattern ends in a lone "\"
    REPARSE_ERROR_EMPTY_SET,          // "[]" or "[^]"
    REPARSE_ERROR_INVALID_RANGE,      // "[z-a]"
    REPARSE_ERROR_TOO_COMPLEX,        // more capture groups or empty-matching loops than supported
};

// The result of one match: the whole match and each capture group. A group that took no part in
// the match has both pointers null (length 0).
class CAtlREMatchContext {
public:
    static constexpr unsigned kMaxGroups = 32;

    struct MatchGroup {
        const char* szStart = nullptr;
        const char* szEnd = nullptr;
    };

    unsigned m_uNumGroups = 0;
    MatchGroup m_Match;
    // Set when the last match gave up on its step or depth budget (pathological backtracking);
    // the match then reports "no match".
    bool m_bLimitReached = false;

    // Fails (and gives null pointers) for an index at or above m_uNumGroups.
    bool GetMatch(int group, const char** start, const char** end) const;

private:
    friend class CAtlRegExp;
    std::array<MatchGroup, kMaxGroups> m_Groups{};
};

class CAtlRegExp {
public:
    // Compiles the pattern, replacing any earlier program. On failure the object matches nothing
    // until a later Parse succeeds.
    REParseError Parse(const char* pattern, bool caseSensitive = true);

    // Finds the first match in the NUL-terminated text, trying each start position in turn (only
    // the first one when the pattern starts with "^"). *end, when given, receives the end of the
    // whole match.
    bool Match(const char* text, CAtlREMatchContext* ctx, const char** end = nullptr) const;
    // The same over a counted text, which may hold NUL characters.
    bool Match(std::string_view text, CAtlREMatchContext* ctx) const;
    // Matches only at the start of the text, whether or not the pattern starts with "^".
    bool MatchAnchored(std::string_view text, CAtlREMatchContext* ctx) const;

    bool IsCompiled() const { return !m_program.empty(); }
    unsigned GetNumGroups() const { return m_numGroups; }

    // One instruction of the compiled program (public only for the matcher in the .cpp file).
    static constexpr uint32_t kNoFilter = 0xFFFFFFFFu;
    struct Inst {
        uint8_t op = 0;
        uint8_t greedy = 1;
        uint32_t a = 0; // character, set index, jump target, capture slot or loop slot
        uint32_t b = 0; // second jump target, or minimum count
        uint32_t c = 0; // maximum count (kUnbounded for no limit)
        // Split: the set of characters that can start its first branch; repetitions: that can
        // start what follows them. kNoFilter when that may match without consuming anything.
        uint32_t first = kNoFilter;
    };
    using CharSet = std::array<uint64_t, 4>;

private:
    bool Search(std::string_view text, bool anchored, CAtlREMatchContext* ctx) const;

    std::vector<Inst> m_program;
    std::vector<CharSet> m_sets;
    unsigned m_numGroups = 0;
    bool m_anchoredStart = false;
    uint32_t m_startFirst = kNoFilter; // the characters a match can start with
};
