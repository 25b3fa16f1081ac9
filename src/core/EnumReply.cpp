#include "core/EnumReply.h"

namespace qv {

CStringA FormatUnrecognizedReply(const CStringA& propertyKey, const CStringA& reply) {
    // Assembled rather than formatted: the reply is the instrument's text and may hold
    // anything, NUL bytes included.
    CStringA detail("Method ");
    detail += propertyKey;
    detail += " received unrecognized string '";
    detail += reply;
    detail += "'.";
    return detail;
}

} // namespace qv
