// Helpers of Initialize that stand on their own.
#pragma once

#include "platform/atlstr.h"

namespace qv {

// The four fields of an "*IDN?" reply, each trimmed; missing fields are empty.
struct InstrumentIdentity {
    CStringA manufacturer;
    CStringA model;
    CStringA serialNumber;
    CStringA firmwareRevision;
};
InstrumentIdentity ParseIdentityReply(const CStringA& reply);

} // namespace qv
