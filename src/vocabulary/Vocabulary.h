// What the driver core needs of the command vocabulary: enumeration keyword converters looked
// up by type name and property key, and the model-family table.
#pragma once

#include "platform/atlstr.h"
#include "vocabulary/ModelTable.h"

namespace qv {

// Plain interface, no reference counting: converters are process-wide and live until the
// library unloads. Conversions answer false and report nothing; the caller picks the error.
class IEnumCommandConverter {
public:
    // The keyword the driver writes for value on the given model. False (keyword untouched)
    // when the model has no table or the value has no row.
    virtual bool ToCommand(const CStringA& model, int value, CStringA* keyword) const = 0;
    // The value an instrument reply stands for; the reply is trimmed of white space at both
    // ends and must then equal a keyword exactly. False (value untouched) otherwise.
    virtual bool FromCommand(const CStringA& model, const CStringA& reply, int* value) const = 0;
    // Length in bytes of the longest keyword of all the converter's tables.
    virtual int GetMaxCommandLength() const = 0;

protected:
    ~IEnumCommandConverter() = default;
};

// The converter for an enumeration type (short or full name, with or without "Enum", or
// "VARIANT_BOOL"; letter case ignored) under the property key of the current call; null when
// the type is unknown or has no table for the key. Built on first use, never released.
IEnumCommandConverter* GetEnumConverter(const CStringA& typeName, const CStringA& propertyKey);

} // namespace qv
