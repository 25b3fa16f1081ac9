/*
 * Compiles a small regular-expression dialect into an instruction list and runs it with a
 * recursive backtracking matcher. CAtlRegExp::Parse hands the pattern to Compiler. Compiler parses
 * it into a tree of Node values, emits instructions from that tree, then computes start filters
 * for the choice points. The program, its character sets and the group count are kept only if
 * every step succeeds. Search runs Exec from each candidate start position with one shared
 * MatchState, whose step and depth budgets turn runaway backtracking into a reported limit, and it
 * stores the captures in the caller's CAtlREMatchContext for GetMatch to read back.
 */
#include "platform/atlrx.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace {

using Inst = CAtlRegExp::Inst;
using CharSet = CAtlRegExp::CharSet;

// Marks a repetition with no upper bound, as given to "*" and "+". The matcher then caps such a
// run only by the remaining text.
constexpr uint32_t kUnbounded = std::numeric_limits<uint32_t>::max();
// Each guarded loop (an unbounded repetition of a body that can match empty) takes one slot. A
// pattern that needs more than 32 fails with REPARSE_ERROR_TOO_COMPLEX, and MatchState keeps one
// start pointer per slot.
constexpr unsigned kMaxLoopSlots = 32;
// Nesting of groups in a pattern; deeper patterns fail to parse rather than exhaust the stack.
constexpr unsigned kMaxPatternNesting = 256;
// Pathological patterns backtrack exponentially; past these budgets a match gives up and reports
// "no match" with m_bLimitReached set. The directive patterns need a few hundred steps and a
// nesting of a few dozen; the depth limit keeps the matcher's recursion well inside any thread
// stack (it only grows with repeated groups, never with single-character repetitions).
constexpr uint64_t kStepBudget = 4'000'000;
// Checked in Try before each recursion, so it limits how many choice points and saves are open at
// once, not the total work.
constexpr uint32_t kMaxDepth = 2'000;

// Each Inst carries op and operands a, b and c. Repetitions also use greedy, and choice points and
// repetitions get a start filter in first once the program is complete.
enum Op : uint8_t {
    OpChar,      // a: the character
    OpSet,       // a: set index
    OpAny,       // any one character
    OpRepChar,   // a: character, b: min, c: max; single-character repetition
    OpRepSet,    // a: set index, b: min, c: max
    OpRepAny,    // b: min, c: max
    OpSplit,     // try a first, then b
    OpJmp,       // a: target
    OpSave,      // a: capture slot (2 * group, +1 for the end)
    OpLoopMark,  // a: loop slot; remembers where an iteration of an empty-matching body began
    OpLoopCheck, // a: loop slot; fails an iteration that consumed nothing
    OpEnd,       // asserts the end of the text
    OpMatch,
};

// A CharSet is a bitmap over the 256 byte values: byte c is bit c & 63 of word c >> 6, so 'A' (65)
// is bit 1 of word 1.
bool SetHas(const CharSet& s, unsigned char c) {
    return (s[c >> 6] >> (c & 63)) & 1u;
}
void SetAdd(CharSet& s, unsigned char c) {
    s[c >> 6] |= uint64_t{1} << (c & 63);
}

// Setting bit 0x20 maps an ASCII upper-case letter onto its lower case, so one range test covers
// both; 'A' (0x41) becomes 'a' (0x61).
bool IsAsciiLetter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// ---------------------------------------------------------------------------------------------
// Parsing: pattern text -> small syntax tree -> instruction list.

enum class NodeKind : uint8_t { Char, Set, Any, End, Seq, Alt, Repeat, Group };

// Children are indexes into Compiler::nodes_, not pointers, so they stay valid while nodes_ grows
// during parsing. A Repeat or Group node has exactly one child; a Seq or Alt node has any number.
struct Node {
    NodeKind kind = NodeKind::Seq;
    bool greedy = true;
    int capture = -1;   // Group: capture index, -1 for "(...)"
    uint32_t value = 0; // Char: character; Set: set index
    uint32_t min = 0, max = 0;
    std::vector<uint32_t> kids;
};

// One Compiler handles one pattern. It reads p_ forward, builds nodes_, emits program_, and
// appends to sets_ both the pattern's classes and the start filters.
class Compiler {
public:
    Compiler(const char* pattern, bool caseSensitive) : p_(pattern), icase_(!caseSensitive) {}

    REParseError Compile(std::vector<Inst>& program, std::vector<CharSet>& sets, unsigned& groups,
                         bool& anchored, uint32_t& startFirst) {
        anchored = false;
        // A "^" anchors the pattern only as its very first character; elsewhere outside a set it
        // is parsed as a literal.
        if (*p_ == '^') {
            anchored = true;
            ++p_;
        }
        // A pattern made of "^" alone counts as empty as well.
        if (*p_ == '\0')
            return REPARSE_ERROR_EMPTY_PATTERN;
        uint32_t root = 0;
        if (REParseError e = ParseSeq('\0', 0, root); e != REPARSE_ERROR_OK)
            return e;
        if (REParseError e = Emit(root); e != REPARSE_ERROR_OK)
            return e;
        // OpMatch ends every program, so Exec reports success only after the whole tree has
        // matched.
        Put(OpMatch);
        // This runs after OpMatch is in place because the filters follow every path through to it.
        // It may append more sets.
        startFirst = ComputeFirstSets();
        // The outputs are swapped in only here, so a failed compile leaves the caller's vectors
        // unchanged.
        program.swap(program_);
        sets.swap(sets_);
        groups = groups_;
        return REPARSE_ERROR_OK;
    }

private:
    uint32_t Add(NodeKind kind) {
        Node n;
        n.kind = kind;
        nodes_.push_back(std::move(n));
        return static_cast<uint32_t>(nodes_.size() - 1);
    }

    // For "(a}" the open group still wants ")", so the error names the closer that was expected
    // rather than the character found.
    static REParseError MissingCloser(char closer) {
        return closer == ')' ? REPARSE_ERROR_PAREN_EXPECTED : REPARSE_ERROR_BRACE_EXPECTED;
    }

    // A sequence up to closer ('\0' for the end of the pattern), which it consumes. Each element
    // is an item or a chain of items joined by "|".
    REParseError ParseSeq(char closer, unsigned nesting, uint32_t& out) {
        if (nesting > kMaxPatternNesting)
            return REPARSE_ERROR_TOO_COMPLEX;
        const uint32_t seq = Add(NodeKind::Seq);
        for (;;) {
            const char c = *p_;
            if (c == '\0') {
                if (closer != '\0')
                    return MissingCloser(closer);
                break;
            }
            if (c == ')' || c == '}') {
                if (closer == '\0')
                    return REPARSE_ERROR_UNEXPECTED;
                if (c != closer)
                    return MissingCloser(closer);
                ++p_;
                break;
            }
            // A "|" with nothing before it, as in "|a" or "(|a)", is an error.
            if (c == '|')
                return REPARSE_ERROR_UNEXPECTED;
            uint32_t item = 0;
            if (REParseError e = ParseItem(nesting, item); e != REPARSE_ERROR_OK)
                return e;
            // Alternation binds single items, not sequences: "ab|cd" parses as a, then b or c,
            // then d. Each further "|" adds one more item to the same Alt node.
            if (*p_ == '|') {
                const uint32_t alt = Add(NodeKind::Alt);
                nodes_[alt].kids.push_back(item);
                while (*p_ == '|') {
                    ++p_;
                    const char n = *p_;
                    // An alternative must follow each "|", so "a|", "a||b" and "(a|)" fail as
                    // unexpected.
                    if (n == '\0' || n == '|' || n == ')' || n == '}')
                        return REPARSE_ERROR_UNEXPECTED;
                    if (REParseError e = ParseItem(nesting, item); e != REPARSE_ERROR_OK)
                        return e;
                    nodes_[alt].kids.push_back(item);
                }
                item = alt;
            }
            nodes_[seq].kids.push_back(item);
        }
        out = seq;
        return REPARSE_ERROR_OK;
    }

    static bool IsQuantifier(char c) { return c == '?' || c == '*' || c == '+'; }

    // One atom with its optional quantifier.
    REParseError ParseItem(unsigned nesting, uint32_t& out) {
        uint32_t atom = 0;
        if (REParseError e = ParseAtom(nesting, atom); e != REPARSE_ERROR_OK)
            return e;
        if (IsQuantifier(*p_)) {
            // "$" consumes no character, so putting a quantifier after it is rejected.
            if (nodes_[atom].kind == NodeKind::End)
                return REPARSE_ERROR_EMPTY_REPEATOP;
            const char q = *p_++;
            // A "?" right after a quantifier makes it lazy, so "a*?" tries the fewest repetitions
            // first.
            const bool lazy = *p_ == '?';
            if (lazy)
                ++p_;
            if (IsQuantifier(*p_))
                return REPARSE_ERROR_EMPTY_REPEATOP;
            const uint32_t rep = Add(NodeKind::Repeat);
            // "?" means 0..1, "*" means 0..unbounded and "+" means 1..unbounded.
            nodes_[rep].min = q == '+' ? 1 : 0;
            nodes_[rep].max = q == '?' ? 1 : kUnbounded;
            nodes_[rep].greedy = !lazy;
            nodes_[rep].kids.push_back(atom);
            atom = rep;
        }
        out = atom;
        return REPARSE_ERROR_OK;
    }

    uint32_t AddChar(unsigned char c) {
        // Without case sensitivity a letter becomes a two-member set, so "a" matches both "a" and
        // "A". Other characters stay single.
        if (icase_ && IsAsciiLetter(c)) {
            CharSet s{};
            SetAdd(s, c);
            FoldCase(s);
            return AddSet(s);
        }
        const uint32_t n = Add(NodeKind::Char);
        nodes_[n].value = c;
        return n;
    }

    // Without case sensitivity a set holds both cases of every letter it names.
    void FoldCase(CharSet& s) const {
        if (!icase_)
            return;
        for (unsigned c = 'a'; c <= 'z'; ++c) {
            const auto lower = static_cast<unsigned char>(c);
            const auto upper = static_cast<unsigned char>(c - 0x20);
            if (SetHas(s, lower) || SetHas(s, upper)) {
                SetAdd(s, lower);
                SetAdd(s, upper);
            }
        }
    }

    uint32_t AddSet(CharSet s) {
        sets_.push_back(s);
        const uint32_t n = Add(NodeKind::Set);
        nodes_[n].value = static_cast<uint32_t>(sets_.size() - 1);
        return n;
    }

    uint32_t AddRangeSet(unsigned char lo, unsigned char hi) {
        CharSet s{};
        for (unsigned c = lo; c <= hi; ++c)
            SetAdd(s, static_cast<unsigned char>(c));
        return AddSet(s);
    }

    REParseError ParseAtom(unsigned nesting, uint32_t& out) {
        const char c = *p_;
        if (IsQuantifier(c))
            return REPARSE_ERROR_EMPTY_REPEATOP;
        ++p_;
        switch (c) {
        case '(':
        case '{': {
            const uint32_t group = Add(NodeKind::Group);
            // Only "{...}" captures; groups are numbered from 0 in the order of their opening
            // braces. "(...)" groups without capturing.
            if (c == '{') {
                if (groups_ >= CAtlREMatchContext::kMaxGroups)
                    return REPARSE_ERROR_TOO_COMPLEX;
                nodes_[group].capture = static_cast<int>(groups_++);
            }
            uint32_t body = 0;
            if (REParseError e = ParseSeq(c == '(' ? ')' : '}', nesting + 1, body);
                e != REPARSE_ERROR_OK)
                return e;
            nodes_[group].kids.push_back(body);
            out = group;
            return REPARSE_ERROR_OK;
        }
        case '[':
            return ParseSet(out);
        // A stray "]" is an error. ")" and "}" never reach this point because ParseSeq handles
        // them first.
        case ']':
            return REPARSE_ERROR_UNEXPECTED;
        case '.':
            out = Add(NodeKind::Any);
            return REPARSE_ERROR_OK;
        case '$':
            out = Add(NodeKind::End);
            return REPARSE_ERROR_OK;
        case '\\': {
            const char e = *p_;
            if (e == '\0')
                return REPARSE_ERROR_TRAILING_BACKSLASH;
            ++p_;
            // "\b" is a set of space and tab, not a word boundary.
            if (e == 'b') {
                CharSet s{};
                SetAdd(s, ' ');
                SetAdd(s, '\t');
                out = AddSet(s);
            } else if (e == 'z') {
                // One item: the quantifier after "\z" applies to the whole digit run.
                const uint32_t digits = AddRangeSet('0', '9');
                out = Add(NodeKind::Repeat);
                nodes_[out].min = 1;
                nodes_[out].max = kUnbounded;
                nodes_[out].kids.push_back(digits);
            } else {
                // Any other escaped character is taken literally and is folded like an unescaped
                // one, so "\." is a dot and "\(" a parenthesis.
                out = AddChar(static_cast<unsigned char>(e));
            }
            return REPARSE_ERROR_OK;
        }
        default:
            out = AddChar(static_cast<unsigned char>(c));
            return REPARSE_ERROR_OK;
        }
    }

    // After the "[": members up to the closing "]".
    REParseError ParseSet(uint32_t& out) {
        // A "^" right after "[" negates the set; anywhere later in the set it is a member.
        const bool negate = *p_ == '^';
        if (negate)
            ++p_;
        CharSet s{};
        bool any = false;
        for (;;) {
            char c = *p_;
            if (c == '\0')
                return REPARSE_ERROR_BRACKET_EXPECTED;
            ++p_;
            if (c == ']')
                break;
            // An escape takes the next character literally, so "[\]]" holds "]" and "[a\-z]" holds
            // a, "-" and z.
            if (c == '\\') {
                if (*p_ == '\0')
                    return REPARSE_ERROR_TRAILING_BACKSLASH;
                c = *p_++;
            }
            auto lo = static_cast<unsigned char>(c);
            auto hi = lo;
            // A "-" first or last in the set is a member, not a range.
            if (p_[0] == '-' && p_[1] != ']' && p_[1] != '\0') {
                ++p_;
                char h = *p_++;
                if (h == '\\') {
                    if (*p_ == '\0')
                        return REPARSE_ERROR_TRAILING_BACKSLASH;
                    h = *p_++;
                }
                hi = static_cast<unsigned char>(h);
                // A reversed range such as "z-a" is rejected rather than taken as empty.
                if (hi < lo)
                    return REPARSE_ERROR_INVALID_RANGE;
            }
            for (unsigned v = lo; v <= hi; ++v)
                SetAdd(s, static_cast<unsigned char>(v));
            any = true;
        }
        // "[]" and "[^]" have no members and fail, because a "]" right after the opening "[" or
        // "[^" closes the set.
        if (!any)
            return REPARSE_ERROR_EMPTY_SET;
        // Fold before negating, so that "[^a]" excludes "A" as well.
        FoldCase(s);
        // Negating flips all 256 bits, so "[^a]" also matches every byte above 127.
        if (negate)
            for (auto& w : s)
                w = ~w;
        out = AddSet(s);
        return REPARSE_ERROR_OK;
    }

    // Tells whether node n can match without consuming a character; "$" counts as empty because it
    // consumes nothing. EmitRepeat uses it to decide whether an unbounded loop needs a
    // LoopMark/LoopCheck guard.
    bool Nullable(uint32_t n) const {
        const Node& node = nodes_[n];
        switch (node.kind) {
        case NodeKind::Char:
        case NodeKind::Set:
        case NodeKind::Any:
            return false;
        case NodeKind::End:
            return true;
        case NodeKind::Seq:
            for (uint32_t k : node.kids)
                if (!Nullable(k))
                    return false;
            return true;
        case NodeKind::Alt:
            for (uint32_t k : node.kids)
                if (Nullable(k))
                    return true;
            return false;
        case NodeKind::Repeat:
            return node.min == 0 || Nullable(node.kids[0]);
        case NodeKind::Group:
            return Nullable(node.kids[0]);
        }
        return false;
    }

    uint32_t Pc() const { return static_cast<uint32_t>(program_.size()); }
    // Put leaves c, greedy and first at their defaults. Only repetitions set c and greedy, and
    // ComputeFirstSets fills first.
    void Put(uint8_t op, uint32_t a = 0, uint32_t b = 0) {
        Inst i;
        i.op = op;
        i.a = a;
        i.b = b;
        program_.push_back(i);
    }

    REParseError Emit(uint32_t n) {
        // nodes_ no longer grows here, so this reference stays valid across the recursive Emit
        // calls.
        const Node& node = nodes_[n];
        switch (node.kind) {
        case NodeKind::Char:
            Put(OpChar, node.value);
            break;
        case NodeKind::Set:
            Put(OpSet, node.value);
            break;
        case NodeKind::Any:
            Put(OpAny);
            break;
        case NodeKind::End:
            Put(OpEnd);
            break;
        case NodeKind::Seq:
            for (uint32_t k : node.kids)
                if (REParseError e = Emit(k); e != REPARSE_ERROR_OK)
                    return e;
            break;
        case NodeKind::Group:
            // Capture group g writes slot 2g on entry and slot 2g+1 on exit, so group 1 uses slots
            // 2 and 3.
            if (node.capture >= 0)
                Put(OpSave, 2u * static_cast<uint32_t>(node.capture));
            if (REParseError e = Emit(node.kids[0]); e != REPARSE_ERROR_OK)
                return e;
            if (node.capture >= 0)
                Put(OpSave, 2u * static_cast<uint32_t>(node.capture) + 1);
            break;
        case NodeKind::Alt: {
            // Split(this, next) before every alternative but the last; each one jumps to the end.
            std::vector<uint32_t> jumps;
            // For "a|b|c" this emits 0 Split(1,3), 1 Char a, 2 Jmp 7, 3 Split(4,6), 4 Char b, 5
            // Jmp 7, 6 Char c, with the end at 7. Each Split's b and all the jump targets are
            // patched once the code they point to exists.
            for (size_t i = 0; i < node.kids.size(); ++i) {
                const bool last = i + 1 == node.kids.size();
                const uint32_t split = Pc();
                if (!last)
                    Put(OpSplit, split + 1);
                if (REParseError e = Emit(node.kids[i]); e != REPARSE_ERROR_OK)
                    return e;
                if (!last) {
                    jumps.push_back(Pc());
                    Put(OpJmp);
                    program_[split].b = Pc();
                }
            }
            for (uint32_t j : jumps)
                program_[j].a = Pc();
            break;
        }
        case NodeKind::Repeat:
            return EmitRepeat(node);
        }
        return REPARSE_ERROR_OK;
    }

    REParseError EmitRepeat(const Node& node) {
        const Node& body = nodes_[node.kids[0]];
        // A repetition of one character, one set or any character becomes a single instruction.
        // Exec counts the run and backtracks over its lengths, with no recursion per character.
        if (body.kind == NodeKind::Char || body.kind == NodeKind::Set ||
            body.kind == NodeKind::Any) {
            Inst i;
            i.op = body.kind == NodeKind::Char  ? OpRepChar
                   : body.kind == NodeKind::Set ? OpRepSet
                                                : OpRepAny;
            i.a = body.value;
            i.b = node.min;
            i.c = node.max;
            i.greedy = node.greedy ? 1 : 0;
            program_.push_back(i);
            return REPARSE_ERROR_OK;
        }
        // General form: x+ is x x*, x? and x* are a split around the body. An iteration of a
        // body that can match empty must consume something, or "(a?)*" would loop for ever.
        if (node.min == 1)
            if (REParseError e = Emit(node.kids[0]); e != REPARSE_ERROR_OK)
                return e;
        // Only unbounded loops need the guard, because a "?" body runs at most once.
        const bool guard = node.max == kUnbounded && Nullable(node.kids[0]);
        uint32_t slot = 0;
        if (guard) {
            if (loopSlots_ >= kMaxLoopSlots)
                return REPARSE_ERROR_TOO_COMPLEX;
            slot = loopSlots_++;
        }
        // For greedy "(ab)*" starting at pc p this emits p Split(p+1,p+4), then a, b and Jmp p.
        // Lazy swaps the two targets so the exit is tried first, and "(ab)+" emits a and b once
        // before the same loop.
        const uint32_t split = Pc();
        Put(OpSplit);
        if (guard)
            Put(OpLoopMark, slot);
        if (REParseError e = Emit(node.kids[0]); e != REPARSE_ERROR_OK)
            return e;
        if (guard)
            Put(OpLoopCheck, slot);
        // A "?" has no back jump, so its body runs at most once and falls through to the code
        // after it.
        if (node.max == kUnbounded)
            Put(OpJmp, split);
        const uint32_t body0 = split + 1, after = Pc();
        program_[split].a = node.greedy ? body0 : after;
        program_[split].b = node.greedy ? after : body0;
        return REPARSE_ERROR_OK;
    }

    // For every choice point, the characters its first branch can start with, so that the matcher
    // skips branches that cannot match at the current character without descending into them.
    // Returns the filter for the whole program.
    uint32_t ComputeFirstSets() {
        struct First {
            CharSet set{};
            bool empty = false; // may succeed without consuming a character
        };
        // info[pc] records two things: the bytes that a successful path from pc can consume first,
        // and whether such a path can reach OpMatch without consuming anything.
        const size_t n = program_.size();
        std::vector<First> info(n);
        auto merge = [](First& into, const First& from) {
            for (size_t w = 0; w < into.set.size(); ++w)
                into.set[w] |= from.set[w];
            into.empty = into.empty || from.empty;
        };
        // Sets only grow, so iterating to a fixed point terminates (loops jump backwards).
        for (bool changed = true; changed;) {
            changed = false;
            // Walking backwards settles forward jumps in one pass; only the backward jumps of
            // loops need further passes.
            for (size_t pc = n; pc-- > 0;) {
                const Inst& in = program_[pc];
                First f;
                switch (in.op) {
                case OpChar:
                    SetAdd(f.set, static_cast<unsigned char>(in.a));
                    break;
                case OpSet:
                    f.set = sets_[in.a];
                    break;
                case OpAny:
                    f.set.fill(~uint64_t{0});
                    break;
                case OpRepChar:
                case OpRepSet:
                case OpRepAny:
                    if (in.op == OpRepChar)
                        SetAdd(f.set, static_cast<unsigned char>(in.a));
                    else if (in.op == OpRepSet)
                        f.set = sets_[in.a];
                    else
                        f.set.fill(~uint64_t{0});
                    // A repetition with minimum zero can be skipped, so whatever follows it can
                    // also begin the path.
                    if (in.b == 0)
                        merge(f, info[pc + 1]);
                    break;
                case OpSplit:
                    merge(f, info[in.a]);
                    merge(f, info[in.b]);
                    break;
                case OpJmp:
                    f = info[in.a];
                    break;
                case OpSave:
                case OpLoopMark:
                case OpLoopCheck:
                    f = info[pc + 1];
                    break;
                default: // OpEnd, OpMatch
                    f.empty = true;
                    break;
                }
                if (f.empty != info[pc].empty || f.set != info[pc].set) {
                    info[pc] = f;
                    changed = true;
                }
            }
        }
        // A path that can succeed without consuming gets no filter, since it may match at the end
        // of the text.
        auto filter = [&](size_t pc) {
            if (info[pc].empty)
                return CAtlRegExp::kNoFilter;
            sets_.push_back(info[pc].set);
            return static_cast<uint32_t>(sets_.size() - 1);
        };
        for (size_t pc = 0; pc < n; ++pc) {
            Inst& in = program_[pc];
            // A Split's filter covers only its first branch, the one tried by recursion, because
            // the second branch is always followed. A repetition's filter covers the code after it
            // and is tested at each candidate length.
            if (in.op == OpSplit)
                in.first = filter(in.a);
            else if (in.op == OpRepChar || in.op == OpRepSet || in.op == OpRepAny)
                in.first = filter(pc + 1);
        }
        // The filter at pc 0 tells Search which bytes can begin any match, so it can skip the
        // other start positions.
        return filter(0);
    }

    const char* p_;
    bool icase_;
    std::vector<Node> nodes_;
    std::vector<Inst> program_;
    std::vector<CharSet> sets_;
    unsigned groups_ = 0;
    unsigned loopSlots_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Matching: recursive backtracking over the instruction list. Recursion happens only at choice
// points and at saves (to undo them when the rest fails), so the C stack holds the backtracking
// state and the match allocates nothing.

struct MatchState {
    const Inst* prog;
    const CharSet* sets;
    const char* end;
    // Set by OpMatch to where the successful path ended; Search reports it as the end of the
    // match.
    const char* matchEnd = nullptr;
    // Counts every instruction executed across all attempts of one Search and is checked against
    // budget.
    uint64_t steps = 0;
    uint64_t budget = 0;
    uint32_t depth = 0;
    // Once this is set, every pending level returns false at once, so the whole search unwinds
    // without trying more branches.
    bool aborted = false;
    // Capture pointers by slot, 2g and 2g+1 for group g. They are null until an OpSave on the path
    // sets them.
    std::array<const char*, 2 * CAtlREMatchContext::kMaxGroups> caps{};
    std::array<const char*, kMaxLoopSlots> loops{};
};

// Only the repetition ops use this; OpRepAny, and anything else, accepts every byte.
bool ClassHas(const MatchState& st, const Inst& in, unsigned char c) {
    switch (in.op) {
    case OpRepChar:
        return c == in.a;
    case OpRepSet:
        return SetHas(st.sets[in.a], c);
    default:
        return true;
    }
}

// Whether a branch with the given start filter can match at sp.
bool MayStartAt(const MatchState& st, uint32_t first, const char* sp) {
    // A branch that can match empty (kNoFilter) is always tried. Any other branch needs a byte at
    // sp that is in its filter, so at the end of the text it is skipped.
    return first == CAtlRegExp::kNoFilter ||
           (sp != st.end && SetHas(st.sets[first], static_cast<unsigned char>(*sp)));
}

bool Exec(MatchState& st, uint32_t pc, const char* sp);

// Calls Exec one level deeper, within the depth budget.
bool Try(MatchState& st, uint32_t pc, const char* sp) {
    // Going past the depth limit aborts the whole search instead of growing the thread stack
    // further.
    if (st.depth >= kMaxDepth) {
        st.aborted = true;
        return false;
    }
    ++st.depth;
    const bool ok = Exec(st, pc, sp);
    --st.depth;
    return ok;
}

// Runs from pc at sp and returns true once OpMatch is reached. Straight-line steps loop in this
// frame, while choice points and saves recurse, so a failure returns to the nearest of them.
bool Exec(MatchState& st, uint32_t pc, const char* sp) {
    for (;;) {
        if (++st.steps > st.budget) {
            st.aborted = true;
            return false;
        }
        const Inst& in = st.prog[pc];
        switch (in.op) {
        case OpChar:
            if (sp == st.end || static_cast<unsigned char>(*sp) != in.a)
                return false;
            ++sp;
            ++pc;
            break;
        case OpSet:
            if (sp == st.end || !SetHas(st.sets[in.a], static_cast<unsigned char>(*sp)))
                return false;
            ++sp;
            ++pc;
            break;
        case OpAny:
            if (sp == st.end)
                return false;
            ++sp;
            ++pc;
            break;
        case OpRepChar:
        case OpRepSet:
        case OpRepAny: {
            const auto avail = static_cast<size_t>(st.end - sp);
            // The run is capped by the remaining text and by the maximum, so "a?" on "aaa"
            // examines only one byte.
            const size_t limit = in.c == kUnbounded ? avail : std::min<size_t>(avail, in.c);
            size_t n = 0;
            while (n < limit && ClassHas(st, in, static_cast<unsigned char>(sp[n])))
                ++n;
            // A run shorter than the minimum fails at once, for example "+" on a byte that does
            // not match.
            if (n < in.b)
                return false;
            // Greedy tries lengths n down to min+1 by recursion, then continues with exactly min
            // in this frame; for "a*b" on "aab" it first tries the continuation after two a's.
            // Lazy goes from min up to n-1 and then continues with n.
            if (in.greedy) {
                for (size_t k = n; k > in.b; --k) {
                    if (!MayStartAt(st, in.first, sp + k))
                        continue;
                    if (Try(st, pc + 1, sp + k))
                        return true;
                    if (st.aborted)
                        return false;
                }
                sp += in.b;
            } else {
                for (size_t k = in.b; k < n; ++k) {
                    if (!MayStartAt(st, in.first, sp + k))
                        continue;
                    if (Try(st, pc + 1, sp + k))
                        return true;
                    if (st.aborted)
                        return false;
                }
                sp += n;
            }
            ++pc;
            break;
        }
        // The first branch is tried by recursion and the second continues in this frame, so a
        // failing first branch costs only one stack level.
        case OpSplit:
            if (MayStartAt(st, in.first, sp)) {
                if (Try(st, in.a, sp))
                    return true;
                if (st.aborted)
                    return false;
            }
            pc = in.b;
            break;
        case OpJmp:
            pc = in.a;
            break;
        case OpSave: {
            // Recursing here lets a failure restore the previous capture, so captures from
            // abandoned paths never reach Search.
            const char* old = st.caps[in.a];
            st.caps[in.a] = sp;
            if (Try(st, pc + 1, sp))
                return true;
            st.caps[in.a] = old;
            return false;
        }
        case OpLoopMark: {
            // The mark records where this iteration began. Restoring it on failure gives the outer
            // iteration back its own mark.
            const char* old = st.loops[in.a];
            st.loops[in.a] = sp;
            if (Try(st, pc + 1, sp))
                return true;
            st.loops[in.a] = old;
            return false;
        }
        case OpLoopCheck:
            // An iteration that ended where it began consumed nothing, so it fails, and the loop's
            // Split then takes its exit branch instead. This stops "(a?)*" from repeating an empty
            // match without end.
            if (st.loops[in.a] == sp)
                return false;
            ++pc;
            break;
        case OpEnd:
            // "$" matches only at the end of the whole text; it has no line-end meaning.
            if (sp != st.end)
                return false;
            ++pc;
            break;
        case OpMatch:
            st.matchEnd = sp;
            return true;
        default:
            return false;
        }
    }
}

} // namespace

bool CAtlREMatchContext::GetMatch(int group, const char** start, const char** end) const {
    // A group index outside 0..m_uNumGroups-1 yields false and null pointers. A valid group that
    // took no part in the match yields true with null pointers, since Search clears every group
    // first.
    const bool ok = group >= 0 && static_cast<unsigned>(group) < m_uNumGroups;
    const MatchGroup g = ok ? m_Groups[static_cast<unsigned>(group)] : MatchGroup{};
    if (start)
        *start = g.szStart;
    if (end)
        *end = g.szEnd;
    return ok;
}

REParseError CAtlRegExp::Parse(const char* pattern, bool caseSensitive) {
    // State is cleared before anything else, so a null or failed pattern leaves an empty program,
    // which Search rejects.
    m_program.clear();
    m_sets.clear();
    m_numGroups = 0;
    m_anchoredStart = false;
    m_startFirst = kNoFilter;
    if (!pattern)
        return REPARSE_ERROR_NULL_PATTERN;
    // Any allocation failure while compiling becomes REPARSE_ERROR_OUTOFMEMORY, and the members
    // stay cleared.
    try {
        std::vector<Inst> program;
        std::vector<CharSet> sets;
        unsigned groups = 0;
        bool anchored = false;
        uint32_t startFirst = kNoFilter;
        Compiler compiler(pattern, caseSensitive);
        const REParseError e = compiler.Compile(program, sets, groups, anchored, startFirst);
        if (e != REPARSE_ERROR_OK)
            return e;
        m_program = std::move(program);
        m_sets = std::move(sets);
        m_numGroups = groups;
        m_anchoredStart = anchored;
        m_startFirst = startFirst;
        return REPARSE_ERROR_OK;
    } catch (const std::bad_alloc&) {
        return REPARSE_ERROR_OUTOFMEMORY;
    }
}

bool CAtlRegExp::Search(std::string_view text, bool anchored, CAtlREMatchContext* ctx) const {
    if (!ctx)
        return false;
    // The context is reset even when no match follows, so a failed search never leaves an earlier
    // result behind.
    ctx->m_uNumGroups = m_numGroups;
    ctx->m_Match = {};
    ctx->m_Groups.fill({});
    ctx->m_bLimitReached = false;
    if (m_program.empty())
        return false;

    MatchState st{m_program.data(), m_sets.data(), text.data() + text.size()};
    // An unanchored search makes an attempt at every position, so the budget grows with the text.
    st.budget = kStepBudget + 64 * static_cast<uint64_t>(text.size());
    const char* start = text.data();
    for (;;) {
        // Positions whose byte cannot start a match are skipped without running Exec; when no such
        // byte remains, there is no match.
        if (!anchored && m_startFirst != kNoFilter) {
            const CharSet& first = m_sets[m_startFirst];
            while (start != st.end && !SetHas(first, static_cast<unsigned char>(*start)))
                ++start;
            if (start == st.end)
                return false;
        }
        // A failed attempt undoes its saves, so the capture slots start empty each time.
        if (Exec(st, 0, start)) {
            ctx->m_Match = {start, st.matchEnd};
            for (unsigned g = 0; g < m_numGroups; ++g) {
                const char* s = st.caps[2 * g];
                const char* e = st.caps[2 * g + 1];
                // A group is reported only when both its start and its end were saved on the
                // successful path.
                if (s && e)
                    ctx->m_Groups[g] = {s, e};
            }
            return true;
        }
        // A budget or depth overrun ends the search with no match and sets m_bLimitReached, which
        // sets it apart from a plain miss.
        if (st.aborted) {
            ctx->m_bLimitReached = true;
            return false;
        }
        // An anchored search makes one attempt at the start of the text. Otherwise the last
        // attempt is at the end of the text, where a pattern that can match empty can still
        // succeed.
        if (anchored || start == st.end)
            return false;
        ++start;
    }
}

// Reads text up to its terminating NUL and reports the match end through end. A null ctx makes
// Search fail, so ctx is read only after a match.
bool CAtlRegExp::Match(const char* text, CAtlREMatchContext* ctx, const char** end) const {
    if (!text)
        return false;
    const bool ok = Match(std::string_view(text), ctx);
    if (ok && end)
        *end = ctx->m_Match.szEnd;
    return ok;
}

bool CAtlRegExp::Match(std::string_view text, CAtlREMatchContext* ctx) const {
    // Whether this is anchored follows the pattern's leading "^".
    return Search(text, m_anchoredStart, ctx);
}

bool CAtlRegExp::MatchAnchored(std::string_view text, CAtlREMatchContext* ctx) const {
    // Anchors at the start of the text whatever the pattern says. The match may still end before
    // the text does unless the pattern uses "$".
    return Search(text, true, ctx);
}
