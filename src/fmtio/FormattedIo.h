// The VISA-style formatted I/O engine: printf-like writes and scanf-like reads over an IIoBuffer,
// and commands formatted into a string.
#pragma once

#include <cstdarg>
#include <vector>

#include "core/DriverServices.h"
#include "platform/atlstr.h"
#include "platform/wintypes.h"
#include "session/IIoBuffer.h"

namespace qv {

// A va_list that can be passed by reference: a write format and a read format of one query
// consume the same arguments in turn. On x86-64 a va_list parameter is an array that decays to
// a pointer, so it is wrapped in an addressable object instead.
//   VaList args; va_start(args.ap, last); ...; va_end(args.ap);
//   VaList copy(other);   // independent copy (va_copy)
struct VaList {
    va_list ap;
    VaList() = default;
    VaList(const VaList& other) { va_copy(ap, const_cast<VaList&>(other).ap); }
    VaList& operator=(const VaList&) = delete;
};

// One directive found in a format: the kind (index of the pattern that matched), where it
// starts in the engine's copy of the format, and its length.
struct DirectiveToken {
    int kind = 0;
    const char* text = nullptr;
    int length = 0;
};

// Static operations only; the compiled directive expressions are the only shared state.
class CFormattedIo {
public:
    CFormattedIo() = delete;

    // ---- shared by both engines ------------------------------------------------------------

    // ---- read engine -----------------------------------------------------------------------

    // ---- write engine ----------------------------------------------------------------------
};

} // namespace qv
