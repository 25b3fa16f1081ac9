/*
 * Implements CStringA's methods over its std::string member s_. A negative length or an
 * out-of-range index raises a COM error through _com_raise_error, while the search methods return
 * -1 when nothing is found. Substring, insert and delete methods clamp their positions and counts
 * to the string instead of failing. Case folding and case-blind comparison touch only the ASCII
 * letters. The buffer methods hand out s_'s storage for direct writes, and ReleaseBuffer then cuts
 * s_ to the length the caller really wrote.
 */
#include "platform/atlstr.h"

#include <algorithm>
#include <cstring>

#include "platform/comdef.h"

namespace {

constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

std::string_view ViewOf(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Clamps [first, first + count) to a string of length len, in 64 bits so no sum overflows.
std::pair<std::size_t, std::size_t> ClampRange(int first, int64_t count, std::size_t len) {
    // Both values are clamped to the string. For example, first=-3, count=10, len=5 gives f=0 and
    // c=5, and first=4, count=10 gives f=4 and c=1.
    int64_t f = std::clamp<int64_t>(first, 0, static_cast<int64_t>(len));
    int64_t c = std::clamp<int64_t>(count, 0, static_cast<int64_t>(len) - f);
    return {static_cast<std::size_t>(f), static_cast<std::size_t>(c)};
}

std::size_t ClampPosition(int index, std::size_t len) {
    return static_cast<std::size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(len)));
}

// Bytes are compared as unsigned after folding, so bytes above 127 sort after ASCII. When one text
// is a prefix of the other, the shorter sorts first, so "abc" against "ABCD" gives -1.
int CompareNoCaseViews(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// A null s with a non-negative len leaves the string empty rather than failing.
CStringA::CStringA(const char* s, int len) {
    if (len < 0)
        _com_raise_error(E_INVALIDARG);
    if (s)
        s_.assign(s, static_cast<std::size_t>(len));
}

char* CStringA::GetBuffer() {
    return s_.data();
}

// The buffer grows, padded with NULs, but never shrinks here. The pointer stays valid only until
// the next change of length.
char* CStringA::GetBuffer(int minLength) {
    if (minLength > GetLength())
        s_.resize(static_cast<std::size_t>(minLength));
    return s_.data();
}

char* CStringA::GetBufferSetLength(int length) {
    if (length < 0)
        _com_raise_error(E_INVALIDARG);
    s_.resize(static_cast<std::size_t>(length));
    return s_.data();
}

// A negative newLength takes the length up to the first NUL within the current size. For example,
// a 10-byte buffer holding "abc\0..." becomes length 3.
void CStringA::ReleaseBuffer(int newLength) {
    if (newLength < 0)
        newLength = static_cast<int>(strnlen(s_.data(), s_.size()));
    ReleaseBufferSetLength(newLength);
}

void CStringA::ReleaseBufferSetLength(int newLength) {
    // The new length is clamped to [0, size], so this can only shrink the string.
    s_.resize(std::min(static_cast<std::size_t>(std::max(newLength, 0)), s_.size()));
}

char CStringA::GetAt(int index) const {
    // Unlike SetAt, index == length is allowed and returns the terminating NUL through c_str.
    if (index < 0 || index > GetLength())
        _com_raise_error(E_INVALIDARG);
    return s_.c_str()[index];
}

void CStringA::SetAt(int index, char ch) {
    if (index < 0 || index >= GetLength())
        _com_raise_error(E_INVALIDARG);
    s_[static_cast<std::size_t>(index)] = ch;
}

void CStringA::Append(const char* s, int len) {
    if (len < 0)
        _com_raise_error(E_INVALIDARG);
    if (s)
        s_.append(s, static_cast<std::size_t>(len));
}

CStringA operator+(const char* a, const CStringA& b) {
    std::string_view left = ViewOf(a);
    std::string out;
    out.reserve(left.size() + b.s_.size());
    out.append(left).append(b.s_);
    return CStringA(std::move(out));
}

CStringA operator+(char a, const CStringA& b) {
    std::string out;
    out.reserve(1 + b.s_.size());
    out.append(1, a).append(b.s_);
    return CStringA(std::move(out));
}

int CStringA::Compare(const CStringA& s) const noexcept {
    // Sign reduces string_view::compare's result to -1, 0 or 1, and a null pointer compares as an
    // empty string.
    return Sign(view().compare(s.view()));
}
int CStringA::Compare(const char* s) const noexcept {
    return Sign(view().compare(ViewOf(s)));
}
int CStringA::CompareNoCase(const CStringA& s) const noexcept {
    return CompareNoCaseViews(view(), s.view());
}
int CStringA::CompareNoCase(const char* s) const noexcept {
    return CompareNoCaseViews(view(), ViewOf(s));
}

int CStringA::Find(char ch, int start) const noexcept {
    // A start equal to the length gives -1 here. The string overload below accepts that start, so
    // an empty sub found at the end returns the length.
    if (start < 0 || start >= GetLength())
        return -1;
    const std::size_t at = s_.find(ch, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CStringA::Find(const char* sub, int start) const noexcept {
    if (!sub || start < 0 || start > GetLength())
        return -1;
    const std::size_t at = s_.find(sub, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CStringA::ReverseFind(char ch) const noexcept {
    const std::size_t at = s_.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CStringA::FindOneOf(const char* chars) const noexcept {
    const std::size_t at = s_.find_first_of(ViewOf(chars));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CStringA CStringA::Mid(int first) const {
    return Mid(first, GetLength());
}

// For example, "hello".Mid(3, 10) gives "lo", and Mid(-1, 2) gives "he".
CStringA CStringA::Mid(int first, int count) const {
    auto [f, c] = ClampRange(first, count, s_.size());
    return CStringA(view().substr(f, c));
}

CStringA CStringA::Left(int count) const {
    return Mid(0, count);
}

CStringA CStringA::Right(int count) const {
    // The count is clamped to [0, length]. For example, "hello".Right(2) gives "lo", and a
    // negative count gives an empty string.
    const std::size_t c = ClampPosition(count, s_.size());
    return CStringA(view().substr(s_.size() - c));
}

CStringA CStringA::SpanIncluding(const char* chars) const {
    // When every character is in the set, npos makes substr take the whole string. A null chars is
    // an empty set, so a non-empty string yields "".
    const std::size_t n = s_.find_first_not_of(ViewOf(chars));
    return CStringA(view().substr(0, n));
}

CStringA CStringA::SpanExcluding(const char* chars) const {
    // A null or empty chars finds nothing, so npos returns the whole string.
    const std::size_t n = s_.find_first_of(ViewOf(chars));
    return CStringA(view().substr(0, n));
}

namespace {

template <class Pred>
void TrimLeftIf(std::string& s, Pred pred) {
    const auto it = std::find_if_not(s.begin(), s.end(), pred);
    s.erase(s.begin(), it);
}

template <class Pred>
void TrimRightIf(std::string& s, Pred pred) {
    const auto it = std::find_if_not(s.rbegin(), s.rend(), pred);
    // The base of the reverse iterator points just past the last character kept.
    s.erase(it.base(), s.end());
}

auto InSet(const char* chars) {
    // A null chars yields an empty set, which trims nothing.
    return [set = ViewOf(chars)](char c) { return set.find(c) != std::string_view::npos; };
}
auto Is(char ch) {
    return [ch](char c) { return c == ch; };
}

} // namespace

CStringA& CStringA::Trim() {
    // Trimming the right end first means the left erase shifts fewer characters.
    return TrimRight().TrimLeft();
}
CStringA& CStringA::Trim(char ch) {
    return TrimRight(ch).TrimLeft(ch);
}
CStringA& CStringA::Trim(const char* chars) {
    return TrimRight(chars).TrimLeft(chars);
}

CStringA& CStringA::TrimLeft() {
    TrimLeftIf(s_, IsSpaceC);
    return *this;
}
CStringA& CStringA::TrimLeft(char ch) {
    TrimLeftIf(s_, Is(ch));
    return *this;
}
CStringA& CStringA::TrimLeft(const char* chars) {
    TrimLeftIf(s_, InSet(chars));
    return *this;
}
CStringA& CStringA::TrimRight() {
    TrimRightIf(s_, IsSpaceC);
    return *this;
}
CStringA& CStringA::TrimRight(char ch) {
    TrimRightIf(s_, Is(ch));
    return *this;
}
CStringA& CStringA::TrimRight(const char* chars) {
    TrimRightIf(s_, InSet(chars));
    return *this;
}

CStringA& CStringA::MakeUpper() noexcept {
    for (char& c : s_)
        c = UpperAscii(c);
    return *this;
}

CStringA& CStringA::MakeLower() noexcept {
    for (char& c : s_)
        c = LowerAscii(c);
    return *this;
}

CStringA& CStringA::MakeReverse() noexcept {
    std::reverse(s_.begin(), s_.end());
    return *this;
}

int CStringA::Replace(char oldCh, char newCh) noexcept {
    // When oldCh equals newCh, the result is 0 even if oldCh occurs.
    if (oldCh == newCh)
        return 0;
    int count = 0;
    for (char& c : s_) {
        if (c == oldCh) {
            c = newCh;
            ++count;
        }
    }
    return count;
}

// Matches are replaced left to right without overlap. For example, "aaa" with "aa" replaced by "b"
// becomes "ba" and returns 1.
int CStringA::Replace(const char* oldText, const char* newText) {
    const std::string_view from = ViewOf(oldText);
    if (from.empty())
        return 0;
    const std::string_view to = ViewOf(newText);
    std::size_t at = s_.find(from);
    if (at == std::string::npos)
        return 0;
    // Build the result separately: newText may point into this string.
    std::string out;
    out.reserve(s_.size());
    std::size_t done = 0;
    int count = 0;
    // Each search resumes after the previous match, so the replacement text is never rescanned.
    for (; at != std::string::npos; at = s_.find(from, done)) {
        out.append(s_, done, at - done).append(to);
        done = at + from.size();
        ++count;
    }
    out.append(s_, done, std::string::npos);
    s_.swap(out);
    return count;
}

int CStringA::Remove(char ch) {
    const auto newEnd = std::remove(s_.begin(), s_.end(), ch);
    // The return value counts the characters removed, taken from the tail that std::remove left
    // behind.
    const auto count = static_cast<int>(s_.end() - newEnd);
    s_.erase(newEnd, s_.end());
    return count;
}

int CStringA::Insert(int index, char ch) {
    // The index is clamped, so a negative index prepends and an index past the end appends. The
    // return value is the new length.
    s_.insert(ClampPosition(index, s_.size()), 1, ch);
    return GetLength();
}

int CStringA::Insert(int index, const char* s) {
    if (s) {
        // Copy first: s may point into this string.
        const std::string text(s);
        s_.insert(ClampPosition(index, s_.size()), text);
    }
    return GetLength();
}

int CStringA::Delete(int index, int count) {
    // An index at or past the end deletes nothing. A negative index clamps to 0, so
    // "hello".Delete(-2, 3) gives "lo".
    if (index < GetLength()) {
        auto [f, c] = ClampRange(index, count, s_.size());
        s_.erase(f, c);
    }
    return GetLength();
}

// Leading delimiters are skipped, and pos moves one past the delimiter that ended the token. For
// "a,,b" with "," starting at pos 0, the calls return "a" with pos 2, then "b" with pos 4, then ""
// with pos -1.
CStringA CStringA::Tokenize(const char* delims, int& pos) const {
    if (pos < 0 || pos >= GetLength()) {
        pos = -1;
        return CStringA();
    }
    const std::string_view set = ViewOf(delims);
    const auto start = static_cast<std::size_t>(pos);
    if (set.empty()) {
        // No delimiters: the rest is the last token (and the next call ends).
        pos = GetLength();
        return CStringA(view().substr(start));
    }
    const std::size_t from = s_.find_first_not_of(set, start);
    if (from == std::string::npos) {
        pos = -1;
        return CStringA();
    }
    std::size_t to = s_.find_first_of(set, from);
    if (to == std::string::npos)
        to = s_.size();
    // Capping pos at the length makes the next call see the end and set pos to -1.
    pos = static_cast<int>(std::min(to + 1, s_.size()));
    return CStringA(view().substr(from, to - from));
}

void CStringA::FormatV(const char* fmt, va_list args) {
    // The result is built apart and swapped in, so fmt or the arguments may point into this
    // string.
    std::string out = FormatCStringV(fmt, args);
    s_.swap(out);
}

void CStringA::AppendFormatV(const char* fmt, va_list args) {
    AppendFormatCV(s_, fmt, args);
}

void CStringA::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CStringA::AppendFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    AppendFormatV(fmt, args);
    va_end(args);
}
