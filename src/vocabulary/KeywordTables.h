// The driver's keyword tables: one converter per enumerated property (property key), built on
// first use and kept until the library unloads.
#pragma once

#include "platform/atlstr.h"
#include "platform/wintypes.h"
#include "qvtessarion/Enums.h"
#include "vocabulary/EnumCommand.h"

namespace qv {

// Get<short name>Converter(propertyKey): the converter of the key's table (keys are matched
// without regard to letter case; the empty key selects the type's first table), or null when
// the type has no table for the key.
#define QV_KEYWORD_TYPE(shortName, type)                                                           \
    CEnumCommandConverter<type>* Get##shortName##Converter(const CStringA& propertyKey);
#include "vocabulary/KeywordTypes.def"
#undef QV_KEYWORD_TYPE

// The VARIANT_BOOL tables ("1" and "0"). A key that matches none of the named ones selects a
// shared fourth table, so the answer is never null.
CEnumCommandConverter<VARIANT_BOOL>* GetVariantBoolConverter(const CStringA& propertyKey);

// The getter of an enumeration type, for code that is generic over the type.
template <class E>
struct KeywordConverterOf;

#define QV_KEYWORD_TYPE(shortName, type)                                                           \
    template <>                                                                                    \
    struct KeywordConverterOf<type> {                                                              \
        static CEnumCommandConverter<type>* Get(const CStringA& propertyKey) {                     \
            return Get##shortName##Converter(propertyKey);                                         \
        }                                                                                          \
    };
#include "vocabulary/KeywordTypes.def"
#undef QV_KEYWORD_TYPE

template <>
struct KeywordConverterOf<VARIANT_BOOL> {
    static CEnumCommandConverter<VARIANT_BOOL>* Get(const CStringA& propertyKey) {
        return GetVariantBoolConverter(propertyKey);
    }
};

template <class E>
CEnumCommandConverter<E>* GetKeywordConverter(const CStringA& propertyKey) {
    return KeywordConverterOf<E>::Get(propertyKey);
}

} // namespace qv
