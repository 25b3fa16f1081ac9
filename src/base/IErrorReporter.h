// The interface every layer reports failures through: message id + inserts -> message-table
// text, HRESULT and the thread's COM error information. The driver's reporter implements it
// (base/ErrorReporter.h).
#pragma once

#include <span>
#include <string>

#include "platform/atlstr.h"
#include "platform/wintypes.h"
#include "resources/MessageTable.h"

namespace qv {

// Inserts fill %1..%3 of a message, in order.
using InsertList = std::span<const char* const>;

inline const char* InsertText(const char* s) {
    return s ? s : "";
}
inline const char* InsertText(const CStringA& s) {
    return s.GetString();
}
inline const char* InsertText(const std::string& s) {
    return s.c_str();
}

// Plain interface, no reference counting. Every operation returns the HRESULT the caller should
// hand back to its client. `detail` is appended to the message on a new line when not empty.
class IErrorReporter {
public:
    [[nodiscard]] virtual HRESULT ReportHResult(HRESULT hr, const CStringA& text) = 0;
    [[nodiscard]] virtual HRESULT ReportErrorV(int id, InsertList inserts) = 0;
    [[nodiscard]] virtual HRESULT ReportErrorWithTextV(int id, const char* detail, InsertList inserts) = 0;

    // Variadic fronts over the V forms, for a message by name; each insert is a narrow string.
    template <class... Inserts>
    [[nodiscard]] HRESULT ReportError(MessageId id, const Inserts&... inserts) {
        const char* list[] = {InsertText(inserts)..., nullptr};
        return ReportErrorV(static_cast<int>(id), InsertList(list, sizeof...(Inserts)));
    }
    template <class... Inserts>
    [[nodiscard]] HRESULT ReportErrorWithText(MessageId id, const char* detail, const Inserts&... inserts) {
        const char* list[] = {InsertText(inserts)..., nullptr};
        return ReportErrorWithTextV(static_cast<int>(id), detail,
                                    InsertList(list, sizeof...(Inserts)));
    }

    [[nodiscard]] virtual HRESULT ReportIoError(const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportIoTimeout(const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportModelNotSupported(const CStringA& feature,
                                            const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportMethodNotSupported(const char* method, const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportMethodNotSupportedString(const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportPropertyNotSupported(const char* property,
                                               const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportPropertyNotSupportedString(const CStringA& detail = {}) = 0;

    [[nodiscard]] virtual HRESULT ReportInvalidBool(const char* method, const char* parameter, bool value,
                                      const CStringA& detail = {}) = 0;
    // `format` is a printf conversion for one int (double); one that does not fit the value
    // is replaced by "%d" ("%g") rather than handed to printf.
    [[nodiscard]] virtual HRESULT ReportInvalidInt(const char* method, const char* parameter, int value,
                                     const CStringA& format, const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidDouble(const char* method, const char* parameter, double value,
                                        const CStringA& format, const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidValue(const char* method, const char* parameter, const char* value,
                                       const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidBstr(const char* method, const char* parameter,
                                      const OLECHAR* value, const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidString(const char* method, const char* parameter,
                                        const CStringA& value, const CStringA& detail = {}) = 0;
    // The same six with the current call's method name.
    [[nodiscard]] virtual HRESULT ReportInvalidBoolString(const char* parameter, bool value,
                                            const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidIntString(const char* parameter, int value, const CStringA& format,
                                           const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidDoubleString(const char* parameter, double value,
                                              const CStringA& format,
                                              const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidValueString(const char* parameter, const char* value,
                                             const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidBstrString(const char* parameter, const OLECHAR* value,
                                            const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidStringString(const char* parameter, const CStringA& value,
                                              const CStringA& detail = {}) = 0;

    [[nodiscard]] virtual HRESULT ReportBadOptionName(const char* name, const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportBadOptionValue(const char* value, const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidSelectorLevels(const char* repCap,
                                                const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportInvalidSelectorRange(const char* range, const char* repCap,
                                               const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportNullArray(const char* parameter, const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportNullPointer(const char* method, const char* parameter,
                                      const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportEnumValueNotSupportedString(const char* value, const char* parameter,
                                                      const CStringA& detail = {}) = 0;
    [[nodiscard]] virtual HRESULT ReportEnumValueNotSupported(const char* value, const char* parameter,
                                                const char* method,
                                                const CStringA& detail = {}) = 0;

    // The typed reports that take only a detail, one per DETAIL row of the message table.
#define QV_REPORT_NONE(name)
#define QV_REPORT_DETAIL(name) [[nodiscard]] virtual HRESULT Report##name(const CStringA& detail = {}) = 0;
#define QV_REPORT_DRIVER0(name)
#define QV_REPORT_DRIVER1(name)
#define QV_MESSAGE(id, name, hr, help, report, text) QV_REPORT_##report(name)
#include "resources/Messages.def"
#undef QV_MESSAGE
#undef QV_REPORT_NONE
#undef QV_REPORT_DETAIL
#undef QV_REPORT_DRIVER0
#undef QV_REPORT_DRIVER1

protected:
    ~IErrorReporter() = default;
};

} // namespace qv
