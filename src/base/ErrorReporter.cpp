/*
 * Turns message-table ids into COM error information and a failing HRESULT. CErrorReporter looks
 * up the message by id, fills its inserts, trims it, appends an optional detail line, and passes
 * the text to MapAndReport. CQuorvelTessarionErrorReporter's MapAndReport picks the HRESULT and
 * help context from the table entry and names the interface of the innermost running call. The
 * many Report wrappers only arrange inserts; the ones ending in String take the method name from
 * that call context. Further Report methods are generated from Messages.def. A context-free
 * singleton serves reporting done outside any call.
 */
#include "base/ErrorReporter.h"

#include <cstring>

#include "platform/com.h"
#include "platform/message.h"
#include "platform/oleauto.h"
#include "platform/unicode.h"
#include "resources/Guids.h"
#include "resources/MessageTable.h"

namespace qv {
namespace {
// Attached only when a message has a nonzero help context.
constexpr const char* kHelpFile = "QuorvelTessarion.chm";

// Accepts a printf conversion for exactly one value: flags, width, precision and one of
// `conversions`, with literal text around it. Anything else (a second conversion, '*', a length
// modifier that changes the argument type) is refused so it never reaches printf.
bool IsSingleValueFormat(const char* fmt, const char* conversions) {
    // A null format is refused, so callers fall back to their default conversion.
    if (!fmt)
        return false;
    int found = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%')
            continue;
        // "%%" prints a literal percent and consumes no value, so both characters are skipped.
        if (p[1] == '%') {
            ++p;
            continue;
        }
        ++p;
        // Flags, width and precision are skipped. '*' belongs to none of these sets, so it reaches
        // the conversion check and is refused there.
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        // 'l' is allowed only for the floating set, which holds 'g'. So "%8.3lf" passes with one
        // conversion, while "%ld" is refused for the integer set.
        if (*p == 'l' && std::strchr(conversions, 'g')) // "%lg" is a double too
            ++p;
        if (!*p || !std::strchr(conversions, *p))
            return false;
        ++found;
    }
    // A format with no conversion is refused as well, because it would print no value.
    return found == 1;
}

// A null string becomes empty; otherwise UTF-16 is converted to UTF-8 with the byte length passed
// explicitly.
CStringA Narrow(const OLECHAR* s) {
    if (!s)
        return CStringA();
    std::string u8 = Utf16ToUtf8(std::u16string_view(s));
    return CStringA(u8.data(), static_cast<int>(u8.size()));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// CErrorReporter
// ---------------------------------------------------------------------------------------------

const CCallContext* CErrorReporter::CurrentCallContext() const noexcept {
    // With no provider, as for the context-free reporter, there is no call to name.
    if (!m_callContextProvider)
        return nullptr;
    // The provider throws when no call runs. Catching here keeps reporting from throwing, and the
    // error is recorded with IID_NULL.
    try {
        return m_callContextProvider->GetCurrentCallContext();
    } catch (...) {
        // Reported outside any entry point: no interface to name.
        return nullptr;
    }
}

void CErrorReporter::SetComError(const CStringA& text, const IID& iid, DWORD helpContext) {
    // If the error object cannot be created, nothing is recorded, but the caller still returns its
    // failing HRESULT.
    CComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create)))
        return;
    create->SetGUID(iid);
    LPOLESTR progId = nullptr;
    // The source is the ProgID registered for m_clsid and is freed after use; if the lookup fails,
    // the source is left unset.
    if (SUCCEEDED(ProgIDFromCLSID(m_clsid, &progId)) && progId) {
        create->SetSource(progId);
        CoTaskMemFree(progId);
    }
    std::u16string description = Utf8ToUtf16(std::string_view(text.GetString(), text.GetLength()));
    create->SetDescription(description.data());
    // A help context of 0 means no help topic, so neither the context nor the help file is set.
    if (helpContext != 0) {
        std::u16string helpFile = Utf8ToUtf16(kHelpFile);
        create->SetHelpContext(helpContext);
        create->SetHelpFile(helpFile.data());
    }
    // SetErrorInfo makes this object the thread's current error information, replacing any earlier
    // one.
    CComQIPtr<IErrorInfo> info(create.p);
    if (info)
        SetErrorInfo(0, info);
}

HRESULT CErrorReporter::ReportHResult(HRESULT hr, const CStringA& text) {
    SetComError(text, IID_NULL, 0);
    // A report must fail the call, so S_OK becomes DISP_E_EXCEPTION and the client reads the
    // description.
    return hr == S_OK ? DISP_E_EXCEPTION : hr;
}

HRESULT CErrorReporter::ReportErrorV(int id, InsertList inserts) {
    return ReportErrorWithTextV(id, "", inserts);
}

HRESULT CErrorReporter::ReportErrorWithTextV(int id, const char* detail, InsertList inserts) {
    CStringA text;
    // On failure FormatErrorMessage has already recorded an internal error; its HRESULT is
    // returned as it is, and MapAndReport is not reached.
    HRESULT hr = FormatErrorMessage(id, inserts, &text);
    if (FAILED(hr))
        return hr;
    // The detail goes on its own line after the table text; a null or empty detail adds nothing.
    if (detail && *detail) {
        text += "\r\n";
        text += detail;
    }
    // The id is passed on so the HRESULT and help context come from the table, not from the text.
    return MapAndReport(id, text);
}

HRESULT CErrorReporter::FormatErrorMessage(int id, InsertList inserts, CStringA* text) {
    const MessageEntry* entry = FindMessage(id);
    CStringA reason;
    if (entry) {
        // An empty optional from ExpandMessage is treated as too few inserts.
        if (std::optional<std::string> result = ExpandMessage(entry->text, inserts)) {
            const std::string& expanded = *result;
            // Trims whitespace at both ends. For example, "  Bad value.\r\n" becomes "Bad value.".
            size_t b = 0, e = expanded.size();
            while (b < e && IsSpaceC(expanded[b]))
                ++b;
            while (e > b && IsSpaceC(expanded[e - 1]))
                --e;
            // text may be null, in which case the message is only looked up and expanded.
            if (text)
                *text = CStringA(expanded.data() + b, static_cast<int>(e - b));
            return S_OK;
        }
        reason = "The message has more inserts than were supplied.";
    } else {
        // The id is shown in hex. For example, 1234 appears as 0x4D2.
        reason.Format("The system cannot find message text for message number 0x%X in the "
                      "message file.",
                      static_cast<unsigned>(id));
    }
    CStringA internal;
    internal.Format("Internal Error: Unable to retrieve and format error message from message "
                    "table.\nResource ID = %d\nLanguage ID = %d\nReason = '%s'",
                    id, 0, reason.GetString());
    // The internal message is capped at 500 characters.
    if (internal.GetLength() > 500)
        internal = internal.Left(500);
    // Recorded with IID_NULL and no help context; ReportHResult turns S_OK into DISP_E_EXCEPTION,
    // which becomes the failing result.
    return ReportHResult(S_OK, internal);
}

// ---------------------------------------------------------------------------------------------
// CQuorvelTessarionErrorReporter
// ---------------------------------------------------------------------------------------------

HRESULT CQuorvelTessarionErrorReporter::MapAndReport(int id, const CStringA& text) {
    // An unknown id gives E_UNEXPECTED with no help topic; a table entry whose hr is S_OK is
    // raised to DISP_E_EXCEPTION below.
    const MessageEntry* entry = FindMessage(id);
    const HRESULT hr = entry ? entry->hr : E_UNEXPECTED;
    const DWORD helpContext = entry ? entry->helpContext : 0;
    const CCallContext* ctx = CurrentCallContext();
    SetComError(text, ctx ? ctx->GetIid() : IID_NULL, helpContext);
    return hr == S_OK ? DISP_E_EXCEPTION : hr;
}

// Returns an empty name outside a call; the String variants fill their method insert from this.
CStringA CQuorvelTessarionErrorReporter::GetCurrentMethodName() const {
    const CCallContext* ctx = CurrentCallContext();
    return ctx ? ctx->GetMethodName() : CStringA();
}

HRESULT CQuorvelTessarionErrorReporter::ReportIoFailure(MessageId id, const CStringA& detail) {
    CStringA description;
    CComPtr<IErrorInfo> info;
    // Reads the error information left by the failed I/O call. If there is none, the description
    // stays empty and the message gets an empty insert.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR bstr = nullptr;
        if (SUCCEEDED(info->GetDescription(&bstr)) && bstr) {
            std::string u8 = Utf16ToUtf8(std::u16string_view(bstr, SysStringLen(bstr)));
            description = CStringA(u8.data(), static_cast<int>(u8.size()));
        }
        // Called even when GetDescription left bstr null; SysFreeString ignores null.
        SysFreeString(bstr);
    }
    // The message puts its own full stop after the description.
    description.TrimRight();
    // After trimming, one trailing full stop is removed. For example, "Timeout expired. " becomes
    // "Timeout expired".
    if (description.GetLength() > 0 && description[description.GetLength() - 1] == '.')
        description = description.Left(description.GetLength() - 1);
    return ReportErrorWithText(id, detail, description);
}

HRESULT CQuorvelTessarionErrorReporter::ReportIoError(const CStringA& detail) {
    return ReportIoFailure(MessageId::IoError, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportIoTimeout(const CStringA& detail) {
    return ReportIoFailure(MessageId::IoTimeout, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportModelNotSupported(const CStringA& feature,
                                                                const CStringA& detail) {
    return ReportErrorWithText(MessageId::ModelNotSupported, detail, feature);
}
HRESULT CQuorvelTessarionErrorReporter::ReportMethodNotSupported(const char* method,
                                                                 const CStringA& detail) {
    return ReportErrorWithText(MessageId::MethodNotSupported, detail, method);
}
HRESULT CQuorvelTessarionErrorReporter::ReportMethodNotSupportedString(const CStringA& detail) {
    return ReportMethodNotSupported(GetCurrentMethodName(), detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportPropertyNotSupported(const char* property,
                                                                   const CStringA& detail) {
    return ReportErrorWithText(MessageId::PropertyNotSupported, detail, property);
}
HRESULT CQuorvelTessarionErrorReporter::ReportPropertyNotSupportedString(const CStringA& detail) {
    return ReportPropertyNotSupported(GetCurrentMethodName(), detail);
}

HRESULT CQuorvelTessarionErrorReporter::ReportInvalidBool(const char* method, const char* parameter,
                                                          bool value, const CStringA& detail) {
    CStringA text;
    // The value is shown as "True" or "False".
    text.Format("%s", value ? "True" : "False");
    return ReportInvalidValue(method, parameter, text, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidInt(const char* method, const char* parameter,
                                                         int value, const CStringA& format,
                                                         const CStringA& detail) {
    CStringA text;
    // The caller's format is used only if it consumes exactly one int; otherwise "%d" is used. For
    // example, "0x%04X" with 26 gives "0x001A".
    const char* fmt =
        IsSingleValueFormat(format.GetString(), "diouxXc") ? format.GetString() : "%d";
    text.Format(fmt, value);
    return ReportInvalidValue(method, parameter, text, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidDouble(const char* method,
                                                            const char* parameter, double value,
                                                            const CStringA& format,
                                                            const CStringA& detail) {
    CStringA text;
    const char* fmt =
        IsSingleValueFormat(format.GetString(), "eEfFgGaA") ? format.GetString() : "%g";
    text.Format(fmt, value);
    return ReportInvalidValue(method, parameter, text, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidValue(const char* method,
                                                           const char* parameter, const char* value,
                                                           const CStringA& detail) {
    // The inserts go in the order value, method, parameter.
    return ReportErrorWithText(MessageId::InvalidValue, detail, value, method, parameter);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidBstr(const char* method, const char* parameter,
                                                          const OLECHAR* value,
                                                          const CStringA& detail) {
    // The BSTR is narrowed to UTF-8; a null value becomes an empty insert.
    return ReportInvalidValue(method, parameter, Narrow(value), detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidString(const char* method,
                                                            const char* parameter,
                                                            const CStringA& value,
                                                            const CStringA& detail) {
    return ReportInvalidValue(method, parameter, value, detail);
}

HRESULT CQuorvelTessarionErrorReporter::ReportInvalidBoolString(const char* parameter, bool value,
                                                                const CStringA& detail) {
    return ReportInvalidBool(GetCurrentMethodName(), parameter, value, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidIntString(const char* parameter, int value,
                                                               const CStringA& format,
                                                               const CStringA& detail) {
    return ReportInvalidInt(GetCurrentMethodName(), parameter, value, format, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidDoubleString(const char* parameter,
                                                                  double value,
                                                                  const CStringA& format,
                                                                  const CStringA& detail) {
    return ReportInvalidDouble(GetCurrentMethodName(), parameter, value, format, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidValueString(const char* parameter,
                                                                 const char* value,
                                                                 const CStringA& detail) {
    return ReportInvalidValue(GetCurrentMethodName(), parameter, value, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidBstrString(const char* parameter,
                                                                const OLECHAR* value,
                                                                const CStringA& detail) {
    return ReportInvalidBstr(GetCurrentMethodName(), parameter, value, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidStringString(const char* parameter,
                                                                  const CStringA& value,
                                                                  const CStringA& detail) {
    return ReportInvalidString(GetCurrentMethodName(), parameter, value, detail);
}

HRESULT CQuorvelTessarionErrorReporter::ReportBadOptionName(const char* name,
                                                            const CStringA& detail) {
    return ReportErrorWithText(MessageId::BadOptionName, detail, name);
}
HRESULT CQuorvelTessarionErrorReporter::ReportBadOptionValue(const char* value,
                                                             const CStringA& detail) {
    return ReportErrorWithText(MessageId::BadOptionValue, detail, value);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidSelectorLevels(const char* repCap,
                                                                    const CStringA& detail) {
    return ReportErrorWithText(MessageId::InvalidSelectorLevels, detail, repCap);
}
HRESULT CQuorvelTessarionErrorReporter::ReportInvalidSelectorRange(const char* range,
                                                                   const char* repCap,
                                                                   const CStringA& detail) {
    return ReportErrorWithText(MessageId::InvalidSelectorRange, detail, range, repCap);
}
HRESULT CQuorvelTessarionErrorReporter::ReportNullArray(const char* parameter,
                                                        const CStringA& detail) {
    // A null array is reported with the null-pointer message and the current method's name.
    return ReportNullPointer(GetCurrentMethodName(), parameter, detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportNullPointer(const char* method, const char* parameter,
                                                          const CStringA& detail) {
    return ReportErrorWithText(MessageId::NullPointer, detail, method, parameter);
}
HRESULT CQuorvelTessarionErrorReporter::ReportEnumValueNotSupportedString(const char* value,
                                                                          const char* parameter,
                                                                          const CStringA& detail) {
    return ReportEnumValueNotSupported(value, parameter, GetCurrentMethodName(), detail);
}
HRESULT CQuorvelTessarionErrorReporter::ReportEnumValueNotSupported(const char* value,
                                                                    const char* parameter,
                                                                    const char* method,
                                                                    const CStringA& detail) {
    // The inserts go in the order value, parameter, method, which differs from the invalid-value
    // message.
    return ReportErrorWithText(MessageId::EnumValueNotSupported, detail, value, parameter, method);
}

// Each message's report column picks a generator: NONE produces nothing, DETAIL and DRIVER0
// produce Report<name>(detail), and DRIVER1 produces Report<name>(text, detail) with text as the
// only insert.
#define QV_REPORT_NONE(name)
#define QV_REPORT_DETAIL(name)                                                                     \
    HRESULT CQuorvelTessarionErrorReporter::Report##name(const CStringA& detail) {                 \
        return ReportErrorWithText(MessageId::name, detail);                                       \
    }
#define QV_REPORT_DRIVER0(name) QV_REPORT_DETAIL(name)
#define QV_REPORT_DRIVER1(name)                                                                    \
    HRESULT CQuorvelTessarionErrorReporter::Report##name(const char* text,                         \
                                                         const CStringA& detail) {                 \
        return ReportErrorWithText(MessageId::name, detail, text);                                 \
    }
// Only the name and report columns are used in this expansion.
#define QV_MESSAGE(id, name, hr, help, report, text) QV_REPORT_##report(name)
#include "resources/Messages.def"
#undef QV_MESSAGE
#undef QV_REPORT_NONE
#undef QV_REPORT_DETAIL
#undef QV_REPORT_DRIVER0
#undef QV_REPORT_DRIVER1

// One static reporter is built on first use, with no call context provider, so its reports always
// name IID_NULL as the interface.
IErrorReporter* GetContextFreeReporter() {
    static CQuorvelTessarionErrorReporter reporter(CLSID_QuorvelTessarion, nullptr);
    return &reporter;
}

} // namespace qv
