// What the readers of the interface rows (Interfaces.def) use to expand a row's parameter list.
// A parameter is written as a parenthesised triple (direction, C type, name):
//   (in, double, val)   (retval, BSTR*, val)   (out, LONG*, TestResult)   (inout, SAFEARRAY**, x)
// and a row passes its parameters as the trailing arguments of its macro. QV_PARAMS_* turn that
// list into a declaration list, a list of types or a list of names.
#pragma once

#define QV_PP_CAT(a, b) QV_PP_CAT_(a, b)
#define QV_PP_CAT_(a, b) a##b

// The number of arguments, 0 to 10.
#define QV_PP_COUNT(...) QV_PP_COUNT_(__VA_OPT__(__VA_ARGS__, ) 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define QV_PP_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, n, ...) n

// m applied to every argument (each a parenthesised list, so "m a" is a call of m), with commas
// between the results.
#define QV_PP_MAP(m, ...)                                                                          \
    QV_PP_CAT(QV_PP_MAP_, QV_PP_COUNT(__VA_ARGS__))(m __VA_OPT__(, ) __VA_ARGS__)
#define QV_PP_MAP_0(m)
#define QV_PP_MAP_1(m, a) m a
#define QV_PP_MAP_2(m, a, b) m a, m b
#define QV_PP_MAP_3(m, a, ...) m a, QV_PP_MAP_2(m, __VA_ARGS__)
#define QV_PP_MAP_4(m, a, ...) m a, QV_PP_MAP_3(m, __VA_ARGS__)
#define QV_PP_MAP_5(m, a, ...) m a, QV_PP_MAP_4(m, __VA_ARGS__)
#define QV_PP_MAP_6(m, a, ...) m a, QV_PP_MAP_5(m, __VA_ARGS__)
#define QV_PP_MAP_7(m, a, ...) m a, QV_PP_MAP_6(m, __VA_ARGS__)
#define QV_PP_MAP_8(m, a, ...) m a, QV_PP_MAP_7(m, __VA_ARGS__)
#define QV_PP_MAP_9(m, a, ...) m a, QV_PP_MAP_8(m, __VA_ARGS__)
#define QV_PP_MAP_10(m, a, ...) m a, QV_PP_MAP_9(m, __VA_ARGS__)

#define QV_PARAM_DECL(dir, type, name) type name
#define QV_PARAM_TYPE(dir, type, name) type
#define QV_PARAM_NAME(dir, type, name) name

// "LONG* TestResult, BSTR* TestMessage"
#define QV_PARAMS_DECL(...) QV_PP_MAP(QV_PARAM_DECL, __VA_ARGS__)
// "LONG*, BSTR*"
#define QV_PARAMS_TYPES(...) QV_PP_MAP(QV_PARAM_TYPE, __VA_ARGS__)
// ", TestResult, TestMessage" (empty without parameters): arguments after leading ones.
#define QV_PARAMS_NAMES_AFTER(...) __VA_OPT__(, QV_PP_MAP(QV_PARAM_NAME, __VA_ARGS__))

// The declarations of interfaces from their rows (what Interfaces.h does with Interfaces.def):
// first QV_DECLARE_FORWARD for every interface, then QV_DECLARE_INTERFACE, QV_DECLARE_METHOD
// and QV_DECLARE_END; QV_IGNORE_METHOD and QV_IGNORE_END skip rows.
#define QV_DECLARE_FORWARD(Name, Base, Group, guid, methods) struct Name;
#define QV_DECLARE_INTERFACE(Name, Base, Group, guid, methods)                                     \
    struct Name : Base {                                                                           \
        QV_DECLARE_IID(guid);
#define QV_DECLARE_METHOD(Group, Method, ...)                                                      \
    [[nodiscard]] virtual HRESULT Method(QV_PARAMS_DECL(__VA_ARGS__)) = 0;
#define QV_DECLARE_END(Name)                                                                       \
protected:                                                                                         \
    ~Name() = default;                                                                             \
    }                                                                                              \
    ;                                                                                              \
    inline constexpr IID IID_##Name = Name::iid;
#define QV_IGNORE_METHOD(Group, Method, ...)
#define QV_IGNORE_END(Name)
