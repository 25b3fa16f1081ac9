// CComSafeArray<T>: an owning wrapper of a one-dimensional SAFEARRAY.
// The wrapped array stays locked while the wrapper owns it (so its data pointer is stable and
// no one else can destroy or resize it); Detach unlocks it before handing it out.
#pragma once

#include <new>
#include <utility>

#include "platform/oleauto.h"

template <class T>
struct SafeArrayElementType; // element types with a fixed VARTYPE

template <>
struct SafeArrayElementType<BYTE> {
    static constexpr VARTYPE vt = VT_UI1;
};
template <>
struct SafeArrayElementType<SHORT> { // also VARIANT_BOOL, which is the same type
    static constexpr VARTYPE vt = VT_I2;
};
template <>
struct SafeArrayElementType<LONG> {
    static constexpr VARTYPE vt = VT_I4;
};
template <>
struct SafeArrayElementType<LONGLONG> {
    static constexpr VARTYPE vt = VT_I8;
};
template <>
struct SafeArrayElementType<FLOAT> {
    static constexpr VARTYPE vt = VT_R4;
};
template <>
struct SafeArrayElementType<DOUBLE> {
    static constexpr VARTYPE vt = VT_R8;
};
template <>
struct SafeArrayElementType<BSTR> {
    static constexpr VARTYPE vt = VT_BSTR;
};
template <>
struct SafeArrayElementType<VARIANT> {
    static constexpr VARTYPE vt = VT_VARIANT;
};

template <class T, VARTYPE VarType = SafeArrayElementType<T>::vt>
class CComSafeArray {
public:
    SAFEARRAY* m_psa = nullptr;

    CComSafeArray() noexcept = default;
    // Throws std::bad_alloc when the array cannot be created.
    explicit CComSafeArray(ULONG count, LONG lowerBound = 0) {
        if (FAILED(Create(count, lowerBound)))
            throw std::bad_alloc();
    }
    // Copies src (which must have the element type); throws std::bad_alloc on failure.
    explicit CComSafeArray(const SAFEARRAY* src) {
        if (src && FAILED(CopyFrom(src)))
            throw std::bad_alloc();
    }
    CComSafeArray(const CComSafeArray& o) : CComSafeArray(o.m_psa) {}
    CComSafeArray(CComSafeArray&& o) noexcept : m_psa(std::exchange(o.m_psa, nullptr)) {}
    ~CComSafeArray() { (void)Destroy(); }

    CComSafeArray& operator=(const CComSafeArray& o) {
        if (this != &o) {
            if (o.m_psa) {
                if (FAILED(CopyFrom(o.m_psa)))
                    throw std::bad_alloc();
            } else {
                (void)Destroy();
            }
        }
        return *this;
    }
    CComSafeArray& operator=(CComSafeArray&& o) noexcept {
        if (this != &o) {
            (void)Destroy();
            m_psa = std::exchange(o.m_psa, nullptr);
        }
        return *this;
    }

    HRESULT Create(ULONG count = 0, LONG lowerBound = 0) noexcept {
        SAFEARRAY* psa = SafeArrayCreateVector(VarType, lowerBound, count);
        if (!psa)
            return E_OUTOFMEMORY;
        return Take(psa);
    }
    // Takes ownership of psa, which must be one-dimensional with the element type.
    HRESULT Attach(const SAFEARRAY* psa) noexcept {
        if (!psa)
            return E_INVALIDARG;
        auto* p = const_cast<SAFEARRAY*>(psa);
        VARTYPE vt;
        if (p->cDims != 1 || FAILED(SafeArrayGetVartype(p, &vt)) || vt != VarType)
            return E_INVALIDARG;
        if (p == m_psa)
            return S_OK;
        return Take(p);
    }
    // Gives up ownership; the returned array is unlocked.
    SAFEARRAY* Detach() noexcept {
        if (m_psa)
            (void)SafeArrayUnlock(m_psa);
        return std::exchange(m_psa, nullptr);
    }
    HRESULT Destroy() noexcept {
        if (!m_psa)
            return S_OK;
        HRESULT hr = SafeArrayUnlock(m_psa);
        if (SUCCEEDED(hr))
            hr = SafeArrayDestroy(m_psa);
        if (FAILED(hr)) {
            (void)SafeArrayLock(m_psa); // still ours
            return hr;
        }
        m_psa = nullptr;
        return S_OK;
    }
    HRESULT CopyFrom(const SAFEARRAY* src) noexcept {
        if (!src)
            return E_INVALIDARG;
        auto* p = const_cast<SAFEARRAY*>(src);
        VARTYPE vt;
        if (p->cDims != 1 || FAILED(SafeArrayGetVartype(p, &vt)) || vt != VarType)
            return E_INVALIDARG;
        SAFEARRAY* copy = nullptr;
        HRESULT hr = SafeArrayCopy(p, &copy);
        if (FAILED(hr))
            return hr;
        return Take(copy);
    }
    // A new unlocked copy for the caller.
    HRESULT CopyTo(SAFEARRAY** ppsa) const noexcept {
        if (!ppsa)
            return E_POINTER;
        return SafeArrayCopy(m_psa, ppsa);
    }

    ULONG GetCount() const noexcept { return m_psa ? m_psa->rgsabound[0].cElements : 0; }
    LONG GetLowerBound() const noexcept { return m_psa ? m_psa->rgsabound[0].lLbound : 0; }
    LONG GetUpperBound() const noexcept {
        LONG ub = 0;
        if (m_psa)
            (void)SafeArrayGetUBound(m_psa, 1, &ub);
        return ub;
    }
    VARTYPE GetType() const noexcept { return VarType; }
    SAFEARRAY** GetSafeArrayPtr() noexcept { return &m_psa; }
    operator SAFEARRAY*() const noexcept { return m_psa; }

    // Index counts from the lower bound, as in the array itself. Unchecked, like operator[].
    T& GetAt(LONG index) const noexcept {
        return static_cast<T*>(m_psa->pvData)[index - GetLowerBound()];
    }
    T& operator[](LONG index) const noexcept { return GetAt(index); }

    // Stores a copy of value (BSTR and VARIANT are copied unless copy is false, in which
    // case the array takes them over).
    HRESULT SetAt(LONG index, const T& value, bool copy = true) noexcept {
        if (!m_psa)
            return E_UNEXPECTED;
        int64_t rel = int64_t{index} - GetLowerBound();
        if (rel < 0 || rel >= int64_t{GetCount()})
            return DISP_E_BADINDEX;
        T& slot = GetAt(index);
        if constexpr (VarType == VT_BSTR) {
            BSTR fresh = value;
            if (copy && value &&
                !(fresh = SysAllocStringByteLen(reinterpret_cast<const char*>(value),
                                                SysStringByteLen(value))))
                return E_OUTOFMEMORY;
            SysFreeString(std::exchange(slot, fresh));
            return S_OK;
        } else if constexpr (VarType == VT_VARIANT) {
            if (copy)
                return VariantCopy(&slot, &value);
            HRESULT hr = VariantClear(&slot);
            if (SUCCEEDED(hr))
                slot = value;
            return hr;
        } else {
            slot = value;
            return S_OK;
        }
    }
    // Appends one element.
    HRESULT Add(const T& value, bool copy = true) noexcept {
        if (!m_psa) {
            HRESULT hr = Create();
            if (FAILED(hr))
                return hr;
        }
        ULONG n = GetCount();
        HRESULT hr = Resize(n + 1, GetLowerBound());
        if (FAILED(hr))
            return hr;
        return SetAt(GetLowerBound() + static_cast<LONG>(n), value, copy);
    }
    // Resizes (elements beyond the new count are released, new ones are zero).
    HRESULT Resize(ULONG count, LONG lowerBound = 0) noexcept {
        if (!m_psa)
            return Create(count, lowerBound);
        SAFEARRAYBOUND bound{count, lowerBound};
        HRESULT hr = SafeArrayUnlock(m_psa);
        if (FAILED(hr))
            return hr;
        hr = SafeArrayRedim(m_psa, &bound);
        (void)SafeArrayLock(m_psa);
        return hr;
    }

private:
    HRESULT Take(SAFEARRAY* psa) noexcept {
        HRESULT hr = SafeArrayLock(psa);
        if (FAILED(hr))
            return hr;
        if (FAILED(Destroy())) {
            (void)SafeArrayUnlock(psa);
            return E_UNEXPECTED;
        }
        m_psa = psa;
        return S_OK;
    }
};
