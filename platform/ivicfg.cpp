// The configuration store objects and the reader of the store file.
//
// Deserialize builds a complete, immutable object graph from the file and swaps it into the
// store only when the whole file was read, so the objects need no locks of their own and a
// failed read leaves the earlier contents untouched.
#include "platform/ivicfg.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/cnumber.h"
#include "platform/unicode.h"

namespace ivicfg::detail {
// Turns a failed HRESULT into a raised error whose text is the description from the thread's error
// object, when there is one. Otherwise the description is left empty.
void RaiseError(HRESULT hr) {
    std::string description;
    CComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the thread, so it is put back with SetErrorInfo
    // after its description has been copied.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        CComBSTR text;
        if (SUCCEEDED(info->GetDescription(&text)))
            description = text.ToUtf8();
        (void)SetErrorInfo(0, info); // the catcher reports it on
    }
    _com_raise_error(hr, std::move(description));
}
} // namespace ivicfg::detail

namespace {

using Text = std::u16string;

// Sets the thread's error information (source: the store's ProgID) and returns hr.
HRESULT SetConfigError(HRESULT hr, REFIID iid, std::string_view description) noexcept {
    // The ProgID is passed as the error source, so every object's failures report the same source
    // whatever interface they came through.
    return SetErrorDescription(hr, iid, kIviConfigStoreProgId, description);
}

// Folds only the 26 ASCII capitals; every other code unit, including non-ASCII letters, passes
// through unchanged.
char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Folding maps one code unit to one code unit, so strings of different lengths can never match and
// are rejected before the loop. For example, u"Cache" and u"CACHE" match, but u"Cache" and u"Cache
// " do not.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------

// Base of every object: QueryInterface over the listed interfaces, the out-parameter helpers
// and failures described on the thread.
template <class Itf, class... More>
class CConfigObject : public CComObjectRootEx, public Itf {
public:
    // Answers QueryInterface from the primary interface followed by the extra ones listed in More.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return QueryInterfaceList<Itf, More...>(this, riid, ppv);
    }

protected:
    // Returns hr after recording the description against the primary interface, so callers can
    // write `return Fail(...)` in one step.
    static HRESULT Fail(HRESULT hr, std::string_view description) {
        return SetConfigError(hr, Itf::iid, description);
    }
    // Runs a method body that allocates; no exception leaves the object.
    template <class F>
    static HRESULT Guarded(F body) noexcept {
        // A COM method must not let a C++ exception cross its boundary. An allocation failure
        // becomes E_OUTOFMEMORY and anything else becomes E_UNEXPECTED, each with its description
        // set.
        try {
            return body();
        } catch (const std::bad_alloc&) {
            return Fail(E_OUTOFMEMORY, "Out of memory.");
        } catch (...) {
            return Fail(E_UNEXPECTED, "Unexpected failure in the configuration store.");
        }
    }
    // Shared first step of every getter: a null out-parameter fails with E_POINTER before anything
    // is written.
    template <class T>
    static HRESULT NullOut(T* out) {
        return out ? S_OK : Fail(E_POINTER, "A null output argument was passed.");
    }
    // The length is passed explicitly, so the BSTR keeps the exact content of value, including
    // embedded NULs. The caller owns the returned string.
    static HRESULT Out(const Text& value, BSTR* out) {
        if (HRESULT hr = NullOut(out); FAILED(hr))
            return hr;
        *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        // SysAllocStringLen returns null only when allocation fails; an empty value still yields a
        // zero-length string.
        return *out ? S_OK : Fail(E_OUTOFMEMORY, "Out of memory.");
    }
    // Covers LONG, double and VARIANT_BOOL (a short), which are copied straight into the caller's
    // variable.
    template <class T>
    requires std::is_arithmetic_v<T>
    static HRESULT Out(T value, T* out) {
        if (HRESULT hr = NullOut(out); FAILED(hr))
            return hr;
        *out = value;
        return S_OK;
    }
    // Object-valued getters hand out the stored pointer through CopyTo. A member that was never
    // set, such as a session without a hardware asset, is passed through as it is.
    template <class I>
    static HRESULT Out(const CComPtr<I>& value, I** out) {
        if (HRESULT hr = NullOut(out); FAILED(hr))
            return hr;
        return value.CopyTo(out);
    }
};

// Adds the Name property to every named object. The reader fills m_name directly before the object
// is handed out.
template <class Itf, class... More>
class CNamed : public CConfigObject<Itf, More...> {
public:
    HRESULT get_Name(BSTR* out) override { return this->Out(m_name, out); }
    Text m_name;
};

// An immutable, ordered list filled once by the reader with Add. Lookup is by 1-based position or
// by case-insensitive name. m_items and m_names are parallel: entry i of one belongs to entry i of
// the other.
template <class Coll>
class CCollection : public CConfigObject<Coll> {
public:
    using Item = typename Coll::ItemType;

    // The count is narrowed to LONG; that is the type the interface returns.
    HRESULT get_Count(LONG* out) override {
        return this->Out(static_cast<LONG>(m_items.size()), out);
    }
    // Only a BSTR, or a BSTR reached through one level of VARIANT reference, selects by name. Any
    // other type is coerced to a 32-bit integer position, so a BSTR "2" looks for an item named
    // "2", not for the second item.
    HRESULT get_Item(VARIANT index, Item** out) override {
        return this->Guarded([&]() -> HRESULT {
            if (HRESULT hr = this->NullOut(out); FAILED(hr))
                return hr;
            *out = nullptr;
            const VARIANT* v = &index;
            if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
                v = v->pvarVal;
            if (v->vt == VT_BSTR)
                return ByName(v->bstrVal, out);
            if (v->vt == (VT_BYREF | VT_BSTR))
                return ByName(v->pbstrVal ? *v->pbstrVal : nullptr, out);
            // A value that cannot be coerced to VT_I4 (an object, an array, a non-numeric type) is
            // reported as a type mismatch rather than as a bad index.
            CComVariant number;
            if (FAILED(VariantChangeType(&number, v, 0, VT_I4)))
                return this->Fail(DISP_E_TYPEMISMATCH,
                                  "A collection item is selected by a 1-based index or a name.");
            const LONG i = number.lVal;
            // Positions are 1-based. With three items, 1..3 map to m_items[0..2], while 0, 4 and
            // negative numbers fail and the message quotes the valid range "1..3".
            if (i < 1 || static_cast<std::size_t>(i) > m_items.size())
                return this->Fail(IVICONFIG_E_BAD_INDEX, "The index " + std::to_string(i) +
                                                             " is outside 1.." +
                                                             std::to_string(m_items.size()) + ".");
            return m_items[static_cast<std::size_t>(i - 1)].CopyTo(out);
        });
    }

    // Both vectors grow together, which keeps the index pairing that ByName relies on. Pass an
    // empty name for items that must be reachable only by position.
    void Add(Item* item, Text name) {
        m_items.emplace_back(item);
        m_names.push_back(std::move(name));
    }

private:
    // The first case-insensitive match wins, so if two items share a name only the earlier one is
    // reachable by name.
    HRESULT ByName(BSTR name, Item** out) {
        // A null BSTR is treated as the empty string; SysStringLen of null is 0.
        const std::u16string_view wanted(name ? name : u"", SysStringLen(name));
        // Unnamed entries are skipped, so an empty lookup name can never select a virtual range.
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (!m_names[i].empty() && EqualNoCase(m_names[i], wanted))
                return m_items[i].CopyTo(out);
        return this->Fail(IVICONFIG_E_NOT_FOUND, "The configuration store has no item named '" +
                                                     Utf16ToUtf8(wanted) + "' here.");
    }

    std::vector<CComPtr<Item>> m_items;
    // Compared with EqualNoCase, so names differing only in ASCII case address the same item.
    std::vector<Text> m_names; // empty for items without names (virtual ranges)
};

// A data component of one of the value types, or a structure of further components.
template <class Itf>
class CDataComponent : public CNamed<Itf, IIviDataComponent> {
public:
    // Returns the canonical spelling chosen by ReadDataComponent, such as "Integer", whatever case
    // the file used.
    HRESULT get_Type(BSTR* out) override { return this->Out(m_type, out); }
    Text m_type;
};

// V is the interface's value type. A BSTR value is stored as Text so that the BSTR overload of Out
// allocates a fresh string for each call; the other types are stored as they are.
template <class Itf, class V>
class CValueComponent : public CDataComponent<Itf> {
public:
    HRESULT get_Value(V* out) override { return this->Out(m_value, out); }
    // Value-initialised, so numeric values start at zero until the reader assigns the parsed
    // value.
    std::conditional_t<std::is_same_v<V, BSTR>, Text, V> m_value{};
};

// A data component whose only content is a nested collection of further components, read
// recursively by ReadDataComponents.
class CStructure : public CDataComponent<IIviStructure> {
public:
    HRESULT get_DataComponents(IIviDataComponentCollection** out) override {
        return Out(m_components, out);
    }
    // Never null once read: a Structure without a <DataComponents> element gets an empty
    // collection.
    CComPtr<IIviDataComponentCollection> m_components;
};

class CHardwareAsset : public CNamed<IIviHardwareAsset> {
public:
    HRESULT get_IOResourceDescriptor(BSTR* out) override { return Out(m_descriptor, out); }
    Text m_descriptor;
};

class CPhysicalName : public CNamed<IIviPhysicalName> {
public:
    HRESULT get_RepCapName(BSTR* out) override { return Out(m_repCapName, out); }
    Text m_repCapName;
};

// One range of a virtual name, read by ReadVirtualName. That reader guarantees m_min <= m_max and
// that m_start + (m_max - m_min) still fits in 32 bits.
class CVirtualRange : public CConfigObject<IIviVirtualRange> {
public:
    HRESULT get_Min(LONG* out) override { return Out(m_min, out); }
    HRESULT get_Max(LONG* out) override { return Out(m_max, out); }
    HRESULT get_StartingPhysicalIndex(LONG* out) override { return Out(m_start, out); }
    LONG m_min = 0, m_max = 0, m_start = 0;
};

class CVirtualName : public CNamed<IIviVirtualName> {
public:
    HRESULT get_MapTo(BSTR* out) override { return Out(m_mapTo, out); }
    HRESULT get_VirtualRanges(IIviVirtualRangeCollection** out) override {
        return Out(m_ranges, out);
    }
    Text m_mapTo;
    // Always set by ReadVirtualName, possibly to an empty collection. Its entries have no names
    // and are reachable only by position.
    CComPtr<IIviVirtualRangeCollection> m_ranges;
};

class CSoftwareModule : public CNamed<IIviSoftwareModule> {
public:
    HRESULT get_PhysicalNames(IIviPhysicalNameCollection** out) override {
        return Out(m_physicalNames, out);
    }
    HRESULT get_DataComponents(IIviDataComponentCollection** out) override {
        return Out(m_components, out);
    }
    // Like m_components, always set by ReadSoftwareModule, even when the file lists no physical
    // names.
    CComPtr<IIviPhysicalNameCollection> m_physicalNames;
    CComPtr<IIviDataComponentCollection> m_components;
};

// The six inherent flags, in one table so the reader and the getters cannot drift apart.
enum SessionFlag {
    // Each enumerator is both an index into kFlags and an index into CDriverSession::m_flags, so
    // the three must keep the same order.
    kCache,
    kInterchangeCheck,
    kQueryInstrStatus,
    kRangeCheck,
    kRecordCoercions,
    kSimulate,
    // Not a flag: the count that sizes both arrays.
    kFlagCount
};
// element is the child element name inside <DriverSession>; defaultValue applies when that element
// is absent.
struct FlagRow {
    const char* element;
    bool defaultValue;
};
// With these defaults a session that names no flags has Cache and RangeCheck true and the other
// four false.
constexpr FlagRow kFlags[kFlagCount] = {
    {"Cache", true},      {"InterchangeCheck", false}, {"QueryInstrStatus", false},
    {"RangeCheck", true}, {"RecordCoercions", false},  {"Simulate", false},
};

// A session keeps references to the asset and module objects that the reader resolved by name.
// Those objects are shared with the reader's lists and, for modules, with the store's module
// collection.
class CDriverSession : public CNamed<IIviDriverSession> {
public:
    // Start from the table's defaults; ReadDriverSession then overwrites only the flags the file
    // names.
    CDriverSession() {
        for (int i = 0; i < kFlagCount; ++i)
            m_flags[i] = kFlags[i].defaultValue ? VARIANT_TRUE : VARIANT_FALSE;
    }
    HRESULT get_Cache(VARIANT_BOOL* out) override { return Out(m_flags[kCache], out); }
    HRESULT get_InterchangeCheck(VARIANT_BOOL* out) override {
        return Out(m_flags[kInterchangeCheck], out);
    }
    HRESULT get_QueryInstrStatus(VARIANT_BOOL* out) override {
        return Out(m_flags[kQueryInstrStatus], out);
    }
    HRESULT get_RangeCheck(VARIANT_BOOL* out) override { return Out(m_flags[kRangeCheck], out); }
    HRESULT get_RecordCoercions(VARIANT_BOOL* out) override {
        return Out(m_flags[kRecordCoercions], out);
    }
    HRESULT get_Simulate(VARIANT_BOOL* out) override { return Out(m_flags[kSimulate], out); }
    HRESULT get_DriverSetup(BSTR* out) override { return Out(m_driverSetup, out); }
    HRESULT get_HardwareAsset(IIviHardwareAsset** out) override { return Out(m_asset, out); }
    HRESULT get_SoftwareModule(IIviSoftwareModule** out) override { return Out(m_module, out); }
    HRESULT get_VirtualNames(IIviVirtualNameCollection** out) override {
        return Out(m_virtualNames, out);
    }
    HRESULT get_DataComponents(IIviDataComponentCollection** out) override {
        return Out(m_components, out);
    }

    // Indexed by SessionFlag.
    VARIANT_BOOL m_flags[kFlagCount];
    Text m_driverSetup;
    CComPtr<IIviHardwareAsset> m_asset;
    CComPtr<IIviSoftwareModule> m_module;
    CComPtr<IIviVirtualNameCollection> m_virtualNames;
    CComPtr<IIviDataComponentCollection> m_components;
};

// Creates an object with its first reference held by the returned pointer.
template <class T>
CComPtr<CComObject<T>> New() {
    CComObject<T>* raw = nullptr;
    // A creation failure is reported as bad_alloc, so Guarded and Deserialize turn it into
    // E_OUTOFMEMORY.
    if (FAILED(CComObject<T>::CreateInstance(&raw)))
        throw std::bad_alloc();
    return CComPtr<CComObject<T>>(raw);
}

// ---------------------------------------------------------------------------------------------
// The store file reader
// ---------------------------------------------------------------------------------------------

// A store file that does not follow the format; carries the description for the error info.
struct StoreFormatError {
    // Already prefixed with "line N: " by StoreReader::Fail. Deserialize adds the store path and
    // returns IVICONFIG_E_INVALID_STORE.
    std::string message;
};

// An alias for a driver session. The session pointer is the same object that sits in the sessions
// collection.
struct LogicalName {
    Text name;
    CComPtr<IIviDriverSession> session;
};

// Everything one Deserialize produces.
struct StoreContents {
    // Created when StoreContents is constructed, so a store that has never been deserialized, or
    // one that read a file with no <DriverSessions>, still offers empty collections rather than
    // null ones.
    CComPtr<CComObject<CCollection<IIviDriverSessionCollection>>> sessions =
        New<CCollection<IIviDriverSessionCollection>>();
    CComPtr<CComObject<CCollection<IIviSoftwareModuleCollection>>> modules =
        New<CCollection<IIviSoftwareModuleCollection>>();
    std::vector<LogicalName> logicalNames;
};

// 64 << 20 is 67,108,864 bytes, the 64 MiB named in ReadStoreFile's message.
constexpr std::size_t kMaxStoreFileSize = 64u << 20;
// Structures are read recursively; a bound keeps a hostile file from exhausting the stack.
constexpr int kMaxStructureDepth = 32;

// The 1-based line of a byte offset into the file.
int LineAt(std::string_view buffer, std::ptrdiff_t offset) {
    if (offset < 0)
        return 1;
    int line = 1;
    for (char c : buffer.substr(0, static_cast<std::size_t>(offset)))
        line += c == '\n';
    return line;
}

// Walks a parsed document and builds a StoreContents from it. Any format error throws
// StoreFormatError out of Read. m_buffer must be the text the document was parsed from, so that
// node offsets map to the right lines.
class StoreReader {
public:
    explicit StoreReader(std::string_view buffer) : m_buffer(buffer) {}

    // Four passes: hardware assets, software modules, driver sessions, logical names. Each later
    // pass resolves names against the lists built by the earlier ones.
    StoreContents Read(const pugi::xml_document& doc) {
        pugi::xml_node root = doc.document_element();
        if (std::string_view(root.name()) != "IviConfigurationStore")
            Fail(root, "the root element must be <IviConfigurationStore>");
        // document_element returns the first element only, so any further top-level element is
        // rejected here. Comments and processing instructions are allowed.
        for (pugi::xml_node n = root.next_sibling(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element)
                Fail(n, "only one root element is allowed");

        // The four sections are only captured here and processed afterwards. Their order in the
        // file is therefore free; for example, <DriverSessions> may come before <HardwareAssets>.
        pugi::xml_node assets, modules, sessions, logicalNames;
        ReadChildren(root, {{"HardwareAssets", false, Keep(assets)},
                            {"SoftwareModules", false, Keep(modules)},
                            {"DriverSessions", false, Keep(sessions)},
                            {"LogicalNames", false, Keep(logicalNames)}});

        StoreContents out;

        // Sessions refer to assets and modules by name, so those come first.
        std::vector<CComPtr<CComObject<CHardwareAsset>>> assetList;
        // Assets go into no store collection; they are reachable only through the sessions that
        // name them.
        ReadList(assets, "HardwareAsset", [&](pugi::xml_node n) {
            auto a = New<CHardwareAsset>();
            ReadChildren(n, {{"Name", true, Name(a->m_name)},
                             {"IOResourceDescriptor", false, String(a->m_descriptor)}});
            RequireUnique(n, assetList, a->m_name, "hardware asset");
            assetList.push_back(a);
        });
        std::vector<CComPtr<CComObject<CSoftwareModule>>> moduleList;
        ReadList(modules, "SoftwareModule", [&](pugi::xml_node n) {
            auto m = ReadSoftwareModule(n);
            RequireUnique(n, moduleList, m->m_name, "software module");
            moduleList.push_back(m);
            // Modules are added in file order, which defines their 1-based positions in
            // get_SoftwareModules.
            out.modules->Add(m, m->m_name);
        });
        std::vector<CComPtr<CComObject<CDriverSession>>> sessionList;
        ReadList(sessions, "DriverSession", [&](pugi::xml_node n) {
            auto s = ReadDriverSession(n, assetList, moduleList);
            RequireUnique(n, sessionList, s->m_name, "driver session");
            sessionList.push_back(s);
            out.sessions->Add(s, s->m_name);
        });
        // A logical name must name an existing session, since <Session> is required and Resolve
        // fails on an unknown name. It may coincide with a session name, and GetDriverSession then
        // prefers the logical name.
        ReadList(logicalNames, "LogicalName", [&](pugi::xml_node n) {
            LogicalName ln;
            pugi::xml_node sessionRef;
            ReadChildren(n, {{"Name", true, Name(ln.name)}, {"Session", true, Keep(sessionRef)}});
            // Duplicates are detected case-insensitively, because GetDriverSession matches logical
            // names the same way.
            for (const auto& other : out.logicalNames)
                if (EqualNoCase(other.name, ln.name))
                    Fail(n, "duplicate logical name '" + Utf16ToUtf8(ln.name) + "'");
            ln.session = Resolve(sessionRef, sessionList, "driver session");
            out.logicalNames.push_back(std::move(ln));
        });
        return out;
    }

private:
    using Reader = std::function<void(pugi::xml_node)>;
    // One permitted child element: its tag, whether it must appear, and the callback that consumes
    // it.
    struct Child {
        std::string_view name;
        bool required;
        Reader read;
    };

    // Every format error ends here. Because it never returns, the functions below that end in Fail
    // need no return statement.
    [[noreturn]] void Fail(pugi::xml_node at, const std::string& what) const {
        throw StoreFormatError{"line " + std::to_string(LineOf(at)) + ": " + what + "."};
    }

    int LineOf(pugi::xml_node n) const { return LineAt(m_buffer, n ? n.offset_debug() : -1); }

    // Formats an element name for messages, e.g. "<Name>".
    static std::string Tag(pugi::xml_node n) { return std::string("<") + n.name() + ">"; }

    // Reads the element children of parent, each at most once, and checks the required ones.
    // Text directly inside a container element is an error; comments are ignored.
    void ReadChildren(pugi::xml_node parent, std::span<const Child> children) {
        // seen[i] records whether children[i] has already appeared.
        std::vector<bool> seen(children.size());
        for (pugi::xml_node n : parent.children()) {
            // pugixml's default flags drop whitespace-only text, so indentation between elements
            // never reaches this check; only real text does.
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                Fail(n, "unexpected text in " + Tag(parent));
            if (n.type() != pugi::node_element)
                continue;
            std::size_t i = 0;
            // The allowed children are matched by exact, case-sensitive tag, in any order.
            while (i < children.size() && children[i].name != n.name())
                ++i;
            if (i == children.size())
                Fail(n, "unknown element " + Tag(n) + " in " + Tag(parent));
            // Each permitted child may appear at most once; a second <Name>, for example, is an
            // error.
            if (seen[i])
                Fail(n, "duplicate element " + Tag(n) + " in " + Tag(parent));
            seen[i] = true;
            children[i].read(n);
        }
        // Required children are checked after the loop, so the error points at the parent element.
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i].required && !seen[i])
                Fail(parent, Tag(parent) + " lacks <" + std::string(children[i].name) + ">");
    }
    // The initializer list lives until the end of the caller's full expression, which outlasts
    // this synchronous read.
    void ReadChildren(pugi::xml_node parent, std::initializer_list<Child> children) {
        ReadChildren(parent, std::span<const Child>(children.begin(), children.size()));
    }

    // Calls each for every child of list (which may be absent); all must be <item>.
    template <class F>
    void ReadList(pugi::xml_node list, std::string_view item, F each) {
        // A missing section is the same as an empty one. Repeated items are not rejected here;
        // callers check names where that matters.
        if (!list)
            return;
        for (pugi::xml_node n : list.children()) {
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                Fail(n, "unexpected text in " + Tag(list));
            if (n.type() != pugi::node_element)
                continue;
            if (item != n.name())
                Fail(n, "unexpected element " + Tag(n) + " in " + Tag(list) + ", expected <" +
                            std::string(item) + ">");
            each(n);
        }
    }

    // The text of a leaf element exactly as written (entities resolved); no child elements.
    std::string LeafUtf8(pugi::xml_node n) const {
        // Text and CDATA pieces are joined in order, so "a<![CDATA[b]]>c" yields "abc". Nothing is
        // trimmed here.
        std::string text;
        for (pugi::xml_node c : n.children()) {
            if (c.type() == pugi::node_element)
                Fail(c, Tag(n) + " holds text, not elements");
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
                text += c.value();
        }
        return text;
    }
    // For example, " 42\r\n" becomes "42", and a string of only blanks becomes an empty view.
    static std::string_view TrimBlanks(std::string_view s) {
        constexpr std::string_view ws = " \t\r\n";
        const auto first = s.find_first_not_of(ws);
        if (first == std::string_view::npos)
            return {};
        return s.substr(first, s.find_last_not_of(ws) - first + 1);
    }

    // The returned callback stores into out by reference, so out must outlive the ReadChildren
    // call that uses it; every caller uses a local of the same function.
    static Reader Keep(pugi::xml_node& out) {
        return [&out](pugi::xml_node n) { out = n; };
    }
    // Keeps the text untrimmed, so leading and trailing blanks are part of the value.
    Reader String(Text& out) {
        return [this, &out](pugi::xml_node n) { out = Utf8ToUtf16(LeafUtf8(n)); };
    }
    // Like String, but an empty name fails, because empty names are how CCollection marks items
    // that have no name.
    Reader Name(Text& out) {
        return [this, &out](pugi::xml_node n) {
            out = Utf8ToUtf16(LeafUtf8(n));
            if (out.empty())
                Fail(n, "empty " + Tag(n));
        };
    }
    Reader Long(LONG& out) {
        return [this, &out](pugi::xml_node n) { out = ParseLong(n); };
    }
    Reader Bool(VARIANT_BOOL& out) {
        return [this, &out](pugi::xml_node n) { out = ParseBool(n); };
    }

    LONG ParseLong(pugi::xml_node n) const {
        const std::string text = LeafUtf8(n);
        std::string_view s = TrimBlanks(text);
        // from_chars does not accept a leading '+', so one is removed first; " +17 " yields 17.
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        LONG value = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        // Rejects empty text, values outside 32 bits such as 2147483648 (result_out_of_range), and
        // trailing characters: "12abc" and "0x10" both stop early, so end does not reach the end
        // of s.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            Fail(n, Tag(n) + " must be a 32-bit integer, not '" + text + "'");
        return value;
    }
    double ParseReal(pugi::xml_node n) const {
        const std::string text = LeafUtf8(n);
        const std::string s(TrimBlanks(text));
        char* end = nullptr;
        // errno is cleared so that an ERANGE left from an earlier call is not mistaken for an
        // overflow of this value.
        errno = 0;
        const double value = StrToDoubleC(s.c_str(), &end);
        // Besides text the parser cannot fully consume, out-of-range values are refused through
        // ERANGE, and any infinity or NaN the parser yields is refused by isfinite.
        if (s.empty() || end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(value))
            Fail(n, Tag(n) + " must be a finite real number, not '" + text + "'");
        return value;
    }
    VARIANT_BOOL ParseBool(pugi::xml_node n) const {
        const std::string text = LeafUtf8(n);
        const std::u16string s = Utf8ToUtf16(TrimBlanks(text));
        // Accepted spellings are true/false in any ASCII case plus 1/0, after trimming; "yes"
        // fails.
        if (EqualNoCase(s, u"true") || s == u"1")
            return VARIANT_TRUE;
        if (EqualNoCase(s, u"false") || s == u"0")
            return VARIANT_FALSE;
        Fail(n, Tag(n) + " must be true or false, not '" + text + "'");
    }

    template <class T>
    void RequireUnique(pugi::xml_node at, const std::vector<T>& list, const Text& name,
                       const char* what) {
        // A linear scan per added item, case-insensitive, so "Dmm" and "DMM" clash.
        for (const auto& item : list)
            if (EqualNoCase(item->m_name, name))
                Fail(at, std::string("duplicate ") + what + " name '" + Utf16ToUtf8(name) + "'");
    }
    // The entry of list named by the text of ref (an absent ref gives null).
    template <class T>
    T Resolve(pugi::xml_node ref, const std::vector<T>& list, const char* what) {
        // The default-constructed (null) T lets callers test optional references with a plain if.
        if (!ref)
            return T();
        const Text name = Utf8ToUtf16(LeafUtf8(ref));
        for (const auto& item : list)
            if (EqualNoCase(item->m_name, name))
                return item;
        Fail(ref, std::string("no ") + what + " named '" + Utf16ToUtf8(name) + "'");
    }

    // The top-level list is read at depth 0 and each nested Structure adds one. Thirty-two nested
    // Structures are therefore accepted, and a 33rd fails here even when its list is absent.
    CComPtr<IIviDataComponentCollection> ReadDataComponents(pugi::xml_node list, int depth = 0) {
        if (depth > kMaxStructureDepth)
            Fail(list,
                 "structures are nested more than " + std::to_string(kMaxStructureDepth) + " deep");
        auto coll = New<CCollection<IIviDataComponentCollection>>();
        ReadList(list, "DataComponent", [&](pugi::xml_node n) {
            CComPtr<IIviDataComponent> c = ReadDataComponent(n, depth);
            // The name is read back through the interface because c is typed as the interface. It
            // was already checked to be non-empty.
            CComBSTR name;
            (void)c->get_Name(&name);
            coll->Add(c, Text(name.View()));
        });
        return CComPtr<IIviDataComponentCollection>(coll.p);
    }

    // Type is trimmed and matched case-insensitively. Only a Structure may hold <DataComponents>,
    // and every other type must have a <Value>.
    CComPtr<IIviDataComponent> ReadDataComponent(pugi::xml_node n, int depth) {
        Text name;
        std::string type;
        pugi::xml_node value, components;
        ReadChildren(n, {{"Name", true, Name(name)},
                         {"Type", true, [&](pugi::xml_node t) { type = LeafUtf8(t); }},
                         {"Value", false, Keep(value)},
                         {"DataComponents", false, Keep(components)}});
        const Text type16 = Utf8ToUtf16(TrimBlanks(type));
        const bool structure = EqualNoCase(type16, u"Structure");
        // The error points at whichever element is misplaced: <Value> in a Structure, or
        // <DataComponents> in any other type.
        if (structure ? bool(value) : bool(components))
            Fail(structure ? value : components,
                 structure ? "a Structure holds <DataComponents>, not <Value>"
                           : "only a Structure holds <DataComponents>");
        if (!structure && !value)
            Fail(n, "the data component '" + Utf16ToUtf8(name) + "' lacks <Value>");

        // Shared by the five value types. The object is created before parse runs, so when parsing
        // fails it is dropped together with the pending CComPtr while the Fail exception unwinds.
        auto typed = [&](auto object, auto parse, const char16_t* canonical) {
            object->m_name = name;
            object->m_type = canonical;
            object->m_value = parse();
            return CComPtr<IIviDataComponent>(object.p);
        };
        if (structure) {
            auto s = New<CStructure>();
            s->m_name = name;
            s->m_type = u"Structure";
            // An absent <DataComponents> gives a null node, which ReadList treats as empty, so the
            // result is an empty collection.
            s->m_components = ReadDataComponents(components, depth + 1).p;
            return CComPtr<IIviDataComponent>(s.p);
        }
        // String values, like APIReference values below, keep their text untrimmed, unlike the
        // numeric and Boolean types.
        if (EqualNoCase(type16, u"String"))
            return typed(
                New<CValueComponent<IIviString, BSTR>>(),
                [&] { return Utf8ToUtf16(LeafUtf8(value)); }, u"String");
        if (EqualNoCase(type16, u"Integer"))
            return typed(
                New<CValueComponent<IIviInteger, LONG>>(), [&] { return ParseLong(value); },
                u"Integer");
        if (EqualNoCase(type16, u"Real"))
            return typed(
                New<CValueComponent<IIviReal, double>>(), [&] { return ParseReal(value); },
                u"Real");
        if (EqualNoCase(type16, u"Boolean"))
            return typed(
                New<CValueComponent<IIviBoolean, VARIANT_BOOL>>(), [&] { return ParseBool(value); },
                u"Boolean");
        if (EqualNoCase(type16, u"APIReference"))
            return typed(
                New<CValueComponent<IIviAPIReference, BSTR>>(),
                [&] { return Utf8ToUtf16(LeafUtf8(value)); }, u"APIReference");
        // Reached for any other type text; the message quotes the type exactly as written.
        Fail(n, "unknown data component type '" + type +
                    "' (String, Integer, Real, Boolean, Structure or APIReference)");
    }

    // Physical names are not checked for duplicates; a repeated name is reachable by name only at
    // its first occurrence.
    CComPtr<CComObject<CSoftwareModule>> ReadSoftwareModule(pugi::xml_node n) {
        auto m = New<CSoftwareModule>();
        pugi::xml_node physical, components;
        ReadChildren(n, {{"Name", true, Name(m->m_name)},
                         {"PhysicalNames", false, Keep(physical)},
                         {"DataComponents", false, Keep(components)}});
        auto names = New<CCollection<IIviPhysicalNameCollection>>();
        ReadList(physical, "PhysicalName", [&](pugi::xml_node p) {
            auto pn = New<CPhysicalName>();
            ReadChildren(p, {{"Name", true, Name(pn->m_name)},
                             {"RepCapName", true, String(pn->m_repCapName)}});
            names->Add(pn, pn->m_name);
        });
        m->m_physicalNames = names.p;
        // Called with depth 0, so the nesting limit counts from each module's own list.
        m->m_components = ReadDataComponents(components).p;
        return m;
    }

    // Both collections are always created, so a virtual name without <VirtualRanges> reports an
    // empty range collection.
    CComPtr<CComObject<CVirtualName>> ReadVirtualName(pugi::xml_node n) {
        auto v = New<CVirtualName>();
        pugi::xml_node rangeList;
        ReadChildren(n, {{"Name", true, Name(v->m_name)},
                         {"MapTo", true, String(v->m_mapTo)},
                         {"VirtualRanges", false, Keep(rangeList)}});
        auto ranges = New<CCollection<IIviVirtualRangeCollection>>();
        ReadList(rangeList, "VirtualRange", [&](pugi::xml_node r) {
            auto range = New<CVirtualRange>();
            ReadChildren(r, {{"Min", true, Long(range->m_min)},
                             {"Max", true, Long(range->m_max)},
                             {"StartingPhysicalIndex", true, Long(range->m_start)}});
            // These checks keep the physical indices start..start+(max-min) in 32 bits. For
            // example, min 0, max 100, start 2147483600 gives 2147483700, which exceeds INT32_MAX
            // and fails. The sum is taken in LONGLONG so that it cannot itself overflow.
            if (range->m_min > range->m_max)
                Fail(r, "<Min> is greater than <Max>");
            // The last physical index must stay a 32-bit number too.
            if (LONGLONG(range->m_start) + range->m_max - range->m_min > INT32_MAX)
                Fail(r, "the physical indices of this range exceed the 32-bit range");
            // Ranges get empty names, so ByName skips them and only positions reach them.
            ranges->Add(range, Text());
        });
        v->m_ranges = ranges.p;
        return v;
    }

    // assets and modules must hold every earlier entry, because the session's <HardwareAsset> and
    // <SoftwareModule> text is resolved against them.
    CComPtr<CComObject<CDriverSession>>
    ReadDriverSession(pugi::xml_node n,
                      const std::vector<CComPtr<CComObject<CHardwareAsset>>>& assets,
                      const std::vector<CComPtr<CComObject<CSoftwareModule>>>& modules) {
        auto s = New<CDriverSession>();
        pugi::xml_node asset, module, virtualNames, components;
        // A vector rather than an initializer list, because the flag rows are appended from kFlags
        // below.
        std::vector<Child> rows = {{"Name", true, Name(s->m_name)},
                                   {"HardwareAsset", false, Keep(asset)},
                                   {"SoftwareModule", false, Keep(module)},
                                   {"DriverSetup", false, String(s->m_driverSetup)},
                                   {"VirtualNames", false, Keep(virtualNames)},
                                   {"DataComponents", false, Keep(components)}};
        // Flags are optional; an absent flag keeps the default set by the CDriverSession
        // constructor.
        for (int i = 0; i < kFlagCount; ++i)
            rows.push_back({kFlags[i].element, false, Bool(s->m_flags[i])});
        ReadChildren(n, rows);
        // An absent reference leaves the member null, while a name that matches nothing fails
        // inside Resolve.
        if (auto a = Resolve(asset, assets, "hardware asset"))
            s->m_asset = a.p;
        if (auto m = Resolve(module, modules, "software module"))
            s->m_module = m.p;
        auto names = New<CCollection<IIviVirtualNameCollection>>();
        ReadList(virtualNames, "VirtualName", [&](pugi::xml_node v) {
            auto vn = ReadVirtualName(v);
            names->Add(vn, vn->m_name);
        });
        s->m_virtualNames = names.p;
        s->m_components = ReadDataComponents(components).p;
        return s;
    }

    std::string_view m_buffer;
};

// Reads the whole file; the error information names the path and the cause.
HRESULT ReadStoreFile(const std::string& path, std::string& out) {
    // Each failure carries the path and the cause, for example "...': the file does not exist."
    auto fail = [&](HRESULT hr, const std::string& why) {
        return SetConfigError(hr, IIviConfigStore::iid,
                              "Cannot read the IVI configuration store '" + path + "': " + why +
                                  ".");
    };
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        const int err = errno;
        // A missing file or a missing directory along the path counts as not found; EACCES becomes
        // E_ACCESSDENIED.
        if (err == ENOENT || err == ENOTDIR)
            return fail(IVICONFIG_E_FILE_NOT_FOUND, "the file does not exist");
        return fail(err == EACCES ? E_ACCESSDENIED : IVICONFIG_E_READ_FAILED, std::strerror(err));
    }
    // Closes the file on every return path below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    char chunk[65536];
    for (;;) {
        // Appends to out, so the caller passes an empty string.
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        out.append(chunk, n);
        // Checked after each chunk, so at most one chunk beyond the limit is ever held. A file of
        // exactly 67,108,864 bytes fills 1,024 chunks, reaches but does not exceed the limit, and
        // ends with a zero-length read; one more byte fails on the 1,025th read.
        if (out.size() > kMaxStoreFileSize)
            return fail(IVICONFIG_E_READ_FAILED, "the file is larger than 64 MiB");
        // A short read means end of file or an error, and ferror tells which.
        if (n < sizeof chunk) {
            if (std::ferror(f))
                return fail(IVICONFIG_E_READ_FAILED, std::strerror(errno));
            return S_OK;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The store
// ---------------------------------------------------------------------------------------------

std::string Environment(const char* name) {
    // An unset variable and an empty one both give "".
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The object a client creates. Deserialize replaces the whole contents under the object lock, and
// the getters hand out whichever collections are current when they are called.
class CConfigStore : public CConfigObject<IIviConfigStore> {
public:
    HRESULT get_ProcessDefaultLocation(BSTR* out) override {
        return Guarded([&]() -> HRESULT {
            return Out(Utf8ToUtf16(Environment(kIviConfigStoreVariable)), out);
        });
    }
    // Falls back to the built-in root when the variable is unset or empty, then appends the
    // store's path relative to that root.
    HRESULT get_MasterLocation(BSTR* out) override {
        return Guarded([&]() -> HRESULT {
            std::string root = Environment(kIviRootDirVariable);
            if (root.empty())
                root = kIviRootDirDefault;
            const std::filesystem::path master =
                std::filesystem::path(root) / kIviMasterStoreRelativePath;
            return Out(Utf8ToUtf16(master.string()), out);
        });
    }

    // Validates the location, reads the file, parses it and builds the object graph without
    // holding the lock. The lock is taken only for the swap, so any failure before that leaves the
    // current contents unchanged.
    HRESULT Deserialize(BSTR location) override {
        try {
            const std::string path = BstrToUtf8(location);
            if (path.empty())
                return Fail(E_INVALIDARG, "No IVI configuration store location was given.");
            // fopen takes a C string, so an embedded NUL would silently shorten the path; such a
            // location is refused instead.
            if (path.find('\0') != std::string::npos)
                return Fail(E_INVALIDARG, "The IVI configuration store location holds a NUL.");
            std::string buffer;
            if (HRESULT hr = ReadStoreFile(path, buffer); FAILED(hr))
                return hr;
            pugi::xml_document doc;
            // The encoding is fixed to UTF-8 rather than detected, so the byte offsets of nodes
            // index buffer directly, as LineAt expects.
            const pugi::xml_parse_result parsed = doc.load_buffer(
                buffer.data(), buffer.size(), pugi::parse_default, pugi::encoding_utf8);
            if (!parsed) {
                return Fail(IVICONFIG_E_INVALID_STORE,
                            "The IVI configuration store '" + path +
                                "' is not well-formed XML: line " +
                                std::to_string(LineAt(buffer, parsed.offset)) + ": " +
                                parsed.description() + ".");
            }
            // Every format error is thrown from here, before the lock is taken and while
            // m_contents is still untouched.
            StoreContents contents = StoreReader(buffer).Read(doc);
            // The lock is declared after contents, so it is released before contents, which now
            // holds the old logical names, is destroyed at the end of this block.
            CObjectLock lock(this);
            // Member-wise: CComPtr's move assignment is not usable here (its self-check takes
            // the address through the out-parameter operator&).
            m_contents.sessions = contents.sessions.p;
            m_contents.modules = contents.modules.p;
            m_contents.logicalNames.swap(contents.logicalNames);
            return S_OK;
        } catch (const StoreFormatError& e) {
            return Fail(IVICONFIG_E_INVALID_STORE, "The IVI configuration store '" +
                                                       BstrToUtf8(location) +
                                                       "' is not valid: " + e.message);
        } catch (const std::bad_alloc&) {
            return Fail(E_OUTOFMEMORY, "Out of memory while reading the configuration store.");
        } catch (...) {
            return Fail(E_UNEXPECTED, "Unexpected failure while reading the configuration store.");
        }
    }

    // The lock keeps Deserialize from replacing the pointer mid-read. A caller that already holds
    // a collection keeps the old contents, because Deserialize installs new collections rather
    // than changing the existing ones.
    HRESULT get_DriverSessions(IIviDriverSessionCollection** out) override {
        CObjectLock lock(this);
        return Out(CComPtr<IIviDriverSessionCollection>(m_contents.sessions.p), out);
    }
    HRESULT get_SoftwareModules(IIviSoftwareModuleCollection** out) override {
        CObjectLock lock(this);
        return Out(CComPtr<IIviSoftwareModuleCollection>(m_contents.modules.p), out);
    }

    // Logical names are searched first, then session names. If a logical name "Scope" and a
    // session named "Scope" both exist, the logical name's session is returned.
    HRESULT GetDriverSession(BSTR name, IIviDriverSession** out) override {
        return Guarded([&]() -> HRESULT {
            if (HRESULT hr = NullOut(out); FAILED(hr))
                return hr;
            *out = nullptr;
            // Held across the search and the fallback, so both see the same contents.
            CObjectLock lock(this);
            const std::u16string_view wanted(name ? name : u"", SysStringLen(name));
            for (const LogicalName& ln : m_contents.logicalNames)
                if (EqualNoCase(ln.name, wanted))
                    return ln.session.CopyTo(out);
            // Passing a BSTR makes get_Item search by name, so the key "1" finds a session named
            // "1", not the first session.
            CComBSTR key(wanted);
            CComVariant index(key);
            HRESULT hr = m_contents.sessions->get_Item(index, out);
            // The collection's own error text is replaced, so the message covers both kinds of
            // name that were tried.
            if (FAILED(hr))
                return Fail(IVICONFIG_E_NOT_FOUND,
                            "The IVI configuration store has no logical name or driver session '" +
                                Utf16ToUtf8(wanted) + "'.");
            return hr;
        });
    }

private:
    StoreContents m_contents;
};

HRESULT CreateConfigStore(IUnknown* outer, REFIID riid, void** ppv) {
    // The store does not support aggregation, so any outer object is refused.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return CreateComObject<CConfigStore>(riid, ppv);
}

// A namespace-scope object, constructed during static initialization with the class id, the
// ProgID, a second name and the factory above.
const ComClassRegistrar g_configStoreClass({CLSID_IviConfigStore, kIviConfigStoreProgId,
                                            "IviConfigServer.IviConfigStore", &CreateConfigStore});

} // namespace
