// The driver's parsers of instrument replies that stand on their own: the "*IDN?" reply and the
// text of an error-queue entry.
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

// The message of an error-queue entry (the text after "<code>,"): blanks at both ends, then
// double quotes at the end and at the start, then blanks again: '  "Undefined header"  '
// becomes 'Undefined header'; quotes inside the text stay.
CStringA CleanErrorText(CStringA text);

} // namespace qv
