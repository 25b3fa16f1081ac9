// The COM-support exception: a failed HRESULT thrown through C++ code (the configuration-store
// wrappers use it), caught and turned back into an HRESULT before any COM-style boundary.
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "platform/wintypes.h"

class _com_error : public std::exception {
public:
    explicit _com_error(HRESULT hr) noexcept : hr_(hr) { SetCodeText(); }
    _com_error(HRESULT hr, std::string description) noexcept
        : hr_(hr), description_(std::move(description)) {
        SetCodeText();
    }

    HRESULT Error() const noexcept { return hr_; }
    // The error's description, empty when none was given.
    const std::string& Description() const noexcept { return description_; }
    const char* what() const noexcept override {
        return description_.empty() ? code_text_ : description_.c_str();
    }

private:
    void SetCodeText() noexcept {
        std::snprintf(code_text_, sizeof code_text_, "COM error 0x%08X",
                      static_cast<unsigned>(hr_));
    }

    HRESULT hr_;
    std::string description_;
    char code_text_[32];
};

[[noreturn]] inline void _com_raise_error(HRESULT hr) {
    throw _com_error(hr);
}
[[noreturn]] inline void _com_raise_error(HRESULT hr, std::string description) {
    throw _com_error(hr, std::move(description));
}

// Throws _com_error for a failed HRESULT; success codes (S_FALSE included) pass.
inline void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr))
        _com_raise_error(hr);
}
