// The function exports of the C API, made from their rows (FunctionExports.def) by one body
// (ExportCall.h). Each definition has C linkage and must match the prototype of the public
// header, which this file includes.
#include <initializer_list>

#include "ivic/ExportCall.h"
#include "ivic/ExportSupport.h"
#include "qvtessarion-c/QvTessarion.h"
#include "qvtessarion/RowMacros.h"

namespace qv::ivic {
namespace param {

struct in {};
struct out {};

template <class T>
constexpr const char* NullName(in, const T&, const char*) {
    return nullptr;
}
template <class T>
const char* NullName(out, T* pointer, const char* name) {
    return pointer ? nullptr : name;
}

// The first null output, in parameter order, is refused before anything else is done.
inline ViStatus CheckOutputs(ViSession vi, std::initializer_list<const char*> nulls) noexcept {
    for (const char* name : nulls)
        if (name)
            return IviCReportNullParameter(vi, name);
    return VI_SUCCESS;
}

} // namespace param

// The targets as the rows write them.
inline constexpr Driver kDriverTarget{};
template <auto Resolve>
First<Resolve> FirstOf(ViConstString selector) {
    return {selector};
}
template <auto Resolve>
Each<Resolve> EachOf(ViConstString selector) {
    return {selector};
}
// A caller's text buffer as the rows write it (with braces: clang 14 makes no aggregate from
// parentheses).
inline Text TextOf(ViInt32 size, ViChar* buffer) {
    return {size, buffer};
}

// A caller's array as the rows write it: its size, then the rest of its fields.
constexpr ArraySize SizeNamed(ViInt32 value, const char* function, const char* parameter) {
    return {value, function, parameter};
}
template <class Array, class... Rest>
constexpr Array ArrayOf(ArraySize size, Rest... rest) {
    return {size, rest...};
}

// ", a, b" for the call arguments (a, b), nothing for ().
#define QV_IVIC_ARGS(...) __VA_OPT__(, __VA_ARGS__)
#define QV_IVIC_PAIR_DECL(type, name) type name
#define QV_IVIC_ROW_DECL(kind, type, name) type name
#define QV_IVIC_ROW_NULL(kind, type, name) ::qv::ivic::param::NullName(param::kind{}, name, #name)

#define Driver kDriverTarget
#define First FirstOf
#define Each EachOf
#define Text TextOf
// An array's size with the names its refusal gives: the export's and the parameter's.
#define QV_IVIC_SIZE(size) SizeNamed(size, __func__, #size)
#define Real64Array(size, ...) ArrayOf<::qv::ivic::Real64Array>(QV_IVIC_SIZE(size), __VA_ARGS__)
#define Real64Waveform(size, ...)                                                                  \
    ArrayOf<::qv::ivic::Real64Waveform>(QV_IVIC_SIZE(size), __VA_ARGS__)
#define ByteArray(size, ...) ArrayOf<::qv::ivic::ByteArray>(QV_IVIC_SIZE(size), __VA_ARGS__)
#define ByteArrayIn(size, ...) ArrayOf<::qv::ivic::ByteArrayIn>(QV_IVIC_SIZE(size), __VA_ARGS__)

#define QV_IVIC_SHORTCUT(Name, Generic, Id, Selector, Value, ...)                                  \
    extern "C" ViStatus _VI_FUNC Name(ViSession Vi,                                                \
                                      QV_PP_MAP(QV_IVIC_PAIR_DECL, __VA_ARGS__)) noexcept {        \
        return Generic(Vi, Selector, Id, Value);                                                   \
    }

#define QV_IVIC_FUNCTION(Name, Target, Interface, Method, Call, ...)                               \
    extern "C" ViStatus _VI_FUNC Name(                                                             \
        ViSession Vi __VA_OPT__(, QV_PP_MAP(QV_IVIC_ROW_DECL, __VA_ARGS__))) noexcept {            \
        if (const ViStatus nullStatus =                                                            \
                param::CheckOutputs(Vi, {QV_PP_MAP(QV_IVIC_ROW_NULL, __VA_ARGS__)}))               \
            return nullStatus;                                                                     \
        return RunExport<&Interface::Method>(Vi, Target QV_IVIC_ARGS Call);                        \
    }

#include "ivic/FunctionExports.def"

#undef QV_IVIC_FUNCTION
#undef QV_IVIC_SHORTCUT
#undef Text
#undef ByteArrayIn
#undef ByteArray
#undef Real64Waveform
#undef Real64Array
#undef QV_IVIC_SIZE

// No row's export lets an exception out.
#define QV_IVIC_SHORTCUT QV_IVIC_ASSERT_NOEXCEPT
#define QV_IVIC_FUNCTION QV_IVIC_ASSERT_NOEXCEPT
#include "ivic/FunctionExports.def"
#undef QV_IVIC_FUNCTION
#undef QV_IVIC_SHORTCUT
#undef Each
#undef First
#undef Driver
#undef QV_IVIC_ROW_NULL
#undef QV_IVIC_ROW_DECL
#undef QV_IVIC_PAIR_DECL
#undef QV_IVIC_ARGS

} // namespace qv::ivic
