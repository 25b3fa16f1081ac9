// Token tables that turn enumeration values into SCPI keywords and instrument replies back
// into values, registered per model, per platform family or as the default for every model.
#pragma once

#include <algorithm>
#include <cstddef>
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

// The token table of one enumeration for one model key. Tokens are compared exactly, byte for
// byte. Later rows win: the last row of a value decides what it writes, the last row listing a
// token decides what that token reads back as.
template <class E>
class CEnumCommand : public CModelBasedType {
public:
    CEnumCommand(const CStringA& modelKey, std::span<const CEnumCommandEntry<E>> entries)
        : CModelBasedType(modelKey) {
        for (const auto& entry : entries) {
            m_valueToCommand.insert_or_assign(entry.GetValue(), entry.GetFirstCommand());
            for (int i = 0; i < entry.GetCount(); ++i)
                m_commandToValue.insert_or_assign(entry.GetAt(i), entry.GetValue());
        }
    }
    CEnumCommand(const CStringA& modelKey, std::initializer_list<CEnumCommandEntry<E>> entries)
        : CEnumCommand(modelKey,
                       std::span<const CEnumCommandEntry<E>>(entries.begin(), entries.size())) {}

    // True, with the command, when the value has a row; false and command untouched otherwise.
    bool GetCommand(E value, CStringA* command) const {
        auto it = m_valueToCommand.find(value);
        if (it == m_valueToCommand.end() || !command)
            return false;
        *command = it->second;
        return true;
    }

    // True, with the value, when the token is exactly one of the table's tokens.
    bool GetValue(std::string_view token, E* value) const {
        auto it = m_commandToValue.find(token);
        if (it == m_commandToValue.end() || !value)
            return false;
        *value = it->second;
        return true;
    }

    // Length in bytes of the longest token; 0 for a table without tokens.
    int GetMaxCommandLength() const {
        int longest = 0;
        for (const auto& [token, value] : m_commandToValue)
            longest = std::max(longest, token.GetLength());
        return longest;
    }

private:
    std::unordered_map<E, CStringA> m_valueToCommand;
    std::unordered_map<CStringA, E, vocabulary_detail::TokenHash, vocabulary_detail::TokenEqual>
        m_commandToValue;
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

// The converter of one enumerated property: its tables by model key, and the length of the
// longest token of all of them. Built once, then only read, so conversions need no lock.
template <class E>
class CEnumCommandConverter final : public IEnumCommandConverter {
public:
    using Table = CEnumCommand<E>;

    explicit CEnumCommandConverter(std::vector<std::unique_ptr<Table>> tables) {
        // The longest token counts every table given, also one the map does not enter; take it
        // before registration, which releases such a table at once.
        for (const auto& table : tables)
            if (table)
                m_maxCommandLength = std::max(m_maxCommandLength, table->GetMaxCommandLength());
        for (auto& table : tables)
            m_tables.Add(std::move(table));
    }

    // The table of the model, else the default table, else null.
    const Table* FindCommandTable(const CStringA& model) const {
        if (const Table* table = m_tables.Lookup(model))
            return table;
        return m_tables.Lookup(vocabulary_detail::EmptyCommand());
    }

    bool ConvertToCommand(const CStringA& model, E value, CStringA* command) const {
        const Table* table = FindCommandTable(model);
        return table && table->GetCommand(value, command);
    }

    // The reply is trimmed of white space at both ends; inner blanks and letter case stay.
    bool ConvertFromCommand(const CStringA& model, const CStringA& reply, E* value) const {
        const Table* table = FindCommandTable(model);
        return table && table->GetValue(vocabulary_detail::TrimWhiteSpace(reply.view()), value);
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

    int GetMaxCommandLength() const override { return m_maxCommandLength; }

private:
    int m_maxCommandLength = 0;
    CModelBasedMap<Table> m_tables;
};

} // namespace qv
