// Helpers for the write-engine tests: run Print over a string writer or the fake instrument
// buffer, and an enumeration formatter with a small keyword table.
#pragma once

#include <cstdarg>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fmtio/FakeBuffer.h"
#include "fmtio/FormattedIo.h"

namespace qv::writetest {

struct Written {
    HRESULT hr;
    std::string text;
};

// Print into a fresh string.
inline Written PrintText(IEnumFormatter* formatter, const char* format, ...) {
    CStringA target;
    CFormattedIo::CCStringWriter writer(&target);
    VaList args;
    va_start(args.ap, format);
    HRESULT hr = CFormattedIo::Print(&writer, formatter, format, &args);
    va_end(args.ap);
    return {hr, std::string(target.view())};
}

inline HRESULT PrintTo(IIoBuffer* buffer, IEnumFormatter* formatter, const char* format, ...) {
    VaList args;
    va_start(args.ap, format);
    HRESULT hr = CFormattedIo::Print(buffer, formatter, format, &args);
    va_end(args.ap);
    return hr;
}

// Keywords by (type name, value); type names compare as given. Records each request.
class CWriteEnumFormatter final : public IEnumFormatter {
public:
    static constexpr HRESULT kUnknown = MakeHResult(0x80040208u);

    void Add(const char* type, int value, const char* keyword) {
        keywords_[{type, value}] = keyword;
    }
    HRESULT FormatEnum(const CStringA& typeName, int value, CStringA* keyword) override {
        requests_.emplace_back(std::string(typeName.view()), value);
        auto it = keywords_.find({std::string(typeName.view()), value});
        if (it == keywords_.end())
            return kUnknown;
        *keyword = it->second.c_str();
        return S_OK;
    }
    HRESULT ParseEnum(const CStringA&, const CStringA&, int*) override { return E_NOTIMPL; }
    int GetMaxEnumLength(const CStringA&) override { return 0; }

    const std::vector<std::pair<std::string, int>>& Requests() const { return requests_; }

private:
    std::map<std::pair<std::string, int>, std::string> keywords_;
    std::vector<std::pair<std::string, int>> requests_;
};

} // namespace qv::writetest
