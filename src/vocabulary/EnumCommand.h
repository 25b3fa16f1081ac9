// Token tables that turn enumeration values into SCPI keywords and instrument replies back
// into values, registered per model, per platform family or as the default for every model.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/atlstr.h"
#include "vocabulary/ModelTable.h"
#include "vocabulary/Vocabulary.h"

namespace qv {

namespace vocabulary_detail {

// Lets the token maps be searched with a view of a reply, without copying it into a string.
struct TokenHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view v) const noexcept {
        return std::hash<std::string_view>{}(v);
    }
    std::size_t operator()(const CStringA& s) const noexcept { return (*this)(s.view()); }
};

struct TokenEqual {
    using is_transparent = void;
    static std::string_view View(std::string_view v) noexcept { return v; }
    static std::string_view View(const CStringA& s) noexcept { return s.view(); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        return View(a) == View(b);
    }
};

// Without blank, tab, line feed, vertical tab, form feed and carriage return at both ends.
constexpr std::string_view TrimWhiteSpace(std::string_view text) noexcept {
    constexpr std::string_view kWhite = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kWhite);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kWhite);
    return text.substr(first, last - first + 1);
}

// The command of a value whose row has no token.
inline const CStringA& EmptyCommand() {
    static const CStringA empty;
    return empty;
}

} // namespace vocabulary_detail

// One row of a token table: a value and its tokens. The first token is what the driver writes;
// every token is accepted from the instrument.
template <class E>
class CEnumCommandEntry {
public:
    CEnumCommandEntry(E value, std::initializer_list<std::string_view> tokens) : m_value(value) {
        m_tokens.reserve(tokens.size());
        for (std::string_view token : tokens)
            m_tokens.emplace_back(token);
    }

    E GetValue() const { return m_value; }
    int GetCount() const { return static_cast<int>(m_tokens.size()); }
    const CStringA& GetAt(int index) const { return m_tokens.at(static_cast<std::size_t>(index)); }
    const std::vector<CStringA>& GetTokens() const { return m_tokens; }
    // The first token, or the empty string when the row has none.
    const CStringA& GetFirstCommand() const {
        return m_tokens.empty() ? vocabulary_detail::EmptyCommand() : m_tokens.front();
    }

private:
    E m_value;
    std::vector<CStringA> m_tokens;
};

// Base of every object registered per model. The model key is "" for the default of every
// model, else a model number or a family name of the model table.
class CModelBasedType {
public:
    explicit CModelBasedType(const CStringA& modelKey) : m_modelKey(modelKey) {}
    virtual ~CModelBasedType() = default;
    CModelBasedType(const CModelBasedType&) = delete;
    CModelBasedType& operator=(const CModelBasedType&) = delete;

    // Asked of an object registered under a family name, for each model of the family that
    // has an object already: true keeps that object for the model.
    virtual bool KeepExisting(const CModelBasedType* existing) const {
        static_cast<void>(existing);
        return true;
    }

    const CStringA& GetModelKey() const { return m_modelKey; }

private:
    CStringA m_modelKey;
};

// Objects by model key. A default ("") or model-number key stands for itself; a family key
// fills in the family's models that have no object yet. Keys are compared exactly.
template <class T>
class CModelBasedMap {
public:
    CModelBasedMap() = default;
    virtual ~CModelBasedMap() = default;
    CModelBasedMap(const CModelBasedMap&) = delete;
    CModelBasedMap& operator=(const CModelBasedMap&) = delete;

    // Registers one object and keeps it. An object whose key is neither empty, nor a model, nor
    // a family is not entered: it is released at once and the answer is false.
    bool Add(std::unique_ptr<T> object) {
        if (!object)
            return false;
        const CModelFamilyTable& models = GetModelFamilyTable();
        const CStringA& key = object->GetModelKey();
        if (key.IsEmpty() || models.IsModelName(key)) {
            m_owned.reserve(m_owned.size() + 1);
            m_map.insert_or_assign(key, object.get());
        } else if (const auto* family = models.FindFamily(key)) {
            m_owned.reserve(m_owned.size() + 1);
            for (const CStringA& model : *family) {
                auto it = m_map.find(model);
                if (it == m_map.end())
                    m_map.emplace(model, object.get());
                else if (!object->KeepExisting(it->second))
                    it->second = object.get();
            }
        } else {
            return false;
        }
        m_owned.push_back(std::move(object));
        return true;
    }

    // The object registered under exactly this key, or null.
    const T* Lookup(const CStringA& key) const {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<CStringA, T*, vocabulary_detail::TokenHash, vocabulary_detail::TokenEqual>
        m_map;
    // Declared last so that the objects go before the map that points at them.
    std::vector<std::unique_ptr<T>> m_owned;
};

// The token table of one enumeration for one model key, its values held as 32-bit integers:
// compiled once (EnumCommand.cpp) for every enumeration. Tokens are compared exactly, byte for
// byte. Later rows win: the last row of a value decides what it writes, the last row listing a
// token decides what that token reads back as.
class CEnumKeywordTable : public CModelBasedType {
public:
    explicit CEnumKeywordTable(const CStringA& modelKey) : CModelBasedType(modelKey) {}

    bool GetCommandOf(int32_t value, CStringA* command) const;
    bool GetValueOf(std::string_view token, int32_t* value) const;
    // Length in bytes of the longest token; 0 for a table without tokens.
    int GetMaxCommandLength() const;

protected:
    void AddRow(int32_t value, const CStringA& command, const std::vector<CStringA>& tokens);

private:
    std::unordered_map<int32_t, CStringA> m_valueToCommand;
    std::unordered_map<CStringA, int32_t, vocabulary_detail::TokenHash,
                       vocabulary_detail::TokenEqual>
        m_commandToValue;
};

// The token table of enumeration E for one model key.
template <class E>
class CEnumCommand : public CEnumKeywordTable {
    static_assert(sizeof(E) <= sizeof(int32_t), "enumerations travel as 32-bit integers");

public:
    CEnumCommand(const CStringA& modelKey, std::span<const CEnumCommandEntry<E>> entries)
        : CEnumKeywordTable(modelKey) {
        for (const auto& entry : entries)
            AddRow(static_cast<int32_t>(entry.GetValue()), entry.GetFirstCommand(),
                   entry.GetTokens());
    }
    CEnumCommand(const CStringA& modelKey, std::initializer_list<CEnumCommandEntry<E>> entries)
        : CEnumCommand(modelKey,
                       std::span<const CEnumCommandEntry<E>>(entries.begin(), entries.size())) {}

    // True, with the command, when the value has a row; false and command untouched otherwise.
    bool GetCommand(E value, CStringA* command) const {
        return GetCommandOf(static_cast<int32_t>(value), command);
    }

    // True, with the value, when the token is exactly one of the table's tokens.
    bool GetValue(std::string_view token, E* value) const {
        int32_t found = 0;
        if (!value || !GetValueOf(token, &found))
            return false;
        *value = static_cast<E>(found);
        return true;
    }
};

// What every converter does, whatever its enumeration: the tables by model key and the length
// of the longest token of all of them. Compiled once (EnumCommand.cpp).
class CEnumKeywordConverter {
public:
    explicit CEnumKeywordConverter(std::vector<std::unique_ptr<CEnumKeywordTable>> tables);

    // The table of the model, else the default table, else null.
    const CEnumKeywordTable* FindTable(const CStringA& model) const;
    bool ToCommandOf(const CStringA& model, int32_t value, CStringA* command) const;
    // The reply is trimmed of white space at both ends; inner blanks and letter case stay.
    bool FromCommandOf(const CStringA& model, const CStringA& reply, int32_t* value) const;
    int GetMaxCommandLength() const { return m_maxCommandLength; }

private:
    int m_maxCommandLength = 0;
    CModelBasedMap<CEnumKeywordTable> m_tables;
};

// The converter of one enumerated property: its tables by model key, and the length of the
// longest token of all of them. Built once, then only read, so conversions need no lock.
template <class E>
class CEnumCommandConverter final : public IEnumCommandConverter {
public:
    using Table = CEnumCommand<E>;

    explicit CEnumCommandConverter(std::vector<std::unique_ptr<Table>> tables)
        : m_converter(Untyped(std::move(tables))) {}

    // The table of the model, else the default table, else null.
    const Table* FindCommandTable(const CStringA& model) const {
        return static_cast<const Table*>(m_converter.FindTable(model));
    }

    bool ConvertToCommand(const CStringA& model, E value, CStringA* command) const {
        return m_converter.ToCommandOf(model, static_cast<int32_t>(value), command);
    }

    // The reply is trimmed of white space at both ends; inner blanks and letter case stay.
    bool ConvertFromCommand(const CStringA& model, const CStringA& reply, E* value) const {
        int32_t found = 0;
        if (!value || !m_converter.FromCommandOf(model, reply, &found))
            return false;
        *value = static_cast<E>(found);
        return true;
    }

    bool ToCommand(const CStringA& model, int value, CStringA* keyword) const override {
        // For the 16-bit tables only the low 16 bits count: 65535 converts as -1.
        return ConvertToCommand(model, static_cast<E>(value), keyword);
    }

    bool FromCommand(const CStringA& model, const CStringA& reply, int* value) const override {
        E converted{};
        if (!value || !ConvertFromCommand(model, reply, &converted))
            return false;
        *value = static_cast<int>(converted);
        return true;
    }

    int GetMaxCommandLength() const override { return m_converter.GetMaxCommandLength(); }

private:
    static std::vector<std::unique_ptr<CEnumKeywordTable>>
    Untyped(std::vector<std::unique_ptr<Table>> tables) {
        std::vector<std::unique_ptr<CEnumKeywordTable>> untyped;
        untyped.reserve(tables.size());
        for (auto& table : tables)
            untyped.push_back(std::move(table));
        return untyped;
    }

    CEnumKeywordConverter m_converter;
};

} // namespace qv
