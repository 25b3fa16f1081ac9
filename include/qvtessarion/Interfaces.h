// The COM interfaces of the driver's objects, declared from their rows (Interfaces.def): each
// interface with its identifier and its methods in slot order, and IID_<Name> for each.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"
#include "platform/wintypes.h"
#include "qvtessarion/RowMacros.h"

// Every interface first, so that a method can take any of them.
#define QV_INTERFACE(Name, Base, Group, guid, methods) struct Name;
#define QV_METHOD(Group, Method, ...)
#define QV_END_INTERFACE(Name)
#include "qvtessarion/Interfaces.def"
#undef QV_INTERFACE
#undef QV_METHOD
#undef QV_END_INTERFACE

#define QV_INTERFACE(Name, Base, Group, guid, methods)                                             \
    struct Name : Base {                                                                           \
        QV_DECLARE_IID(guid);
#define QV_METHOD(Group, Method, ...)                                                              \
    [[nodiscard]] virtual HRESULT Method(QV_PARAMS_DECL(__VA_ARGS__)) = 0;
#define QV_END_INTERFACE(Name)                                                                     \
protected:                                                                                         \
    ~Name() = default;                                                                             \
    }                                                                                              \
    ;                                                                                              \
    inline constexpr IID IID_##Name = Name::iid;
#include "qvtessarion/Interfaces.def"
#undef QV_INTERFACE
#undef QV_METHOD
#undef QV_END_INTERFACE
