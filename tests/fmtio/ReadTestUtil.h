// Helpers for the read-engine tests: Scan over the in-memory buffer, and an enumeration
// formatter with small keyword tables.
#pragma once

#include <cstdarg>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fmtio/FakeBuffer.h"
#include "fmtio/FormattedIo.h"

namespace qv::test {

// What a read answers when the reply holds more than it took.
inline constexpr HRESULT MORE = S_IO_MORE_DATA;

// Packs the variable arguments into a VaList and passes its address, so Scan takes them in the
// order of the format. va_end runs only after Scan returns.
inline HRESULT ScanWith(IIoBuffer& buffer, IEnumFormatter* formatter, const char* format, ...) {
    VaList args;
    va_start(args.ap, format);
    HRESULT hr = CFormattedIo::Scan(&buffer, formatter, format, &args);
    va_end(args.ap);
    return hr;
}

// Keyword tables by type name (case-insensitive names, exact keywords).
class CTestEnumFormatter final : public IEnumFormatter {
public:
    // Returned by FormatEnum and ParseEnum when no keyword matches; tests compare results against
    // it.
    static constexpr HRESULT kUnknownKeyword = MakeHResult(0x80040017u);

    CTestEnumFormatter() {
        tables_["Coupling"] = {{"AC", 0}, {"DC", 1}, {"EDGE", 2}};
        // "Long" holds "EDGE,AC", a keyword with a comma inside it, so a reader must be able to
        // take text past a comma.
        tables_["Long"] = {{"AC", 0}, {"EDGE,AC", 1}, {"LONGNAME", 2}};
        tables_["VARIANT_BOOL"] = {{"OFF", 0}, {"ON", -1}, {"0", 0}, {"1", -1}};
    }
    // Returns the first keyword with the value, in table order: for VARIANT_BOOL, 0 gives "OFF",
    // not "0".
    HRESULT FormatEnum(const CStringA& type, int value, CStringA* keyword) override {
        for (auto& [k, v] : Table(type))
            if (v == value) {
                *keyword = k.c_str();
                return S_OK;
            }
        return kUnknownKeyword;
    }
    HRESULT ParseEnum(const CStringA& type, const CStringA& text, int* value) override {
        // Records the text the reader handed over, so a test can inspect exactly what was parsed.
        lastText_ = std::string(text.view());
        for (auto& [k, v] : Table(type))
            if (k == text.view()) {
                *value = v;
                return S_OK;
            }
        return kUnknownKeyword;
    }
    // Length of the longest keyword for the type: 8 for Long ("LONGNAME"), 4 for Coupling, 0 for
    // an unknown type.
    int GetMaxEnumLength(const CStringA& type) override {
        int n = 0;
        for (auto& [k, v] : Table(type))
            n = std::max(n, static_cast<int>(k.size()));
        return n;
    }
    const std::string& LastText() const { return lastText_; }

private:
    // Type names are matched without regard to case, so "variant_bool" finds VARIANT_BOOL. An
    // unknown name gets one static empty table, so the reference returned stays valid.
    const std::vector<std::pair<std::string, int>>& Table(const CStringA& type) {
        for (auto& [name, table] : tables_)
            if (CStringA(name.c_str()).CompareNoCase(type) == 0)
                return table;
        static const std::vector<std::pair<std::string, int>> empty;
        return empty;
    }
    std::map<std::string, std::vector<std::pair<std::string, int>>> tables_;
    std::string lastText_;
};

} // namespace qv::test
