// The driver's parsers of instrument replies: the "*IDN?" split, the error-queue entry ("%d,%$Ct"
// and the cleaning of its text) and the keyword tables that turn a reply into an enumeration
// value, for any reply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ReplyParsers.h"
#include "fmtio/FakeBuffer.h"
#include "fmtio/FormattedIo.h"
#include "vocabulary/KeywordTables.h"

namespace {

// Packs the variadic arguments into a qv::VaList for CFormattedIo::Scan and passes nullptr as the
// formatter argument. va_end runs only after Scan has returned.
HRESULT Scan(qv::IIoBuffer& buffer, const char* format, ...) {
    qv::VaList args;
    va_start(args.ap, format);
    const HRESULT hr = qv::CFormattedIo::Scan(&buffer, nullptr, format, &args);
    va_end(args.ap);
    return hr;
}

// Types with no converter for the key are skipped. Each converter is tried with every model string
// in the list, including the empty one, with a fresh zero value each time.
template <class E>
void ConvertWithEveryModel(const char* key, const CStringA& reply) {
    qv::CEnumCommandConverter<E>* converter = qv::KeywordConverterOf<E>::Get(key);
    if (!converter)
        return;
    for (const char* model : {"", "QT2024", "QTK04004", "QTU02004"}) {
        E value{};
        (void)converter->ConvertFromCommand(model, reply, &value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CStringA reply(text);

    const qv::InstrumentIdentity identity = qv::ParseIdentityReply(reply);
    // The four fields together may not be longer than the reply; for example, a 10-character reply
    // cannot yield fields totalling 11 characters.
    if (identity.manufacturer.GetLength() + identity.model.GetLength() +
            identity.serialNumber.GetLength() + identity.firmwareRevision.GetLength() >
        reply.GetLength())
        __builtin_trap();

    qv::test::CFakeBuffer buffer(text);
    int code = 0;
    CStringA message;
    if (SUCCEEDED(Scan(buffer, "%d,%$Ct", &code, &message))) {
        // Cleaning may only keep or shorten the text.
        const CStringA clean = qv::CleanErrorText(message);
        if (clean.GetLength() > message.GetLength())
            __builtin_trap();
    }

// Each QV_KEYWORD_TYPE entry in the .def file expands to one call with an empty key. The macro is
// undefined afterwards so the name does not leak.
#define QV_KEYWORD_TYPE(shortName, type) ConvertWithEveryModel<::type>("", reply);
#include "vocabulary/KeywordTypes.def"
#undef QV_KEYWORD_TYPE
    ConvertWithEveryModel<VARIANT_BOOL>("", reply);
    return 0;
}
