/*
 * Turns a registry script into registry changes, after replacing each %name% with a value stored
 * in the CRegObject. Run feeds the script through Tokenize, then Parser builds a tree of
 * ScriptRoot and ScriptKey from the tokens. Next it begins one transaction per hive the script
 * names, walks each root with RegisterKey or UnregisterKey, and commits. A script error carries
 * its line and is reported through SetErrorDescription as REGISTRAR_E_SCRIPT, and memory
 * exhaustion becomes E_OUTOFMEMORY. HKCR resolves to the classes key under the current-user or
 * local-machine hive, as m_perUser decides.
 */
#include "platform/registrar.h"

#include <charconv>
#include <new>
#include <optional>

#include "platform/com.h"
#include "platform/registry.h"

namespace {

// Folds only ASCII A–Z, so any other byte, including each byte of a UTF-8 sequence, must match
// exactly. Texts of different sizes differ at once.
bool SameNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A failure to read the script; `line` is where it was noticed.
struct ScriptError {
    // Counted from 1 by newlines in the script, or 0 when ParseBody has no token left to point at.
    int line;
    std::string reason;
};

enum class TokenKind { Word, Quoted, Open, Close, Equals };

struct Token {
    TokenKind kind;
    // Empty for Open, Close and Equals tokens.
    std::string text; // replacements made; quotes undoubled
    int line;
};

using Replacements = std::vector<std::pair<std::string, std::string>>;

// The same six characters as isspace in the C locale, with no dependence on the current locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Text between two '%' is a name, looked up ignoring case, and "%%" yields one '%'. For example
// "x%ProgId%" with ProgId = "A.1" gives "xA.1". If several entries match, the last one wins.
// Inserted values are not scanned again, because i jumps past the closing '%' in raw.
std::string Replace(std::string_view raw, const Replacements& replacements, int line) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        const size_t end = raw.find('%', i + 1);
        if (end == std::string_view::npos)
            throw ScriptError{line, "a '%' without its closing '%'"};
        const std::string_view name = raw.substr(i + 1, end - i - 1);
        if (name.empty()) {
            out += '%';
        } else {
            const std::string* value = nullptr;
            for (const auto& [key, text] : replacements)
                if (SameNoCase(key, name))
                    value = &text;
            if (!value)
                throw ScriptError{line, "no replacement named '" + std::string(name) + "'"};
            out += *value;
        }
        // The loop's ++i then steps past the closing '%'.
        i = end;
    }
    return out;
}

// Splits the script into '=', braces that stand alone, quoted texts and words, and tracks line
// numbers for error messages. Replacements apply inside both words and quoted texts.
std::vector<Token> Tokenize(std::string_view script, const Replacements& replacements) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    while (i < script.size()) {
        const char c = script[i];
        if (IsSpace(c)) {
            // Only '\n' advances the line, so "\r\n" counts once.
            line += c == '\n';
            ++i;
        } else if (c == '=' ||
                   ((c == '{' || c == '}') && (i + 1 == script.size() || IsSpace(script[i + 1]) ||
                                               script[i + 1] == '{' || script[i + 1] == '}'))) {
            // Reached for '=' or for a brace followed by whitespace, another brace or the end.
            // "{ABC}" fails that test at 'A' and falls through to the word branch.
            tokens.push_back({c == '{'   ? TokenKind::Open
                              : c == '}' ? TokenKind::Close
                                         : TokenKind::Equals,
                              {},
                              line});
            ++i;
        } else if (c == '\'') {
            // A quoted text that spans lines reports the line of its opening quote.
            const int start = line;
            std::string raw;
            for (++i;; ++i) {
                if (i >= script.size())
                    throw ScriptError{start, "a quoted text without its closing quote"};
                if (script[i] == '\'') {
                    // A doubled quote stays doubled in raw, so that Replace sees it unchanged; it
                    // is undoubled below, after the replacements.
                    if (i + 1 < script.size() && script[i + 1] == '\'') {
                        raw += "''";
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                line += script[i] == '\n';
                raw += script[i];
            }
            // Replacements first: their quotes come doubled, like the script's own.
            const std::string replaced = Replace(raw, replacements, start);
            std::string text;
            // Each "''" collapses to one quote, so "it''s" becomes "it's". A lone quote can only
            // come from a replacement value, and it is kept as it is.
            for (size_t k = 0; k < replaced.size(); ++k) {
                text += replaced[k];
                if (replaced[k] == '\'' && k + 1 < replaced.size() && replaced[k + 1] == '\'')
                    ++k;
            }
            tokens.push_back({TokenKind::Quoted, std::move(text), start});
        } else {
            const size_t start = i;
            // A word may hold braces ("{0002E005-...}"): a brace only stands alone.
            while (i < script.size() && !IsSpace(script[i]) && script[i] != '=' &&
                   script[i] != '\'')
                ++i;
            tokens.push_back({TokenKind::Word,
                              Replace(script.substr(start, i - start), replacements, line), line});
        }
    }
    return tokens;
}

// ---- the script as data --------------------------------------------------------------------

enum class KeyFlag { None, NoRemove, ForceRemove, Delete };

// One key of the tree. The default value comes from "name = type text", values from "val" lines,
// and subkeys from the braced body.
struct ScriptKey {
    KeyFlag flag = KeyFlag::None;
    std::string name;
    std::optional<RegValueData> defaultValue;
    std::vector<std::pair<std::string, RegValueData>> values;
    std::vector<ScriptKey> keys;
};

struct ScriptRoot {
    RegHive hive;
    // Set only for HKCR and HKEY_CLASSES_ROOT.
    bool classes; // under the hive's classes key
    std::vector<ScriptKey> keys;
};

// Recursive descent over the tokens, with m_next as the cursor. A script is a sequence of root
// names, each followed by a braced body.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    // An empty token list yields no roots.
    std::vector<ScriptRoot> ParseScript(bool perUser) {
        std::vector<ScriptRoot> roots;
        while (m_next < m_tokens.size()) {
            const Token& name = Take();
            if (name.kind != TokenKind::Word)
                throw ScriptError{name.line, "a root key expected"};
            ScriptRoot root{};
            if (SameNoCase(name.text, "HKCR") || SameNoCase(name.text, "HKEY_CLASSES_ROOT"))
                root = {perUser ? RegHive::CurrentUser : RegHive::LocalMachine, true, {}};
            else if (SameNoCase(name.text, "HKCU") || SameNoCase(name.text, "HKEY_CURRENT_USER"))
                root = {RegHive::CurrentUser, false, {}};
            else if (SameNoCase(name.text, "HKLM") || SameNoCase(name.text, "HKEY_LOCAL_MACHINE"))
                root = {RegHive::LocalMachine, false, {}};
            else
                throw ScriptError{name.line, "unknown root key '" + name.text + "'"};
            Expect(TokenKind::Open, "'{' after the root key");
            std::vector<std::pair<std::string, RegValueData>> none;
            // Values are refused directly under a root, so none stays empty. The root body counts
            // as depth 1.
            ParseBody(root.keys, none, false, 1);
            roots.push_back(std::move(root));
        }
        return roots;
    }

private:
    const Token& Take() {
        if (m_next >= m_tokens.size())
            throw ScriptError{m_tokens.empty() ? 1 : m_tokens.back().line,
                              "the script ends too early"};
        return m_tokens[m_next++];
    }
    const Token* Peek() const { return m_next < m_tokens.size() ? &m_tokens[m_next] : nullptr; }
    void Expect(TokenKind kind, const char* what) {
        const Token& t = Take();
        if (t.kind != kind)
            throw ScriptError{t.line, std::string(what) + " expected"};
    }
    std::string TakeName() {
        const Token& t = Take();
        if (t.kind != TokenKind::Word && t.kind != TokenKind::Quoted)
            throw ScriptError{t.line, "a name expected"};
        return t.text;
    }

    // A value is a type word, s, d or b in any case, followed by a quoted text or a word. For d,
    // "0x10" gives 16 and "16" gives 16. "0x" alone is too short to count as hex and fails at 'x'.
    // Signs are refused, and anything above 4294967295 fails as out of range. For b, "0aFF" gives
    // bytes 0x0A, 0xFF, and an empty text gives no bytes.
    RegValueData ParseValue() {
        const Token& type = Take();
        if (type.kind != TokenKind::Word)
            throw ScriptError{type.line, "a value is a type and a quoted text"};
        const Token& text = Take();
        if (text.kind != TokenKind::Quoted && text.kind != TokenKind::Word)
            throw ScriptError{type.line, "a value is a type and a quoted text"};
        if (SameNoCase(type.text, "s")) {
            // A NUL can arrive from a quoted text or from a replacement value.
            if (text.text.find('\0') != std::string::npos)
                throw ScriptError{text.line, "a NUL character in a text value"};
            return text.text;
        }
        if (SameNoCase(type.text, "d")) {
            std::string_view digits = text.text;
            int base = 10;
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                digits.remove_prefix(2);
                base = 16;
            }
            DWORD number = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
                throw ScriptError{text.line, "'" + text.text + "' is no 32-bit number"};
            return number;
        }
        if (SameNoCase(type.text, "b")) {
            std::vector<BYTE> bytes;
            const std::string& hex = text.text;
            if (hex.size() % 2)
                throw ScriptError{text.line, "bytes are pairs of hex digits"};
            for (size_t i = 0; i < hex.size(); i += 2) {
                BYTE b = 0;
                const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);
                // The end check makes sure both characters of the pair were hex digits.
                if (ec != std::errc() || end != hex.data() + i + 2)
                    throw ScriptError{text.line, "bytes are pairs of hex digits"};
                bytes.push_back(b);
            }
            return bytes;
        }
        throw ScriptError{type.line, "unknown value type '" + type.text + "'"};
    }

    // Reads items until the matching '}'. An item is either "val name = value", allowed only
    // inside a key, or an optional flag, a key name, an optional "= value" default and an optional
    // braced body. Only a word is checked for "val" or a flag, so quoting a name such as 'Delete'
    // or 'val' makes it a plain key name.
    void ParseBody(std::vector<ScriptKey>& keys,
                   std::vector<std::pair<std::string, RegValueData>>& values, bool allowValues,
                   size_t depth) {
        if (depth > kRegMaxKeyDepth)
            throw ScriptError{Peek() ? Peek()->line : 0, "keys nested too deeply"};
        for (;;) {
            const Token* next = Peek();
            // m_tokens cannot be empty here, because ParseScript has already taken the root's
            // name.
            if (!next)
                throw ScriptError{m_tokens.back().line, "'}' expected"};
            if (next->kind == TokenKind::Close) {
                ++m_next;
                return;
            }
            if (next->kind == TokenKind::Word && SameNoCase(next->text, "val")) {
                if (!allowValues)
                    throw ScriptError{next->line, "a value outside a key"};
                ++m_next;
                std::string name = TakeName();
                Expect(TokenKind::Equals, "'='");
                values.emplace_back(std::move(name), ParseValue());
                continue;
            }
            ScriptKey key;
            if (next->kind == TokenKind::Word) {
                if (SameNoCase(next->text, "NoRemove"))
                    key.flag = KeyFlag::NoRemove;
                else if (SameNoCase(next->text, "ForceRemove"))
                    key.flag = KeyFlag::ForceRemove;
                else if (SameNoCase(next->text, "Delete"))
                    key.flag = KeyFlag::Delete;
                if (key.flag != KeyFlag::None)
                    ++m_next;
            }
            // The line is taken before TakeName, so a bad name is reported where it stands.
            const int line = Peek() ? Peek()->line : 0;
            key.name = TakeName();
            if (!IsValidRegKeyName(key.name))
                throw ScriptError{line, "'" + key.name + "' is no key name"};
            if (Peek() && Peek()->kind == TokenKind::Equals) {
                ++m_next;
                key.defaultValue = ParseValue();
            }
            // A key with no braced body has no subkeys or values of its own.
            if (Peek() && Peek()->kind == TokenKind::Open) {
                ++m_next;
                ParseBody(key.keys, key.values, true, depth + 1);
            }
            keys.push_back(std::move(key));
        }
    }

    std::vector<Token> m_tokens;
    size_t m_next = 0;
};

// ---- running it --------------------------------------------------------------------------------

HRESULT RegisterKey(CRegistryKey& parent, const ScriptKey& key) {
    if (key.flag == KeyFlag::Delete || key.flag == KeyFlag::ForceRemove)
        (void)parent.DeleteKey(key.name);
    if (key.flag == KeyFlag::Delete)
        return S_OK;
    CRegistryKey* created = nullptr;
    HRESULT hr = parent.CreateKey(key.name, &created);
    if (SUCCEEDED(hr) && key.defaultValue)
        hr = created->SetValue("", *key.defaultValue);
    for (const auto& [name, data] : key.values)
        if (SUCCEEDED(hr))
            hr = created->SetValue(name, data);
    for (const ScriptKey& sub : key.keys)
        if (SUCCEEDED(hr))
            hr = RegisterKey(*created, sub);
    return hr;
}

// Reverses a registration. A Delete key is left alone, and a ForceRemove key is removed with
// everything under it. Otherwise the children are handled first, then the script's values are
// removed, so that the emptiness check below sees only what is left afterwards. A NoRemove key is
// never removed itself.
void UnregisterKey(CRegistryKey& parent, const ScriptKey& key) {
    if (key.flag == KeyFlag::Delete)
        return;
    if (key.flag == KeyFlag::ForceRemove) {
        (void)parent.DeleteKey(key.name);
        return;
    }
    CRegistryKey* existing = parent.FindKey(key.name);
    if (!existing)
        return;
    for (const ScriptKey& sub : key.keys)
        UnregisterKey(*existing, sub);
    for (const auto& value : key.values)
        (void)existing->DeleteValue(value.first);
    // A key that holds subkeys of others is theirs too.
    if (key.flag == KeyFlag::None && existing->SubKeys().empty())
        (void)parent.DeleteKey(key.name);
}

} // namespace

// A name may not be empty or hold '%', since Replace ends a name at the next '%'. Names stay
// unique ignoring case, and adding a name again replaces its value.
HRESULT CRegObject::AddReplacement(std::string_view name, std::string_view value) {
    if (name.empty() || name.find('%') != std::string_view::npos)
        return E_INVALIDARG;
    try {
        for (auto& [key, text] : m_replacements)
            if (SameNoCase(key, name)) {
                text = value;
                return S_OK;
            }
        m_replacements.emplace_back(std::string(name), std::string(value));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CRegObject::ClearReplacements() {
    m_replacements.clear();
    return S_OK;
}

HRESULT CRegObject::StringRegister(std::string_view script) {
    return Run(script, true);
}

HRESULT CRegObject::StringUnregister(std::string_view script) {
    return Run(script, false);
}

// The whole script is parsed before any transaction begins, so a script error leaves the registry
// untouched.
HRESULT CRegObject::Run(std::string_view script, bool doRegister) {
    try {
        std::vector<ScriptRoot> roots;
        try {
            roots = Parser(Tokenize(script, m_replacements)).ParseScript(m_perUser);
        } catch (const ScriptError& e) {
            return SetErrorDescription(REGISTRAR_E_SCRIPT, IID_NULL, "Registrar",
                                       "registry script, line " + std::to_string(e.line) + ": " +
                                           e.reason);
        }
        // Both hives, when the script names both, in the lock order: the machine's first.
        CRegistryTransaction transactions[2];
        // Index 0 stands for the local machine and index 1 for the current user. Transactions
        // begin and commit in this index order.
        bool used[2] = {false, false};
        for (const ScriptRoot& root : roots)
            used[root.hive == RegHive::LocalMachine ? 0 : 1] = true;
        for (int i = 0; i < 2; ++i)
            if (used[i]) {
                const HRESULT hr =
                    transactions[i].Begin(i == 0 ? RegHive::LocalMachine : RegHive::CurrentUser);
                if (FAILED(hr))
                    return hr;
            }
        for (const ScriptRoot& root : roots) {
            CRegistryKey& hiveRoot =
                transactions[root.hive == RegHive::LocalMachine ? 0 : 1].Root();
            CRegistryKey* base = &hiveRoot;
            // Registering creates the classes key if needed. Unregistering skips a root whose
            // classes key is missing.
            if (root.classes) {
                if (doRegister) {
                    const HRESULT hr = hiveRoot.CreateKey(kRegClassesKey, &base);
                    if (FAILED(hr))
                        return hr;
                } else if (!(base = hiveRoot.FindKey(kRegClassesKey))) {
                    continue; // nothing registered there
                }
            }
            for (const ScriptKey& key : root.keys) {
                if (doRegister) {
                    const HRESULT hr = RegisterKey(*base, key);
                    if (FAILED(hr))
                        return hr;
                } else {
                    // Failures while unregistering are ignored key by key, so the remaining keys
                    // are still visited.
                    UnregisterKey(*base, key);
                }
            }
        }
        // The transactions are committed only after every root has been processed.
        for (int i = 0; i < 2; ++i)
            if (used[i]) {
                const HRESULT hr = transactions[i].Commit();
                if (FAILED(hr))
                    return hr;
            }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
