// The driver's parsers of instrument replies that stand on their own.
#include "core/ReplyParsers.h"

namespace qv {

InstrumentIdentity ParseIdentityReply(const CStringA& reply) {
    // Every comma ends a field, so an empty field stays empty instead of pulling the later
    // fields forward into the wrong places.
    InstrumentIdentity identity;
    CStringA* const fields[] = {&identity.manufacturer, &identity.model, &identity.serialNumber,
                                &identity.firmwareRevision};
    std::string_view rest = reply.view();
    for (CStringA* field : fields) {
        const size_t comma = rest.find(',');
        *field = CStringA(rest.substr(0, comma));
        field->Trim();
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return identity;
}

CStringA CleanErrorText(CStringA text) {
    text.Trim();
    text.TrimRight('"');
    text.TrimLeft('"');
    text.Trim();
    return text;
}

} // namespace qv
