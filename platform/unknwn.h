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

struct tagVARIANT;

using DISPID = LONG;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr WORD DISPATCH_METHOD = 0x1;

// The arguments of IDispatch::Invoke, last argument first in rgvarg.
struct DISPPARAMS {
    tagVARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

// Automation base interface: late binding by member name. An object that offers no late binding
// keeps the defaults, which answer E_NOTIMPL. There is no type information.
struct IDispatch : IUnknown {
    QV_DECLARE_IID("00020400-0000-0000-C000-000000000046");
    // One dispatch identifier per name; the first name is the member.
    virtual HRESULT GetIDsOfNames(REFIID /*riid*/, LPOLESTR* /*rgszNames*/, UINT /*cNames*/,
                                  LCID /*lcid*/, DISPID* /*rgDispId*/) {
        return E_NOTIMPL;
    }
    virtual HRESULT Invoke(DISPID /*dispIdMember*/, REFIID /*riid*/, LCID /*lcid*/, WORD /*wFlags*/,
                           DISPPARAMS* /*pDispParams*/, tagVARIANT* /*pVarResult*/,
                           EXCEPINFO* /*pExcepInfo*/, UINT* /*puArgErr*/) {
        return E_NOTIMPL;
    }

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
