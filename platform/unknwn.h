// The root COM-style interfaces. Interfaces are plain abstract classes; slot order matters only
// within this process, so no binary layout of another platform is reproduced.
#pragma once

#include "platform/wintypes.h"

// Declares the interface identifier of an interface inside its body.
#define QV_DECLARE_IID(text) static constexpr IID iid = MakeGuid(text)

struct IUnknown {
    QV_DECLARE_IID("00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// Automation base interface. Late binding is not offered: the type-information and invoke slots
// answer E_NOTIMPL where an object does not implement them.
struct IDispatch : IUnknown {
    QV_DECLARE_IID("00020400-0000-0000-C000-000000000046");

protected:
    ~IDispatch() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::iid;
inline constexpr IID IID_IDispatch = IDispatch::iid;

// The identifier of an interface type (what other toolchains spell __uuidof).
template <class T>
constexpr const IID& uuidof() {
    return T::iid;
}
