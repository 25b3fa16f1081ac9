/*
 * Keeps registry hives as in-memory key trees, converts them to and from a line-based text file,
 * and stores each hive in a file of its own. Keys own their subkeys through unique pointers, and
 * key and value names match without regard to ASCII letter case. Readers get a shared, read-only
 * tree from ReadRegistryHive, which parses a file again only when its identity, size or times
 * change. Writers go through CRegistryTransaction: Begin takes an exclusive lock on a side file
 * and loads the tree, and Commit writes the new text to a temporary file that is renamed over the
 * hive. CClassesRoot looks up classes keys in the user's hive before the machine's.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/com.h"
#include "platform/syserror.h"

#ifndef QVCOMRT_DEFAULT_MACHINE_REGISTRY
// Used for the machine hive when QVCOMRT_MACHINE_REGISTRY is unset or empty; a build may define
// its own path instead.
#define QVCOMRT_DEFAULT_MACHINE_REGISTRY "/var/lib/qvcomrt/machine.reg"
#endif

namespace {

// Must be the first line of every non-empty hive file: ParseRegistryText rejects any other first
// line, and FormatRegistryText writes it followed by a blank line.
constexpr std::string_view kHeader = "qvcomrt registry 1";
constexpr HRESULT kBadDatabase = HRESULT_FROM_WIN32(1009); // ERROR_BADDB
// 32 << 20 bytes, that is 32 MiB; ReadHiveFile refuses larger files before it allocates a buffer
// for them.
constexpr size_t kMaxFileSize = size_t{32} << 20;
constexpr std::string_view kErrorSource = "Registry";

// Lowers only the ASCII letters A to Z, so bytes of any other character compare exactly.
char FoldAscii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names of different length never match; otherwise each byte is compared after folding, so "CLSID"
// and "clsid" are the same name.
bool SameName(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

bool IsControl(unsigned char c) noexcept {
    return c < 0x20 || c == 0x7F;
}

// Splits "a\b\c" into its names; false for an empty name anywhere.
bool SplitPath(std::string_view path, std::vector<std::string_view>* names) {
    names->clear();
    // An empty path yields no names and succeeds; CreateKey then returns the key it was called on.
    if (path.empty())
        return true;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('\\', start);
        std::string_view name = path.substr(start, end - start);
        // Catches a leading, doubled or trailing backslash: "a\\b" gives "a", then an empty name,
        // and the split fails.
        if (name.empty())
            return false;
        names->push_back(name);
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// Attaches the description to hr through SetErrorDescription under the Registry source and returns
// whatever that call returns.
HRESULT Fail(HRESULT hr, const std::string& description) {
    return SetErrorDescription(hr, IID_NULL, kErrorSource, description);
}

// Builds messages of the form "cannot open the registry file <path>: <strerror text>" from an
// errno value.
HRESULT FailErrno(int err, const std::string& what, const std::string& path) {
    return Fail(HResultFromErrno(err), what + " " + path + ": " + std::strerror(err));
}

} // namespace

// The type follows the position of the alternative held in data, so this switch must stay in step
// with the order of RegValueData's alternatives.
DWORD RegValue::Type() const noexcept {
    switch (data.index()) {
    case 0:
        return REG_SZ;
    case 1:
        return REG_DWORD;
    default:
        return REG_BINARY;
    }
}

// Key names appear unquoted in the [path] lines of the text form, so a backslash (the path
// separator) or a control character such as a newline would make the file read back differently;
// the length limit is kRegMaxKeyNameLength.
bool IsValidRegKeyName(std::string_view name) noexcept {
    if (name.empty() || name.size() > kRegMaxKeyNameLength)
        return false;
    for (char c : name)
        if (c == '\\' || IsControl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// ---- keys --------------------------------------------------------------------------------------

CRegistryKey::CRegistryKey(const CRegistryKey& other)
    : m_name(other.m_name), m_values(other.m_values) {
    // Deep copy: each subkey is cloned recursively, because the children are owned through unique
    // pointers and cannot be shared.
    m_keys.reserve(other.m_keys.size());
    for (const auto& key : other.m_keys)
        m_keys.push_back(std::make_unique<CRegistryKey>(*key));
}

// Linear search where the first match wins; CreateKey never adds a second key whose name matches
// an existing one, so there is at most one match.
CRegistryKey* CRegistryKey::FindSubKey(std::string_view name) const noexcept {
    for (const auto& key : m_keys)
        if (SameName(key->m_name, name))
            return key.get();
    return nullptr;
}

CRegistryKey* CRegistryKey::FindKey(std::string_view path) noexcept {
    // Shares the lookup with the const overload; casting the result back is sound because this
    // object itself is not const here.
    return const_cast<CRegistryKey*>(std::as_const(*this).FindKey(path));
}

// An empty path gives this key itself. Each step takes the name up to the next backslash: for
// "a\b" it finds a, then b inside a. A leading or doubled backslash gives an empty name, and "a\"
// leaves nothing after the separator; both return nullptr.
const CRegistryKey* CRegistryKey::FindKey(std::string_view path) const noexcept {
    const CRegistryKey* key = this;
    while (!path.empty() && key) {
        const size_t end = path.find('\\');
        const std::string_view name = path.substr(0, end);
        if (name.empty())
            return nullptr;
        key = key->FindSubKey(name);
        path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
        if (end != std::string_view::npos && path.empty())
            return nullptr; // a trailing backslash
    }
    return key;
}

// The whole path is checked before anything is added, so an invalid name anywhere, or more than
// kRegMaxKeyDepth names, leaves the tree untouched. Missing keys along the path are created;
// existing ones are reused, and the last key is returned through out.
HRESULT CRegistryKey::CreateKey(std::string_view path, CRegistryKey** out) {
    if (out)
        *out = nullptr;
    std::vector<std::string_view> names;
    if (!SplitPath(path, &names) || names.size() > kRegMaxKeyDepth)
        return E_INVALIDARG;
    for (std::string_view name : names)
        if (!IsValidRegKeyName(name))
            return E_INVALIDARG;
    try {
        CRegistryKey* key = this;
        for (std::string_view name : names) {
            CRegistryKey* next = key->FindSubKey(name);
            if (!next) {
                // A new key takes the spelling given here; an existing key matched in another
                // letter case keeps its own spelling.
                key->m_keys.push_back(std::make_unique<CRegistryKey>(std::string(name)));
                next = key->m_keys.back().get();
            }
            key = next;
        }
        if (out)
            *out = key;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Removes the named key with everything below it. For "a\b" it looks up a and removes its child b;
// a path without a backslash removes a direct child; an empty path, an empty last name or a
// missing parent returns false.
bool CRegistryKey::DeleteKey(std::string_view path) noexcept {
    const size_t split = path.rfind('\\');
    CRegistryKey* parent = split == std::string_view::npos ? this : FindKey(path.substr(0, split));
    const std::string_view name = split == std::string_view::npos ? path : path.substr(split + 1);
    if (!parent || name.empty())
        return false;
    for (auto it = parent->m_keys.begin(); it != parent->m_keys.end(); ++it)
        if (SameName((*it)->m_name, name)) {
            // Erasing destroys the owning unique pointer and with it the whole subtree, so any
            // pointer obtained earlier into that subtree dangles afterwards.
            parent->m_keys.erase(it);
            return true;
        }
    return false;
}

const RegValue* CRegistryKey::FindValue(std::string_view name) const noexcept {
    for (const RegValue& value : m_values)
        if (SameName(value.name, name))
            return &value;
    return nullptr;
}

// Null both when the value is missing and when it holds a number or bytes rather than text.
const std::string* CRegistryKey::GetString(std::string_view name) const noexcept {
    const RegValue* value = FindValue(name);
    return value ? std::get_if<std::string>(&value->data) : nullptr;
}

HRESULT CRegistryKey::SetValue(std::string_view name, RegValueData data) {
    // A NUL is refused in the name and in text because the text form cannot carry one: ReadQuoted
    // rejects a \x00 escape.
    if (name.find('\0') != std::string_view::npos)
        return E_INVALIDARG;
    if (const auto* text = std::get_if<std::string>(&data);
        text && text->find('\0') != std::string::npos)
        return E_INVALIDARG;
    try {
        // A value whose name matches in any case is replaced in place and keeps its first
        // spelling; new values are appended, so values keep their insertion order.
        for (RegValue& value : m_values)
            if (SameName(value.name, name)) {
                value.data = std::move(data);
                return S_OK;
            }
        m_values.push_back(RegValue{std::string(name), std::move(data)});
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

bool CRegistryKey::DeleteValue(std::string_view name) noexcept {
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        if (SameName(it->name, name)) {
            m_values.erase(it);
            return true;
        }
    return false;
}

// ---- text form ---------------------------------------------------------------------------------
namespace {

// Escapes backslash, quote, newline, carriage return and tab by name, and any other control byte
// as \x with two lowercase hex digits, so 0x1B becomes \x1b; bytes of 0x80 and above are copied
// unchanged.
void AppendQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (IsControl(c)) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Each value becomes one line: the default value, which has the empty name, is written as @, any
// other as a quoted name, then = and the data.
void AppendValue(std::string& out, const RegValue& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    if (const auto* text = std::get_if<std::string>(&value.data)) {
        AppendQuoted(out, *text);
    } else if (const auto* number = std::get_if<DWORD>(&value.data)) {
        out += "dword:";
        // Eight hex digits, most significant first, so 26 gives dword:0000001a; ParseData requires
        // exactly eight.
        for (int shift = 28; shift >= 0; shift -= 4)
            out += kHex[(*number >> shift) & 0xF];
    } else {
        const auto& bytes = std::get<std::vector<BYTE>>(value.data);
        out += "hex:";
        // Bytes become comma-separated pairs of lowercase hex digits: {0x01, 0xAB} gives
        // hex:01,ab, and an empty vector gives just hex:.
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i)
                out += ',';
            out += kHex[bytes[i] >> 4];
            out += kHex[bytes[i] & 0xF];
        }
    }
    out += '\n';
}

// Writes the header with the full backslash path, the values and a blank line, then recurses into
// each subkey. Parents therefore always precede their children, and a key without values still
// gets a section of its own, so empty keys survive a round trip.
void AppendKey(std::string& out, const CRegistryKey& key, const std::string& path) {
    out += '[';
    out += path;
    out += "]\n";
    for (const RegValue& value : key.Values())
        AppendValue(out, value);
    out += '\n';
    for (const auto& sub : key.SubKeys())
        AppendKey(out, *sub, path.empty() ? sub->Name() : path + '\\' + sub->Name());
}

// Returns 0 to 15 for a hex digit in either case and -1 for anything else.
int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = FoldAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a quoted string at the front of `line` (which starts with '"'), consuming it.
bool ReadQuoted(std::string_view& line, std::string* out, std::string* why) {
    out->clear();
    // Index 0 is the opening quote, which the caller has already checked.
    size_t i = 1;
    for (; i < line.size() && line[i] != '"'; ++i) {
        char c = line[i];
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        // A backslash as the last character leaves i at the end of the line, which is then
        // reported as an unterminated string.
        if (++i == line.size())
            break;
        switch (line[i]) {
        case '\\':
            out->push_back('\\');
            break;
        case '"':
            out->push_back('"');
            break;
        case 'n':
            out->push_back('\n');
            break;
        case 'r':
            out->push_back('\r');
            break;
        case 't':
            out->push_back('\t');
            break;
        case 'x': {
            const int hi = i + 1 < line.size() ? HexValue(line[i + 1]) : -1;
            const int lo = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
            // Both digits must be present, and \x00 is refused so that no NUL can enter a string.
            if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
                *why = "bad \\x escape";
                return false;
            }
            out->push_back(static_cast<char>(hi * 16 + lo));
            // Skips the two digits here; the loop's increment then moves past the second one.
            i += 2;
            break;
        }
        default:
            *why = "unknown escape";
            return false;
        }
    }
    if (i >= line.size()) {
        *why = "unterminated string";
        return false;
    }
    // Drops the closing quote as well, leaving the caller at whatever follows the string.
    line.remove_prefix(i + 1);
    return true;
}

void SkipBlanks(std::string_view& line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// Accepts three forms: a quoted string, dword: with exactly eight hex digits, and hex: with
// comma-separated byte pairs; the prefixes match in any case. Only the quoted form may be followed
// by blanks, because the other two forms treat any further character as a digit or separator and
// fail on it.
bool ParseData(std::string_view text, RegValueData* data, std::string* why) {
    if (!text.empty() && text.front() == '"') {
        std::string s;
        if (!ReadQuoted(text, &s, why))
            return false;
        SkipBlanks(text);
        if (!text.empty()) {
            *why = "text after the value";
            return false;
        }
        *data = std::move(s);
        return true;
    }
    if (StartsWithNoCase(text, "dword:")) {
        text.remove_prefix(6);
        if (text.size() != 8) {
            *why = "a dword needs 8 hex digits";
            return false;
        }
        DWORD number = 0;
        for (char c : text) {
            const int v = HexValue(c);
            if (v < 0) {
                *why = "a dword needs 8 hex digits";
                return false;
            }
            // Shifts in four bits per digit: dword:0000001a gives 0x1a, that is 26, and eight
            // digits fill 32 bits exactly, so nothing is lost.
            number = (number << 4) | static_cast<DWORD>(v);
        }
        *data = number;
        return true;
    }
    if (StartsWithNoCase(text, "hex:")) {
        text.remove_prefix(4);
        std::vector<BYTE> bytes;
        // An empty list after hex: yields zero bytes. Every byte after the first must follow a
        // comma, so hex:01,,02 fails, and so does a trailing comma, because it leaves fewer than
        // two digits.
        while (!text.empty()) {
            if (!bytes.empty()) {
                if (text.front() != ',') {
                    *why = "bytes are separated by commas";
                    return false;
                }
                text.remove_prefix(1);
            }
            const int hi = text.size() >= 2 ? HexValue(text[0]) : -1;
            const int lo = text.size() >= 2 ? HexValue(text[1]) : -1;
            if (hi < 0 || lo < 0) {
                *why = "a byte is two hex digits";
                return false;
            }
            bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
            text.remove_prefix(2);
        }
        *data = std::move(bytes);
        return true;
    }
    *why = "unknown value type";
    return false;
}

} // namespace

// Root values go in a section with the empty path, "[]", which ParseRegistryText maps back to the
// root; that section is left out when the root has no values. The same tree always gives the same
// text, which Commit relies on to detect an unchanged hive.
std::string FormatRegistryText(const CRegistryKey& root) {
    std::string out(kHeader);
    out += "\n\n";
    if (!root.Values().empty()) {
        out += "[]\n";
        for (const RegValue& value : root.Values())
            AppendValue(out, value);
        out += '\n';
    }
    for (const auto& sub : root.SubKeys())
        AppendKey(out, *sub, sub->Name());
    return out;
}

HRESULT ParseRegistryText(std::string_view text, CRegistryKey* root, std::string* error) {
    if (text.empty()) // a file just created by hand
        return S_OK;
    std::string why;
    size_t lineNumber = 0;
    try {
        std::unordered_set<const CRegistryKey*> sections;
        CRegistryKey* current = nullptr;
        bool sawHeader = false;
        while (!text.empty() || !sawHeader) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            ++lineNumber;
            // Accepts CRLF line endings as well as LF.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (!sawHeader) {
                if (line != kHeader) {
                    why = "not a registry file (the first line must be \"" + std::string(kHeader) +
                          "\")";
                    break;
                }
                sawHeader = true;
                continue;
            }
            std::string_view rest = line;
            SkipBlanks(rest);
            // Lines holding only blanks are skipped, as are lines whose first character is a
            // semicolon.
            if (rest.empty() || line.front() == ';')
                continue;
            if (line.front() == '[') {
                if (line.back() != ']' || line.size() < 2) {
                    why = "a key line ends with ']'";
                    break;
                }
                // "[]" gives the empty path and thus the root. Keys are created on demand, so
                // "[a\b]" also creates a, and a later "[a]" section is still accepted because only
                // section keys are remembered.
                const HRESULT hr = root->CreateKey(line.substr(1, line.size() - 2), &current);
                if (FAILED(hr)) {
                    why = "bad key path";
                    break;
                }
                // Sections are remembered by key pointer, so "[A]" after "[a]" counts as a repeat:
                // CreateKey finds the same key for both.
                if (!sections.insert(current).second) {
                    why = "the key appears twice";
                    break;
                }
                continue;
            }
            if (line.front() != '@' && line.front() != '"') {
                why = "a line is a key, a value, a comment or blank";
                break;
            }
            if (!current) {
                why = "a value before the first key";
                break;
            }
            // The name stays empty for @, so the default value is stored under the empty name.
            std::string name;
            if (line.front() == '@')
                rest = line.substr(1);
            else if (rest = line; !ReadQuoted(rest, &name, &why))
                break;
            SkipBlanks(rest);
            if (rest.empty() || rest.front() != '=') {
                why = "'=' expected after the value name";
                break;
            }
            rest.remove_prefix(1);
            SkipBlanks(rest);
            RegValueData data;
            if (!ParseData(rest, &data, &why))
                break;
            // Duplicates are checked before SetValue, which would otherwise quietly replace the
            // earlier value of the same name in any case.
            if (current->FindValue(name)) {
                why = "the value appears twice";
                break;
            }
            if (FAILED(current->SetValue(name, std::move(data)))) {
                why = "a NUL character";
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Every error leaves the loop with why set, so an empty why means that all lines were
    // accepted.
    if (why.empty())
        return S_OK;
    if (error)
        *error = "line " + std::to_string(lineNumber) + ": " + why;
    return kBadDatabase;
}

// ---- locations ---------------------------------------------------------------------------------
namespace {

std::string EnvPath(const char* name) {
    // secure_getenv returns null in secure-execution processes such as set-user-ID programs, so
    // such a process ignores these variables and falls back to the defaults or the password entry.
    const char* value = secure_getenv(name);
    return value ? std::string(value) : std::string();
}

// Uses XDG_DATA_HOME only when it is an absolute path, else HOME plus /.local/share, else the home
// directory from the password entry; returns an empty string when no home can be found.
std::string UserDataHome() {
    std::string xdg = EnvPath("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return xdg;
    std::string home = EnvPath("HOME");
    if (home.empty()) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.local/share";
}

mode_t FileMode(RegHive hive) {
    // The machine's classes must be readable by every user; a user's hive is the user's own.
    return hive == RegHive::LocalMachine ? 0644 : 0600;
}

// Directories get execute bits to match the file modes: readable by everyone for the machine hive,
// private for a user's hive.
mode_t DirectoryMode(RegHive hive) {
    return hive == RegHive::LocalMachine ? 0755 : 0700;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without any slash gives ".".
std::string ParentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p; existing directories are left as they are.
int MakeDirectories(const std::string& dir, mode_t mode) {
    if (dir.empty() || dir == "/" || dir == ".")
        return 0;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (int err = MakeDirectories(ParentDirectory(dir), mode))
        return err;
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Reads the whole file behind `fd` into `root`.
HRESULT ReadHiveFile(int fd, const std::string& path, CRegistryKey* root) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return FailErrno(errno, "cannot read the registry file", path);
    if (!S_ISREG(st.st_mode))
        return Fail(kBadDatabase, "the registry file " + path + " is not a regular file");
    // The size is checked before the buffer is allocated, so an oversized file is refused rather
    // than read.
    if (static_cast<size_t>(st.st_size) > kMaxFileSize)
        return Fail(kBadDatabase, "the registry file " + path + " is too large");
    std::string text;
    try {
        text.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        // EINTR retries the read; a short read continues from where the last one stopped.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FailErrno(errno, "cannot read the registry file", path);
        if (n == 0)
            break; // shrank while being read: parse what is there
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    std::string error;
    const HRESULT hr = ParseRegistryText(text, root, &error);
    // Out of memory is passed on as it is, without an error description.
    if (hr == E_OUTOFMEMORY)
        return hr;
    if (FAILED(hr))
        return Fail(hr, "the registry file " + path + " is damaged: " + error);
    return S_OK;
}

// One parsed hive together with the file state it came from. Commit renames a new file over the
// hive, which changes the inode, and an edit in place changes the size or the times, so either
// makes Matches fail and the file is parsed again.
struct CachedHive {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    std::shared_ptr<const CRegistryKey> root;

    bool Matches(const std::string& p, const struct stat& st) const {
        return root && path == p && dev == st.st_dev && ino == st.st_ino && size == st.st_size &&
               mtime.tv_sec == st.st_mtim.tv_sec && mtime.tv_nsec == st.st_mtim.tv_nsec &&
               ctime.tv_sec == st.st_ctim.tv_sec && ctime.tv_nsec == st.st_ctim.tv_nsec;
    }
};

struct HiveCache {
    std::mutex mutex;
    // Slot 0 holds the machine hive, slot 1 the user hive.
    CachedHive hives[2];
};

HiveCache& Cache() {
    static HiveCache* cache = new HiveCache; // lives until exit
    return *cache;
}

// Handed out whenever a hive file or home directory is missing; it is never stored in a cache
// slot.
const std::shared_ptr<const CRegistryKey>& EmptyHive() {
    static const auto* empty =
        new std::shared_ptr<const CRegistryKey>(std::make_shared<CRegistryKey>());
    return *empty;
}

// Keeps temporary file names distinct among threads of one process; the process id separates
// processes.
std::atomic<unsigned> g_tempCounter{0};

// write may take only part of the data, so the loop resumes after what was written and retries on
// EINTR.
HRESULT WriteAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FailErrno(errno, "cannot write the registry file", path);
        data.remove_prefix(static_cast<size_t>(n));
    }
    return S_OK;
}

} // namespace

// The machine hive comes from QVCOMRT_MACHINE_REGISTRY or the built-in default. The user hive
// comes from QVCOMRT_USER_REGISTRY, else from the data home, so HOME=/home/u gives
// /home/u/.local/share/qvcomrt/user.reg; an empty result means no user hive can be located.
std::string RegistryHivePath(RegHive hive) {
    if (hive == RegHive::LocalMachine) {
        std::string path = EnvPath("QVCOMRT_MACHINE_REGISTRY");
        return path.empty() ? std::string(QVCOMRT_DEFAULT_MACHINE_REGISTRY) : path;
    }
    std::string path = EnvPath("QVCOMRT_USER_REGISTRY");
    if (!path.empty())
        return path;
    std::string data = UserDataHome();
    return data.empty() ? std::string() : data + "/qvcomrt/user.reg";
}

// The tree handed out may be shared with other callers and with the cache, so it is never changed
// after parsing. A missing file or folder reads as an empty hive, while other open errors fail.
HRESULT ReadRegistryHive(RegHive hive, std::shared_ptr<const CRegistryKey>* out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        const std::string path = RegistryHivePath(hive);
        if (path.empty()) { // no home: no user hive, nothing registered per user
            *out = EmptyHive();
            return S_OK;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                *out = EmptyHive();
                return S_OK;
            }
            return FailErrno(errno, "cannot open the registry file", path);
        }
        // The file is identified through the open descriptor, so the state compared with the cache
        // and the bytes parsed come from the same file even if the hive is replaced meanwhile.
        struct stat st {};
        HRESULT hr = S_OK;
        if (fstat(fd, &st) != 0)
            hr = FailErrno(errno, "cannot read the registry file", path);
        HiveCache& cache = Cache();
        CachedHive& slot = cache.hives[hive == RegHive::LocalMachine ? 0 : 1];
        if (SUCCEEDED(hr)) {
            // The mutex guards only the slot and is not held while parsing, so two threads may
            // parse the same file, and the tree stored later replaces the earlier one in the slot.
            std::lock_guard lock(cache.mutex);
            if (slot.Matches(path, st))
                *out = slot.root;
        }
        if (SUCCEEDED(hr) && !*out) {
            auto root = std::make_shared<CRegistryKey>();
            hr = ReadHiveFile(fd, path, root.get());
            if (SUCCEEDED(hr)) {
                std::lock_guard lock(cache.mutex);
                slot = CachedHive{path,       st.st_dev,  st.st_ino, st.st_size,
                                  st.st_mtim, st.st_ctim, root};
                *out = std::move(root);
            }
        }
        close(fd);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---- transactions ------------------------------------------------------------------------------

CRegistryTransaction::~CRegistryTransaction() {
    // Dropping a transaction without Commit releases the lock and writes nothing.
    Unlock();
}

void CRegistryTransaction::Unlock() noexcept {
    // Closing the descriptor releases the flock; resetting it to -1 makes a second call do
    // nothing.
    if (m_lockFd >= 0)
        close(m_lockFd); // lets go of the lock
    m_lockFd = -1;
}

// Creates the folder if needed, waits for the exclusive lock on the hive path plus .lock, and
// loads the current file into m_root. The lock is kept only on success; every failure returns with
// nothing held, and calling Begin again first releases any earlier lock.
HRESULT CRegistryTransaction::Begin(RegHive hive) {
    Unlock();
    try {
        m_hive = hive;
        m_path = RegistryHivePath(hive);
        if (m_path.empty())
            return Fail(HRESULT_FROM_WIN32(3),
                        "no home directory: set QVCOMRT_USER_REGISTRY or HOME");
        if (int err = MakeDirectories(ParentDirectory(m_path), DirectoryMode(hive)))
            return FailErrno(err, "cannot create the folder of", m_path);
        // The lock is a file of its own: the registry file is replaced on every change, and a
        // lock on a replaced file would exclude nobody.
        const std::string lockPath = m_path + ".lock";
        m_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, FileMode(hive));
        if (m_lockFd < 0)
            return FailErrno(errno, "cannot open the registry lock", lockPath);
        // Blocks until every other transaction on this hive, in any process, has released its
        // lock; a signal that interrupts the wait only makes it retry.
        while (flock(m_lockFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int err = errno;
                Unlock();
                return FailErrno(err, "cannot lock the registry", lockPath);
            }
        }
        // Reset so that a missing file gives an empty tree rather than whatever an earlier
        // transaction left behind.
        m_root = CRegistryKey();
        const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        HRESULT hr = S_OK;
        if (fd >= 0) {
            hr = ReadHiveFile(fd, m_path, &m_root);
            close(fd);
        } else if (errno != ENOENT) {
            hr = FailErrno(errno, "cannot open the registry file", m_path);
        }
        // The loaded tree is kept as formatted text, so Commit can tell whether anything changed
        // regardless of comments or layout in the file itself.
        if (SUCCEEDED(hr))
            m_loadedText = FormatRegistryText(m_root);
        else
            Unlock(); // a damaged file is never written over
        return hr;
    } catch (const std::bad_alloc&) {
        Unlock();
        return E_OUTOFMEMORY;
    }
}

// Requires a successful Begin and releases the lock on every return after that, so one Begin
// allows at most one Commit.
HRESULT CRegistryTransaction::Commit() {
    if (m_lockFd < 0)
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    std::string temp;
    try {
        // A registry file that is a symbolic link is replaced where it points (which may not
        // exist yet).
        std::string target = m_path;
        struct stat st {};
        // Follows at most 40 links, resolving relative link text against the folder of the link. A
        // rename onto the link would replace the link itself rather than the file it points to.
        for (int hops = 0; lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
            char link[PATH_MAX];
            const ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
            if (n < 0 || hops == 40) {
                hr = FailErrno(n < 0 ? errno : ELOOP, "cannot resolve", m_path);
                Unlock();
                return hr;
            }
            const std::string next(link, static_cast<size_t>(n));
            target = next.front() == '/' ? next : ParentDirectory(target) + "/" + next;
        }
        const std::string text = FormatRegistryText(m_root);
        // An unchanged tree leaves the file and its times untouched, which also keeps cached
        // copies of the hive valid.
        if (text == m_loadedText) {
            Unlock();
            return S_OK;
        }
        // The temporary file sits next to the target, as in user.reg.tmp.1234.0, so that the
        // rename stays within one file system; O_EXCL refuses to reuse an existing file.
        temp = target + ".tmp." + std::to_string(getpid()) + "." +
               std::to_string(g_tempCounter.fetch_add(1));
        const int fd =
            open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FileMode(m_hive));
        if (fd < 0) {
            hr = FailErrno(errno, "cannot create", temp);
            temp.clear();
        } else {
            // fchmod sets the mode exactly, because the mode given to open is reduced by the
            // umask.
            if (fchmod(fd, FileMode(m_hive)) != 0)
                hr = FailErrno(errno, "cannot set the mode of", temp);
            if (SUCCEEDED(hr))
                hr = WriteAll(fd, text, temp);
            // The data reaches the disk before the rename makes it visible, so after a crash the
            // hive holds either the old text or the new one.
            if (SUCCEEDED(hr) && fsync(fd) != 0)
                hr = FailErrno(errno, "cannot save", temp);
            if (close(fd) != 0 && SUCCEEDED(hr))
                hr = FailErrno(errno, "cannot save", temp);
            if (SUCCEEDED(hr) && rename(temp.c_str(), target.c_str()) != 0)
                hr = FailErrno(errno, "cannot replace", target);
            if (SUCCEEDED(hr)) {
                temp.clear();
                // The rename itself reaches the disk with the folder.
                const int dir =
                    open(ParentDirectory(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dir >= 0) {
                    (void)fsync(dir);
                    close(dir);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Any failure after the temporary file was created removes it; after a successful rename temp
    // was cleared, because that name now belongs to the hive.
    if (!temp.empty())
        unlink(temp.c_str());
    Unlock();
    return hr;
}

// ---- classes -----------------------------------------------------------------------------------

std::string RegClassesPath(std::string_view path) {
    // An empty path gives the classes key itself; "CLSID" gives kRegClassesKey, a backslash and
    // CLSID.
    std::string full(kRegClassesKey);
    if (!path.empty()) {
        full += '\\';
        full += path;
    }
    return full;
}

HRESULT CClassesRoot::Load() {
    // Reads the user hive first; if that fails, the machine hive is not read and the error is
    // returned.
    HRESULT hr = ReadRegistryHive(RegHive::CurrentUser, &m_user);
    if (SUCCEEDED(hr))
        hr = ReadRegistryHive(RegHive::LocalMachine, &m_machine);
    return hr;
}

// The user's classes come first: a key in the user hive hides the machine's key at the same path.
// Running out of memory while building the path reads as not found.
const CRegistryKey* CClassesRoot::FindKey(std::string_view path) const noexcept {
    try {
        const std::string full = RegClassesPath(path);
        for (const auto* hive : {&m_user, &m_machine})
            if (*hive)
                if (const CRegistryKey* key = (*hive)->FindKey(full))
                    return key;
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

// Null when the key is missing or when its default value is not text.
const std::string* CClassesRoot::GetDefaultString(std::string_view path) const noexcept {
    const CRegistryKey* key = FindKey(path);
    return key ? key->GetString("") : nullptr;
}

// Lists the user's subkeys first, then the machine's subkeys whose names the user key lacks in any
// letter case, so each name appears once and the user's key wins.
std::vector<const CRegistryKey*> CClassesRoot::SubKeys(std::string_view path) const {
    std::vector<const CRegistryKey*> keys;
    const std::string full = RegClassesPath(path);
    const CRegistryKey* user = m_user ? m_user->FindKey(full) : nullptr;
    const CRegistryKey* machine = m_machine ? m_machine->FindKey(full) : nullptr;
    if (user)
        for (const auto& key : user->SubKeys())
            keys.push_back(key.get());
    if (machine)
        for (const auto& key : machine->SubKeys())
            if (!user || !user->FindKey(key->Name()))
                keys.push_back(key.get());
    return keys;
}

// Picks the user hive when the key already exists there and the machine hive otherwise, matching
// the copy that CClassesRoot::FindKey would find first.
HRESULT ClassesHiveForWrite(std::string_view path, RegHive* hive) {
    if (!hive)
        return E_POINTER;
    std::shared_ptr<const CRegistryKey> user;
    const HRESULT hr = ReadRegistryHive(RegHive::CurrentUser, &user);
    if (FAILED(hr))
        return hr;
    try {
        *hive = user->FindKey(RegClassesPath(path)) ? RegHive::CurrentUser : RegHive::LocalMachine;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
