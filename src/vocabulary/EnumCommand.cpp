/*
 * Implements the untyped core behind every enumeration's converter. A table maps 32-bit values to
 * the keyword that is written and maps tokens back to values. The converter finds the table for a
 * model, falling back to the one under the empty key, and then converts. Replies are trimmed
 * before the exact token lookup.
 */
#include "vocabulary/EnumCommand.h"

namespace qv {

void CEnumKeywordTable::AddRow(int32_t value, const CStringA& command,
                               const std::vector<CStringA>& tokens) {
    m_valueToCommand.insert_or_assign(value, command);
    // Every token of a row, the written one included, maps back to the value; a row without tokens
    // writes the empty command and reads nothing back.
    for (const CStringA& token : tokens)
        m_commandToValue.insert_or_assign(token, value);
}

bool CEnumKeywordTable::GetCommandOf(int32_t value, CStringA* command) const {
    auto it = m_valueToCommand.find(value);
    // A null output answers false even when the value has a row.
    if (it == m_valueToCommand.end() || !command)
        return false;
    *command = it->second;
    return true;
}

bool CEnumKeywordTable::GetValueOf(std::string_view token, int32_t* value) const {
    auto it = m_commandToValue.find(token);
    if (it == m_commandToValue.end() || !value)
        return false;
    *value = it->second;
    return true;
}

int CEnumKeywordTable::GetMaxCommandLength() const {
    int longest = 0;
    // Commands are first tokens, so measuring the tokens also covers what is written.
    for (const auto& [token, value] : m_commandToValue)
        longest = std::max(longest, token.GetLength());
    return longest;
}

CEnumKeywordConverter::CEnumKeywordConverter(
    std::vector<std::unique_ptr<CEnumKeywordTable>> tables) {
    // The longest token counts every table given, also one the map does not enter; take it
    // before registration, which releases such a table at once.
    for (const auto& table : tables)
        if (table)
            m_maxCommandLength = std::max(m_maxCommandLength, table->GetMaxCommandLength());
    for (auto& table : tables)
        m_tables.Add(std::move(table));
}

const CEnumKeywordTable* CEnumKeywordConverter::FindTable(const CStringA& model) const {
    // A model's own entry, which a family registration may have filled in, comes before the table
    // under the empty key.
    if (const CEnumKeywordTable* table = m_tables.Lookup(model))
        return table;
    return m_tables.Lookup(vocabulary_detail::EmptyCommand());
}

bool CEnumKeywordConverter::ToCommandOf(const CStringA& model, int32_t value,
                                        CStringA* command) const {
    const CEnumKeywordTable* table = FindTable(model);
    return table && table->GetCommandOf(value, command);
}

bool CEnumKeywordConverter::FromCommandOf(const CStringA& model, const CStringA& reply,
                                          int32_t* value) const {
    const CEnumKeywordTable* table = FindTable(model);
    // The trimmed view points into reply, so "  VOLT\r\n" looks up "VOLT" without making a copy.
    return table && table->GetValueOf(vocabulary_detail::TrimWhiteSpace(reply.view()), value);
}

} // namespace qv
