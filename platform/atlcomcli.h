// CComBSTR and CComVariant: owning wrappers of BSTR and VARIANT.
#pragma once

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/oleauto.h"

// Owns one BSTR. Allocation failures in constructors and operators throw std::bad_alloc;
// the HRESULT-returning members report E_OUTOFMEMORY instead.
class CComBSTR {
public:
    // A null pointer stands for the empty string in Length, View and content comparison; only the
    // comparison with nullptr tells the two apart.
    BSTR m_str = nullptr;

    CComBSTR() noexcept = default;
    CComBSTR(std::nullptr_t) noexcept {}
    // explicit, so an int never silently becomes a string. Count throws bad_alloc for a negative
    // size or one above 0x7FFFFFFF before anything is allocated.
    explicit CComBSTR(int nSize) : m_str(Checked(SysAllocStringLen(nullptr, Count(nSize)))) {}
    // sz must hold at least nSize units.
    CComBSTR(int nSize, LPCOLESTR sz) : m_str(Checked(SysAllocStringLen(sz, Count(nSize)))) {}
    // A null psz gives a null string rather than an allocated empty one.
    CComBSTR(LPCOLESTR psz) : m_str(psz ? Checked(SysAllocString(psz)) : nullptr) {}
    CComBSTR(std::u16string_view s)
        : m_str(Checked(SysAllocStringLen(s.data(), Count(s.size())))) {}
    // Narrow text is UTF-8.
    CComBSTR(const char* psz) : m_str(psz ? Checked(SysAllocStringUtf8(psz)) : nullptr) {}
    CComBSTR(std::string_view s) : m_str(Checked(SysAllocStringUtf8(s))) {}
    CComBSTR(const std::string& s) : CComBSTR(std::string_view(s)) {}
    // Copying a null string allocates nothing. A non-null string is copied through Copy, which
    // works by byte length.
    CComBSTR(const CComBSTR& o) : m_str(o.m_str ? Checked(o.Copy()) : nullptr) {}
    CComBSTR(CComBSTR&& o) noexcept : m_str(std::exchange(o.m_str, nullptr)) {}
    ~CComBSTR() { SysFreeString(m_str); }

    // The copy is made before the old string is freed, so a failed allocation throws and leaves
    // this string unchanged.
    CComBSTR& operator=(const CComBSTR& o) {
        if (this != std::addressof(o))
            Replace(o.m_str ? Checked(o.Copy()) : nullptr);
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& o) noexcept {
        if (this != std::addressof(o))
            Replace(std::exchange(o.m_str, nullptr));
        return *this;
    }
    CComBSTR& operator=(LPCOLESTR psz) {
        Replace(psz ? Checked(SysAllocString(psz)) : nullptr);
        return *this;
    }
    CComBSTR& operator=(const char* psz) {
        Replace(psz ? Checked(SysAllocStringUtf8(psz)) : nullptr);
        return *this;
    }
    CComBSTR& operator=(std::string_view s) {
        Replace(Checked(SysAllocStringUtf8(s)));
        return *this;
    }

    operator BSTR() const noexcept { return m_str; }
    // For out-parameters: the string must be empty (null) beforehand or it would leak.
    BSTR* operator&() noexcept { return &m_str; }
    bool operator!() const noexcept { return m_str == nullptr; }

    unsigned int Length() const noexcept { return SysStringLen(m_str); }
    unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }
    std::u16string_view View() const noexcept { return {m_str ? m_str : u"", Length()}; }
    std::string ToUtf8() const { return BstrToUtf8(m_str); }

    // A new copy of the string (null for a null string or when memory runs out).
    BSTR Copy() const noexcept {
        // Copying by byte length keeps strings whose byte length is odd; a copy by unit count
        // would drop the last byte.
        return m_str ? SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), ByteLength())
                     : nullptr;
    }
    HRESULT CopyTo(BSTR* pbstr) const noexcept {
        if (!pbstr)
            return E_POINTER;
        *pbstr = Copy();
        // A null result counts as a failure only when there was a string to copy.
        return (*pbstr || !m_str) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT CopyTo(VARIANT* pvar) const noexcept {
        if (!pvar)
            return E_POINTER;
        BSTR b = Copy();
        if (!b && m_str)
            return E_OUTOFMEMORY;
        pvar->vt = VT_BSTR;
        pvar->bstrVal = b;
        return S_OK;
    }
    void Attach(BSTR src) noexcept { Replace(src); }
    BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
    void Empty() noexcept { Replace(nullptr); }

    // A negative length is refused, and lpsz must hold nLen units.
    HRESULT Append(LPCOLESTR lpsz, int nLen) noexcept {
        if (nLen < 0)
            return E_INVALIDARG;
        return AppendUnits(lpsz, static_cast<std::size_t>(nLen));
    }
    HRESULT Append(LPCOLESTR lpsz) noexcept {
        return lpsz ? AppendUnits(lpsz, std::char_traits<char16_t>::length(lpsz)) : S_OK;
    }
    HRESULT Append(const CComBSTR& o) noexcept { return AppendBSTR(o.m_str); }
    HRESULT AppendBSTR(BSTR p) noexcept { return AppendUnits(p, SysStringLen(p)); }
    HRESULT Append(char16_t ch) noexcept { return AppendUnits(&ch, 1); }
    HRESULT Append(std::string_view utf8) noexcept {
        // The converted text is owned by tail, so it is freed whatever AppendBSTR returns.
        CComBSTR tail;
        tail.m_str = SysAllocStringUtf8(utf8);
        return tail.m_str ? AppendBSTR(tail.m_str) : E_OUTOFMEMORY;
    }
    HRESULT Append(const char* utf8) noexcept {
        return utf8 ? Append(std::string_view(utf8)) : S_OK;
    }

    // Any failed Append throws bad_alloc. Because AppendUnits swaps in the new string only on
    // success, the string is unchanged when this throws.
    CComBSTR& operator+=(const CComBSTR& o) { return ThrowIfFailed(Append(o)); }
    CComBSTR& operator+=(LPCOLESTR psz) { return ThrowIfFailed(Append(psz)); }
    CComBSTR& operator+=(std::string_view utf8) { return ThrowIfFailed(Append(utf8)); }
    CComBSTR& operator+=(const char* utf8) { return ThrowIfFailed(Append(utf8)); }

    // Content comparison; a null string equals an empty one.
    friend bool operator==(const CComBSTR& a, const CComBSTR& b) noexcept {
        return a.View() == b.View();
    }
    friend bool operator==(const CComBSTR& a, LPCOLESTR b) noexcept {
        return a.View() == std::u16string_view(b ? b : u"");
    }
    // The only comparison that tells a null string from an empty one.
    friend bool operator==(const CComBSTR& a, std::nullptr_t) noexcept {
        return a.m_str == nullptr;
    }

private:
    static BSTR Checked(BSTR b) {
        if (!b)
            throw std::bad_alloc();
        return b;
    }
    template <class N>
    static UINT Count(N n) {
        // Negative counts and counts above 0x7FFFFFFF throw bad_alloc. The cast through unsigned
        // long long checks int and size_t arguments the same way.
        if (n < 0 || static_cast<unsigned long long>(n) > 0x7FFFFFFFull)
            throw std::bad_alloc();
        return static_cast<UINT>(n);
    }
    void Replace(BSTR b) noexcept { SysFreeString(std::exchange(m_str, b)); }
    CComBSTR& ThrowIfFailed(HRESULT hr) {
        if (FAILED(hr))
            throw std::bad_alloc();
        return *this;
    }
    // Builds a new string of old plus n units and frees the old one only after both copies, which
    // is why p may point into m_str. For example, appending 3 units to a 4-unit string allocates 7
    // units, then copies 4 and 3. Appending nothing to a null string still allocates an empty
    // string.
    HRESULT AppendUnits(const OLECHAR* p, std::size_t n) noexcept {
        if (n == 0 && m_str)
            return S_OK;
        UINT old = Length();
        // Written as n > limit - old so the sum cannot wrap around, since old never exceeds the
        // limit.
        if (n > 0x7FFFFFFFu - old)
            return E_OUTOFMEMORY;
        BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(old + n));
        if (!b)
            return E_OUTOFMEMORY;
        if (old)
            std::memcpy(b, m_str, old * sizeof(OLECHAR));
        if (n)
            std::memcpy(b + old, p, n * sizeof(OLECHAR)); // p may point into m_str
        Replace(b);
        return S_OK;
    }
};

// A VARIANT that clears itself. Allocation failures in constructors and assignments leave
// VT_ERROR with E_OUTOFMEMORY in scode instead of throwing.
class CComVariant : public tagVARIANT {
public:
    CComVariant() noexcept { VariantInit(this); }
    CComVariant(const VARIANT& src) noexcept {
        VariantInit(this);
        InternalCopy(&src);
    }
    CComVariant(const CComVariant& src) noexcept : CComVariant(static_cast<const VARIANT&>(src)) {}
    // The value's bits are taken over and the source is reset to VT_EMPTY, so no string or
    // reference is copied or freed twice.
    CComVariant(CComVariant&& src) noexcept {
        VariantInit(this);
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&src), sizeof(VARIANT));
        VariantInit(&src);
    }
    // A null psz gives VT_BSTR with a null bstrVal. Only a failed allocation from a non-null
    // source becomes VT_ERROR with E_OUTOFMEMORY.
    CComVariant(LPCOLESTR psz) noexcept { SetString(psz ? SysAllocString(psz) : nullptr, psz); }
    CComVariant(const char* psz) noexcept {
        SetString(psz ? SysAllocStringUtf8(psz) : nullptr, psz);
    }
    // An empty view whose data() is null cannot be told from no string, so a null allocation
    // result here gives a null VT_BSTR rather than VT_ERROR.
    CComVariant(std::string_view s) noexcept { SetString(SysAllocStringUtf8(s), s.data()); }
    CComVariant(const CComBSTR& s) noexcept { SetString(s.Copy(), s.m_str); }
    CComVariant(bool b) noexcept {
        Set(VT_BOOL, &VARIANT::boolVal, b ? VARIANT_TRUE : VARIANT_FALSE);
    }
    CComVariant(char v) noexcept { Set(VT_I1, &VARIANT::cVal, v); }
    CComVariant(BYTE v) noexcept { Set(VT_UI1, &VARIANT::bVal, v); }
    CComVariant(short v) noexcept { Set(VT_I2, &VARIANT::iVal, v); }
    CComVariant(unsigned short v) noexcept { Set(VT_UI2, &VARIANT::uiVal, v); }
    // VT_I4 by default; VT_ERROR or VT_INT may be asked for.
    CComVariant(int v, VARTYPE vtSrc = VT_I4) noexcept {
        VariantInit(this);
        vt = (vtSrc == VT_ERROR || vtSrc == VT_INT) ? vtSrc : VARTYPE{VT_I4};
        lVal = v;
    }
    CComVariant(unsigned int v, VARTYPE vtSrc = VT_UI4) noexcept {
        VariantInit(this);
        vt = vtSrc == VT_UINT ? vtSrc : VARTYPE{VT_UI4};
        ulVal = v;
    }
    // long is stored as VT_I8 whatever its width on the platform, and unsigned long likewise as
    // VT_UI8.
    CComVariant(long v) noexcept { Set(VT_I8, &VARIANT::llVal, v); }
    CComVariant(long long v) noexcept { Set(VT_I8, &VARIANT::llVal, v); }
    CComVariant(unsigned long v) noexcept { Set(VT_UI8, &VARIANT::ullVal, v); }
    CComVariant(unsigned long long v) noexcept { Set(VT_UI8, &VARIANT::ullVal, v); }
    CComVariant(float v) noexcept { Set(VT_R4, &VARIANT::fltVal, v); }
    // VT_R8 by default; VT_DATE may be asked for.
    CComVariant(double v, VARTYPE vtSrc = VT_R8) noexcept {
        VariantInit(this);
        vt = vtSrc == VT_DATE ? vtSrc : VARTYPE{VT_R8};
        dblVal = v;
    }
    CComVariant(CY v) noexcept { Set(VT_CY, &VARIANT::cyVal, v); }
    CComVariant(IUnknown* p) noexcept { SetObject(VT_UNKNOWN, p); }
    CComVariant(IDispatch* p) noexcept { SetObject(VT_DISPATCH, p); }
    // Copies the array; the variant's type is VT_ARRAY with the array's element type (a null
    // array gives VT_EMPTY).
    CComVariant(const SAFEARRAY* psa) noexcept {
        VariantInit(this);
        SetArray(psa);
    }
    ~CComVariant() { (void)Clear(); }

    CComVariant& operator=(const CComVariant& src) noexcept {
        if (this != &src)
            InternalCopy(&src);
        return *this;
    }
    CComVariant& operator=(const VARIANT& src) noexcept {
        if (static_cast<VARIANT*>(this) != &src)
            InternalCopy(&src);
        return *this;
    }
    // The current value is cleared before being overwritten. The source's bits then move over, and
    // the source is reset, as in the move constructor.
    CComVariant& operator=(CComVariant&& src) noexcept {
        if (this != &src) {
            (void)Clear();
            std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&src), sizeof(VARIANT));
            VariantInit(&src);
        }
        return *this;
    }
    // Every other assignment builds the new value first and moves it in.
    template <class T>
    requires std::is_constructible_v<CComVariant, T> CComVariant& operator=(T&& v) noexcept {
        // The temporary is built first and then move-assigned, which releases the old value. For
        // example, assigning "abc" when memory runs out leaves VT_ERROR with E_OUTOFMEMORY instead
        // of the old value.
        return *this = CComVariant(std::forward<T>(v));
    }

    HRESULT Clear() noexcept { return VariantClear(this); }
    HRESULT Copy(const VARIANT* src) noexcept { return VariantCopy(this, src); }
    // Only VT_BSTR is copied, and no other type is converted. The copy works by byte length, as in
    // CComBSTR::Copy.
    HRESULT CopyTo(BSTR* pstrDest) const noexcept {
        if (!pstrDest)
            return E_POINTER;
        if (vt != VT_BSTR)
            return DISP_E_TYPEMISMATCH;
        *pstrDest = bstrVal ? SysAllocStringByteLen(reinterpret_cast<const char*>(bstrVal),
                                                    SysStringByteLen(bstrVal))
                            : nullptr;
        return (*pstrDest || !bstrVal) ? S_OK : E_OUTOFMEMORY;
    }
    // Takes the source's value; the source becomes VT_EMPTY.
    HRESULT Attach(VARIANT* pSrc) noexcept {
        if (!pSrc)
            return E_INVALIDARG;
        // If Clear fails, both variants are left untouched. Otherwise the source's type is reset
        // without clearing it, so ownership of its value moves here.
        HRESULT hr = Clear();
        if (FAILED(hr))
            return hr;
        std::memcpy(static_cast<VARIANT*>(this), pSrc, sizeof(VARIANT));
        pSrc->vt = VT_EMPTY;
        return S_OK;
    }
    // Hands the value to pDest (cleared first); this becomes VT_EMPTY.
    HRESULT Detach(VARIANT* pDest) noexcept {
        if (!pDest)
            return E_POINTER;
        // pDest is cleared, so it must hold an initialised VARIANT beforehand.
        HRESULT hr = VariantClear(pDest);
        if (FAILED(hr))
            return hr;
        std::memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
        // Only vt is reset; the remaining bits stay in place but are ignored while the type is
        // VT_EMPTY.
        vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) noexcept {
        // With no source, the variant converts in place, using no flags.
        return VariantChangeType(this, pSrc ? pSrc : this, 0, vtNew);
    }

    // Same type and same value (strings by content, objects and arrays by identity).
    bool operator==(const VARIANT& o) const noexcept {
        if (vt != o.vt)
            return false;
        switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_BSTR:
            return std::u16string_view(bstrVal ? bstrVal : u"", SysStringLen(bstrVal)) ==
                   std::u16string_view(o.bstrVal ? o.bstrVal : u"", SysStringLen(o.bstrVal));
        case VT_I1:
        case VT_UI1:
            // VT_I1 and VT_UI1 are both one byte wide, so comparing bVal covers both types.
            return bVal == o.bVal;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            // VT_BOOL values are 16 bits wide and compare through iVal, like VT_I2 and VT_UI2.
            return iVal == o.iVal;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return lVal == o.lVal;
        case VT_R4:
            // Floating-point values compare with ==, so NaN never equals itself and 0.0 equals
            // -0.0.
            return fltVal == o.fltVal;
        case VT_R8:
        case VT_DATE:
            return dblVal == o.dblVal;
        default:
            return llVal == o.llVal; // 64-bit values, pointers
        }
    }
    bool operator!=(const VARIANT& o) const noexcept { return !(*this == o); }

private:
    template <class M, class V>
    void Set(VARTYPE t, M VARIANT::*member, V v) noexcept {
        VariantInit(this);
        vt = t;
        // The value is cast to the member's type; for example, a BYTE is stored into bVal.
        this->*member = static_cast<M>(v);
    }
    void SetError(HRESULT hr) noexcept {
        VariantInit(this);
        vt = VT_ERROR;
        scode = hr;
    }
    // b is the new copy; source tells whether a null b means "no string" or "no memory".
    void SetString(BSTR b, const void* source) noexcept {
        VariantInit(this);
        // With a null copy, a non-null source means the allocation failed, while a null source
        // means there was no string to begin with.
        if (!b && source) {
            SetError(E_OUTOFMEMORY);
            return;
        }
        vt = VT_BSTR;
        bstrVal = b;
    }
    // Takes its own reference. A null pointer gives VT_UNKNOWN or VT_DISPATCH with a null value,
    // not VT_EMPTY.
    void SetObject(VARTYPE t, IUnknown* p) noexcept {
        VariantInit(this);
        vt = t;
        punkVal = p;
        if (p)
            p->AddRef();
    }
    // The caller has already initialised the variant, so every early return leaves VT_EMPTY or
    // VT_ERROR. For example, an array of VT_I4 elements gives VT_ARRAY | VT_I4.
    void SetArray(const SAFEARRAY* psa) noexcept {
        if (!psa)
            return; // stays VT_EMPTY
        VARTYPE elem = VT_EMPTY;
        auto* src = const_cast<SAFEARRAY*>(psa);
        SAFEARRAY* copy = nullptr;
        if (FAILED(SafeArrayGetVartype(src, &elem)))
            return SetError(E_INVALIDARG);
        HRESULT hr = SafeArrayCopy(src, &copy);
        if (FAILED(hr))
            return SetError(hr);
        vt = static_cast<VARTYPE>(VT_ARRAY | elem);
        parray = copy;
    }
    void InternalCopy(const VARIANT* src) noexcept {
        // A failed copy never keeps the old value: the variant is cleared and becomes VT_ERROR
        // carrying the code VariantCopy returned.
        HRESULT hr = VariantCopy(this, src);
        if (FAILED(hr)) {
            (void)Clear();
            SetError(hr);
        }
    }
};
