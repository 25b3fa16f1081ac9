// One cached attribute value of a node with its valid flag: the store of simulated values.
#pragma once

#include <new>
#include <type_traits>

#include "platform/oleauto.h"
#include "platform/wintypes.h"

namespace qv {

class CCacheEntryBase {
public:
    CCacheEntryBase() = default;
    CCacheEntryBase(const CCacheEntryBase&) = delete;
    CCacheEntryBase& operator=(const CCacheEntryBase&) = delete;
    virtual ~CCacheEntryBase() = default;

    virtual void Invalidate() { m_valid = false; }
    virtual void SetValid() { m_valid = true; }
    virtual bool IsValid() const { return m_valid; }

private:
    bool m_valid = false;
};

// A value of a plain type: an integer, a real or an enumeration. Each value type has its own
// class, so an entry can only be read back as the type it was created with.
template <class T>
class CCacheEntry final : public CCacheEntryBase {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>,
                  "cache entries hold plain values or BSTRs");

public:
    // False (out untouched) while the entry is not valid.
    bool GetValue(T* out) const {
        if (!IsValid() || !out)
            return false;
        *out = m_value;
        return true;
    }
    void SetValue(T value) {
        m_value = value;
        SetValid();
    }

private:
    T m_value{};
};

// A text value: the entry owns its copy of the string.
template <>
class CCacheEntry<BSTR> final : public CCacheEntryBase {
public:
    ~CCacheEntry() override { SysFreeString(m_value); }

    void Invalidate() override {
        SysFreeString(m_value);
        m_value = nullptr;
        CCacheEntryBase::Invalidate();
    }
    // False (out untouched) while the entry is not valid; else a new copy the caller frees.
    // Throws std::bad_alloc when the copy cannot be made (the entry point turns it into
    // E_OUTOFMEMORY).
    bool GetValue(BSTR* out) const {
        if (!IsValid() || !out)
            return false;
        *out = Copy(m_value);
        return true;
    }
    // Stores a copy of value (null stays null). Throws std::bad_alloc, keeping the old value,
    // when the copy cannot be made.
    void SetValue(BSTR value) {
        BSTR copy = Copy(value);
        SysFreeString(m_value);
        m_value = copy;
        SetValid();
    }

private:
    static BSTR Copy(BSTR s) {
        if (!s)
            return nullptr;
        BSTR copy = SysAllocStringLen(s, SysStringLen(s));
        if (!copy)
            throw std::bad_alloc();
        return copy;
    }

    BSTR m_value = nullptr;
};

} // namespace qv
