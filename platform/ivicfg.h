// A stand-in for the IVI Configuration Server: the configuration store object, read from an XML
// file, and the objects the driver reads from it at Initialize (driver sessions, hardware assets,
// software modules, virtual names, physical names, data components).
//
// Two layers:
// - COM-style interfaces (IIviConfigStore, IIviDriverSession, ...) whose getters return HRESULT
//   and set the thread's error information on failure;
// - thin throwing wrappers (IviConfigStorePtr, IviDriverSessionPtr, ...) in the manner of
//   imported smart pointers: each getter returns the value or throws _com_error, leaving the
//   error information on the thread for the catcher.
//
// The file format and the locations are described in docs/CONFIG_STORE.md.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "platform/comdef.h"
#include "platform/oleauto.h"
#include "platform/unknwn.h"

// ---------------------------------------------------------------------------------------------
// Class, locations, result codes
// ---------------------------------------------------------------------------------------------

inline constexpr CLSID CLSID_IviConfigStore = MakeGuid("EBC90D48-10D2-4E40-AE35-C993E127B815");
inline constexpr const char* kIviConfigStoreProgId = "IviConfigServer.IviConfigStore.1";

// Environment variables read by the store object (each time a location is asked for).
// IVIROOTDIR: the IVI root folder; the master location is <root>/Data/IviConfigurationStore.xml.
// IVI_CONFIG_STORE: the process-default location; unset or empty means "use the master".
inline constexpr const char* kIviRootDirVariable = "IVIROOTDIR";
inline constexpr const char* kIviRootDirDefault = "/opt/ivi";
inline constexpr const char* kIviConfigStoreVariable = "IVI_CONFIG_STORE";
inline constexpr const char* kIviMasterStoreRelativePath = "Data/IviConfigurationStore.xml";

// The store file does not exist (the normal case on a machine without a store).
inline constexpr HRESULT IVICONFIG_E_FILE_NOT_FOUND = MakeHResult(0x80070002u);
// The store file exists but cannot be read (permissions, a directory, an I/O error, too large).
inline constexpr HRESULT IVICONFIG_E_READ_FAILED = MakeHResult(0x8007001Eu);
// The file is not well-formed XML or does not follow the store format.
inline constexpr HRESULT IVICONFIG_E_INVALID_STORE = MakeHResult(0x80040201u);
// A collection or the store has no item of the given name.
inline constexpr HRESULT IVICONFIG_E_NOT_FOUND = MakeHResult(0x80040202u);
// A collection index outside 1..Count.
inline constexpr HRESULT IVICONFIG_E_BAD_INDEX = DISP_E_BADINDEX;

// ---------------------------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------------------------

// Every collection: Count and Item. Item takes a 1-based index (any integer VARIANT) or a name
// (VT_BSTR, compared without regard to ASCII case; the first match wins).
template <class TItem>
struct IIviCollection : IUnknown {
    using ItemType = TItem;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Item(VARIANT index, TItem** item) = 0;

protected:
    ~IIviCollection() = default;
};

struct IIviDataComponentCollection;

// A data component; its Type tells which typed interface below it also answers to.
struct IIviDataComponent : IUnknown {
    QV_DECLARE_IID("7DE468A9-135D-458F-862C-8105578A7ABE");
    virtual HRESULT get_Name(BSTR* name) = 0;
    // "String", "Integer", "Real", "Boolean", "Structure" or "APIReference".
    virtual HRESULT get_Type(BSTR* type) = 0;

protected:
    ~IIviDataComponent() = default;
};

struct IIviString : IIviDataComponent {
    QV_DECLARE_IID("98AB5593-7ADE-458D-B12B-387A0F067F46");
    virtual HRESULT get_Value(BSTR* value) = 0;

protected:
    ~IIviString() = default;
};

struct IIviInteger : IIviDataComponent {
    QV_DECLARE_IID("C4A79890-D07A-4283-BE0A-0EC3742D34D8");
    virtual HRESULT get_Value(LONG* value) = 0;

protected:
    ~IIviInteger() = default;
};

struct IIviReal : IIviDataComponent {
    QV_DECLARE_IID("FBF59639-320A-4D04-A074-9CD460C3DBCD");
    virtual HRESULT get_Value(double* value) = 0;

protected:
    ~IIviReal() = default;
};

struct IIviBoolean : IIviDataComponent {
    QV_DECLARE_IID("76FA9CE6-28FA-427A-8D0B-9A65DA1A64E7");
    virtual HRESULT get_Value(VARIANT_BOOL* value) = 0;

protected:
    ~IIviBoolean() = default;
};

// A reference to an API; its value is the referenced name, as text.
struct IIviAPIReference : IIviDataComponent {
    QV_DECLARE_IID("50A74C81-573F-4595-8F5A-4D35AAB420E4");
    virtual HRESULT get_Value(BSTR* value) = 0;

protected:
    ~IIviAPIReference() = default;
};

struct IIviStructure : IIviDataComponent {
    QV_DECLARE_IID("69A42249-7477-4501-9F67-4C139D87BF1F");
    virtual HRESULT get_DataComponents(IIviDataComponentCollection** components) = 0;

protected:
    ~IIviStructure() = default;
};

struct IIviDataComponentCollection : IIviCollection<IIviDataComponent> {
    QV_DECLARE_IID("3E72D56F-898B-4D43-A927-DFB31DB45861");

protected:
    ~IIviDataComponentCollection() = default;
};

struct IIviHardwareAsset : IUnknown {
    QV_DECLARE_IID("5E316088-3661-446E-8BF2-207AE3CB46E4");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_IOResourceDescriptor(BSTR* descriptor) = 0;

protected:
    ~IIviHardwareAsset() = default;
};

struct IIviPhysicalName : IUnknown {
    QV_DECLARE_IID("DAD30F2F-B628-4E3B-B8E4-91D16B73312D");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_RepCapName(BSTR* repCapName) = 0;

protected:
    ~IIviPhysicalName() = default;
};

struct IIviPhysicalNameCollection : IIviCollection<IIviPhysicalName> {
    QV_DECLARE_IID("27DD4E07-E3BF-41F6-B50A-E586DD1EA23E");

protected:
    ~IIviPhysicalNameCollection() = default;
};

// Virtual names Name1..NameN map to MapTo<StartingPhysicalIndex>..: one range of indices.
struct IIviVirtualRange : IUnknown {
    QV_DECLARE_IID("0A0D5D32-FCA1-47D4-AD20-75E03E60B378");
    virtual HRESULT get_Min(LONG* min) = 0;
    virtual HRESULT get_Max(LONG* max) = 0;
    virtual HRESULT get_StartingPhysicalIndex(LONG* index) = 0;

protected:
    ~IIviVirtualRange() = default;
};

// Ranges have no names: Item by name always fails.
struct IIviVirtualRangeCollection : IIviCollection<IIviVirtualRange> {
    QV_DECLARE_IID("3973D407-3832-452B-BAED-F4323FB53081");

protected:
    ~IIviVirtualRangeCollection() = default;
};

struct IIviVirtualName : IUnknown {
    QV_DECLARE_IID("5BA77123-6E36-4582-B1C3-CDD66B2E9CEB");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_MapTo(BSTR* mapTo) = 0;
    virtual HRESULT get_VirtualRanges(IIviVirtualRangeCollection** ranges) = 0;

protected:
    ~IIviVirtualName() = default;
};

struct IIviVirtualNameCollection : IIviCollection<IIviVirtualName> {
    QV_DECLARE_IID("66A86D1F-17DD-4AB9-81B3-15FCACDBC354");

protected:
    ~IIviVirtualNameCollection() = default;
};

struct IIviSoftwareModule : IUnknown {
    QV_DECLARE_IID("F84AED6D-BDAB-410E-ACA0-B3BCCFCD16D9");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_PhysicalNames(IIviPhysicalNameCollection** names) = 0;
    virtual HRESULT get_DataComponents(IIviDataComponentCollection** components) = 0;

protected:
    ~IIviSoftwareModule() = default;
};

struct IIviSoftwareModuleCollection : IIviCollection<IIviSoftwareModule> {
    QV_DECLARE_IID("91BAC16F-ECB2-4CF6-8FB2-AD15EC3EA3AC");

protected:
    ~IIviSoftwareModuleCollection() = default;
};

struct IIviDriverSession : IUnknown {
    QV_DECLARE_IID("35E97F98-BD23-4439-B5EA-4F72077582CE");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Cache(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_QueryInstrStatus(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_RangeCheck(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_RecordCoercions(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_Simulate(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_DriverSetup(BSTR* driverSetup) = 0;
    // S_OK with null when the session has no hardware asset (or no software module).
    virtual HRESULT get_HardwareAsset(IIviHardwareAsset** asset) = 0;
    virtual HRESULT get_SoftwareModule(IIviSoftwareModule** module) = 0;
    virtual HRESULT get_VirtualNames(IIviVirtualNameCollection** names) = 0;
    virtual HRESULT get_DataComponents(IIviDataComponentCollection** components) = 0;

protected:
    ~IIviDriverSession() = default;
};

struct IIviDriverSessionCollection : IIviCollection<IIviDriverSession> {
    QV_DECLARE_IID("0E6922CF-ED03-4521-B5A0-86AD47E4AA35");

protected:
    ~IIviDriverSessionCollection() = default;
};

// The store. Its collections are empty until a Deserialize succeeds; a failed Deserialize
// leaves the earlier contents in place.
struct IIviConfigStore : IUnknown {
    QV_DECLARE_IID("7B13B55F-E247-4F87-B0A0-3B7E1D6BBE75");
    // The value of IVI_CONFIG_STORE, empty when unset.
    virtual HRESULT get_ProcessDefaultLocation(BSTR* location) = 0;
    // <IVIROOTDIR or /opt/ivi>/Data/IviConfigurationStore.xml.
    virtual HRESULT get_MasterLocation(BSTR* location) = 0;
    // Reads the store file at location (a file path).
    virtual HRESULT Deserialize(BSTR location) = 0;
    virtual HRESULT get_DriverSessions(IIviDriverSessionCollection** sessions) = 0;
    virtual HRESULT get_SoftwareModules(IIviSoftwareModuleCollection** modules) = 0;
    // The driver session that a logical name refers to, or else the session of that name;
    // IVICONFIG_E_NOT_FOUND when neither exists.
    virtual HRESULT GetDriverSession(BSTR name, IIviDriverSession** session) = 0;

protected:
    ~IIviConfigStore() = default;
};

// ---------------------------------------------------------------------------------------------
// Throwing wrappers
// ---------------------------------------------------------------------------------------------

namespace ivicfg::detail {
// Throws hr as _com_error with the description of the thread's error information, which stays
// on the thread so that the code that catches can hand it on.
[[noreturn]] void RaiseError(HRESULT hr);

inline void Check(HRESULT hr) {
    if (FAILED(hr))
        RaiseError(hr);
}

// The pointee type of a getter's last (out) parameter.
template <class M>
struct OutParam;
template <class C, class... P>
struct OutParam<HRESULT (C::*)(P...)> {
    using type = std::remove_pointer_t<std::tuple_element_t<sizeof...(P) - 1, std::tuple<P...>>>;
};
} // namespace ivicfg::detail

// The wrapper of interface I: specialised below for every interface (collections share one).
template <class I>
class IviPtr;

// What every wrapper shares: ownership of one reference, QueryInterface on conversion, and the
// one getter helper that turns an out-parameter into a return value.
template <class I>
class IviPtrBase {
public:
    using Interface = I;

    IviPtrBase() noexcept = default;
    IviPtrBase(std::nullptr_t) noexcept {}
    // Adds a reference.
    explicit IviPtrBase(I* p) noexcept : m_p(p) {}
    // QueryInterface from another wrapper; null when the object does not offer I.
    template <class U>
    requires(!std::is_same_v<U, I>) explicit IviPtrBase(const IviPtrBase<U>& other) noexcept {
        if (other)
            other.GetInterfacePtr()->QueryInterface(I::iid, reinterpret_cast<void**>(&m_p.p));
    }

    I* GetInterfacePtr() const noexcept { return m_p.p; }
    I* operator->() const noexcept { return m_p.p; }
    explicit operator bool() const noexcept { return m_p.p != nullptr; }
    // Takes over a reference the caller owns.
    void Attach(I* p) noexcept { m_p.Attach(p); }
    void Release() noexcept { m_p.Release(); }

protected:
    // Calls a getter with the leading arguments given and returns its out-value: a BSTR as
    // CComBSTR, an interface as its wrapper (null allowed), anything else as is.
    template <class M, class... A>
    auto Get(M method, A&&... args) const {
        using Out = typename ivicfg::detail::OutParam<M>::type;
        RequireObject();
        if constexpr (std::is_same_v<Out, BSTR>) {
            CComBSTR value;
            ivicfg::detail::Check((m_p.p->*method)(std::forward<A>(args)..., &value));
            return value;
        } else if constexpr (std::is_pointer_v<Out>) {
            Out raw = nullptr;
            ivicfg::detail::Check((m_p.p->*method)(std::forward<A>(args)..., &raw));
            IviPtr<std::remove_pointer_t<Out>> value;
            value.Attach(raw);
            return value;
        } else {
            Out value{};
            ivicfg::detail::Check((m_p.p->*method)(std::forward<A>(args)..., &value));
            return value;
        }
    }
    template <class... P, class... A>
    void Call(HRESULT (I::*method)(P...), A&&... args) const {
        RequireObject();
        ivicfg::detail::Check((m_p.p->*method)(std::forward<A>(args)...));
    }

private:
    void RequireObject() const {
        if (!m_p)
            _com_raise_error(E_POINTER, "The configuration store object is null.");
    }

    CComPtr<I> m_p;
};

#define QV_IVIPTR_BASICS(I)                                                                        \
    using Base = IviPtrBase<I>;                                                                    \
    using Base::Base

// Collections: Count, and Item by 1-based index or by name.
template <class I>
requires requires {
    typename I::ItemType;
}
class IviPtr<I> : public IviPtrBase<I> {
public:
    QV_IVIPTR_BASICS(I);
    LONG GetCount() const { return this->Get(&I::get_Count); }
    IviPtr<typename I::ItemType> GetItem(LONG index) const {
        return this->Get(&I::get_Item, CComVariant(static_cast<int>(index)));
    }
    IviPtr<typename I::ItemType> GetItem(std::string_view name) const {
        return this->Get(&I::get_Item, CComVariant(name));
    }
};

template <>
class IviPtr<IIviDataComponent> : public IviPtrBase<IIviDataComponent> {
public:
    QV_IVIPTR_BASICS(IIviDataComponent);
    CComBSTR GetName() const { return Get(&Interface::get_Name); }
    CComBSTR GetType() const { return Get(&Interface::get_Type); }
};

// The typed components: Name, Type and Value.
template <class I>
requires std::is_base_of_v<IIviDataComponent, I> && requires {
    &I::get_Value;
}
class IviPtr<I> : public IviPtrBase<I> {
public:
    QV_IVIPTR_BASICS(I);
    CComBSTR GetName() const { return this->Get(&I::get_Name); }
    CComBSTR GetType() const { return this->Get(&I::get_Type); }
    auto GetValue() const { return this->Get(&I::get_Value); }
};

template <>
class IviPtr<IIviStructure> : public IviPtrBase<IIviStructure> {
public:
    QV_IVIPTR_BASICS(IIviStructure);
    CComBSTR GetName() const { return Get(&Interface::get_Name); }
    CComBSTR GetType() const { return Get(&Interface::get_Type); }
    IviPtr<IIviDataComponentCollection> GetDataComponents() const {
        return Get(&Interface::get_DataComponents);
    }
};

template <>
class IviPtr<IIviHardwareAsset> : public IviPtrBase<IIviHardwareAsset> {
public:
    QV_IVIPTR_BASICS(IIviHardwareAsset);
    CComBSTR GetName() const { return Get(&Interface::get_Name); }
    CComBSTR GetIOResourceDescriptor() const { return Get(&Interface::get_IOResourceDescriptor); }
};

template <>
class IviPtr<IIviPhysicalName> : public IviPtrBase<IIviPhysicalName> {
public:
    QV_IVIPTR_BASICS(IIviPhysicalName);
    CComBSTR GetName() const { return Get(&Interface::get_Name); }
    CComBSTR GetRepCapName() const { return Get(&Interface::get_RepCapName); }
};

template <>
class IviPtr<IIviVirtualRange> : public IviPtrBase<IIviVirtualRange> {
public:
    QV_IVIPTR_BASICS(IIviVirtualRange);
    LONG GetMin() const { return Get(&Interface::get_Min); }
    LONG GetMax() const { return Get(&Interface::get_Max); }
    LONG GetStartingPhysicalIndex() const { return Get(&Interface::get_StartingPhysicalIndex); }
};

template <>
class IviPtr<IIviVirtualName> : public IviPtrBase<IIviVirtualName> {
public:
    QV_IVIPTR_BASICS(IIviVirtualName);
    CComBSTR GetName() const { return Get(&Interface::get_Name); }
    CComBSTR GetMapTo() const { return Get(&Interface::get_MapTo); }
    IviPtr<IIviVirtualRangeCollection> GetVirtualRanges() const {
        return Get(&Interface::get_VirtualRanges);
    }
};

template <>
class IviPtr<IIviSoftwareModule> : public IviPtrBase<IIviSoftwareModule> {
public:
    QV_IVIPTR_BASICS(IIviSoftwareModule);
    CComBSTR GetName() const { return Get(&Interface::get_Name); }
    IviPtr<IIviPhysicalNameCollection> GetPhysicalNames() const {
        return Get(&Interface::get_PhysicalNames);
    }
    IviPtr<IIviDataComponentCollection> GetDataComponents() const {
        return Get(&Interface::get_DataComponents);
    }
};

template <>
class IviPtr<IIviDriverSession> : public IviPtrBase<IIviDriverSession> {
public:
    QV_IVIPTR_BASICS(IIviDriverSession);
    CComBSTR GetName() const { return Get(&Interface::get_Name); }
    VARIANT_BOOL GetCache() const { return Get(&Interface::get_Cache); }
    VARIANT_BOOL GetInterchangeCheck() const { return Get(&Interface::get_InterchangeCheck); }
    VARIANT_BOOL GetQueryInstrStatus() const { return Get(&Interface::get_QueryInstrStatus); }
    VARIANT_BOOL GetRangeCheck() const { return Get(&Interface::get_RangeCheck); }
    VARIANT_BOOL GetRecordCoercions() const { return Get(&Interface::get_RecordCoercions); }
    VARIANT_BOOL GetSimulate() const { return Get(&Interface::get_Simulate); }
    CComBSTR GetDriverSetup() const { return Get(&Interface::get_DriverSetup); }
    IviPtr<IIviHardwareAsset> GetHardwareAsset() const {
        return Get(&Interface::get_HardwareAsset);
    }
    IviPtr<IIviSoftwareModule> GetSoftwareModule() const {
        return Get(&Interface::get_SoftwareModule);
    }
    IviPtr<IIviVirtualNameCollection> GetVirtualNames() const {
        return Get(&Interface::get_VirtualNames);
    }
    IviPtr<IIviDataComponentCollection> GetDataComponents() const {
        return Get(&Interface::get_DataComponents);
    }
};

template <>
class IviPtr<IIviConfigStore> : public IviPtrBase<IIviConfigStore> {
public:
    QV_IVIPTR_BASICS(IIviConfigStore);
    // Creates the store through the class table; no exception, like CoCreateInstance.
    HRESULT CreateInstance(REFCLSID clsid = CLSID_IviConfigStore) noexcept {
        IIviConfigStore* raw = nullptr;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, Interface::iid,
                                      reinterpret_cast<void**>(&raw));
        Attach(SUCCEEDED(hr) ? raw : nullptr);
        return hr;
    }
    CComBSTR GetProcessDefaultLocation() const {
        return Get(&Interface::get_ProcessDefaultLocation);
    }
    CComBSTR GetMasterLocation() const { return Get(&Interface::get_MasterLocation); }
    void Deserialize(BSTR location) const { Call(&Interface::Deserialize, location); }
    void Deserialize(std::string_view location) const { Deserialize(CComBSTR(location)); }
    IviPtr<IIviDriverSessionCollection> GetDriverSessions() const {
        return Get(&Interface::get_DriverSessions);
    }
    IviPtr<IIviSoftwareModuleCollection> GetSoftwareModules() const {
        return Get(&Interface::get_SoftwareModules);
    }
    IviPtr<IIviDriverSession> GetDriverSession(std::string_view name) const {
        return Get(&Interface::GetDriverSession, CComBSTR(name).m_str);
    }
};

#undef QV_IVIPTR_BASICS

using IviConfigStorePtr = IviPtr<IIviConfigStore>;
using IviDriverSessionPtr = IviPtr<IIviDriverSession>;
using IviDriverSessionCollectionPtr = IviPtr<IIviDriverSessionCollection>;
using IviHardwareAssetPtr = IviPtr<IIviHardwareAsset>;
using IviSoftwareModulePtr = IviPtr<IIviSoftwareModule>;
using IviSoftwareModuleCollectionPtr = IviPtr<IIviSoftwareModuleCollection>;
using IviVirtualNamePtr = IviPtr<IIviVirtualName>;
using IviVirtualNameCollectionPtr = IviPtr<IIviVirtualNameCollection>;
using IviVirtualRangePtr = IviPtr<IIviVirtualRange>;
using IviVirtualRangeCollectionPtr = IviPtr<IIviVirtualRangeCollection>;
using IviPhysicalNamePtr = IviPtr<IIviPhysicalName>;
using IviPhysicalNameCollectionPtr = IviPtr<IIviPhysicalNameCollection>;
using IviDataComponentPtr = IviPtr<IIviDataComponent>;
using IviDataComponentCollectionPtr = IviPtr<IIviDataComponentCollection>;
using IviStructurePtr = IviPtr<IIviStructure>;
using IviStringPtr = IviPtr<IIviString>;
using IviIntegerPtr = IviPtr<IIviInteger>;
using IviRealPtr = IviPtr<IIviReal>;
using IviBooleanPtr = IviPtr<IIviBoolean>;
using IviAPIReferencePtr = IviPtr<IIviAPIReference>;
