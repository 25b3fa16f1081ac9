// Services the driver object offers the framework: enumeration keywords for the formatted
// engines and the instrument status poll for the I/O session.
#pragma once

#include "platform/atlstr.h"
#include "platform/wintypes.h"

namespace qv {

// Plain interface, no reference counting. Converts enumeration values to instrument keywords
// and back for the current call's property and the connected model.
class IEnumFormatter {
public:
    [[nodiscard]] virtual HRESULT FormatEnum(const CStringA& typeName, int value, CStringA* keyword) = 0;
    [[nodiscard]] virtual HRESULT ParseEnum(const CStringA& typeName, const CStringA& text, int* value) = 0;
    // The length of the longest keyword of the type; 0 for an unknown type.
    virtual int GetMaxEnumLength(const CStringA& typeName) = 0;

protected:
    ~IEnumFormatter() = default;
};

// Plain interface: checks the instrument's event status after an I/O operation.
class IInstrErrorPoller {
public:
    [[nodiscard]] virtual HRESULT PollInstrumentStatus() = 0;

protected:
    ~IInstrErrorPoller() = default;
};

} // namespace qv
