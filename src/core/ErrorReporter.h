// The driver's error reporter: message id + inserts -> message-table text, HRESULT and the
// thread's COM error information.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/CallContext.h"
#include "platform/atlstr.h"
#include "platform/wintypes.h"

namespace qv {

// Inserts fill %1..%3 of a message, in order.
using InsertList = std::span<const char* const>;

// Null becomes an empty string, so a null insert never reaches the message formatting. These three
// overloads let the variadic fronts below accept C strings, CStringA and std::string in any mix.
inline const char* InsertText(const char* s) {
    return s ? s : "";
}
// The pointer borrows the CStringA's own buffer and stays valid only while that object lives and
// is unchanged. In ReportError the inserts are the caller's arguments, which live until the report
// returns.
inline const char* InsertText(const CStringA& s) {
    return s.GetString();
}
// Like the CStringA form, the pointer is only good while the std::string lives and is unmodified.
inline const char* InsertText(const std::string& s) {
    return s.c_str();
}

// Plain interface, no reference counting. Every operation returns the HRESULT the caller should
// hand back to its client. `detail` is appended to the message on a new line when not empty.
class IErrorReporter {
public:
    virtual HRESULT ReportHResult(HRESULT hr, const CStringA& text) = 0;
    // The span carries exactly the inserts that fill %1..%3. With fewer inserts than the message
    // expects, what the missing ones become is up to the implementation.
    virtual HRESULT ReportErrorV(int id, InsertList inserts) = 0;
    virtual HRESULT ReportErrorWithTextV(int id, const char* detail, InsertList inserts) = 0;

    // Variadic fronts over the V forms; each insert is a narrow string.
    template <class... Inserts>
    HRESULT ReportError(int id, const Inserts&... inserts) {
        // The trailing nullptr keeps the array from having zero size when no inserts are given,
        // which would not compile. The span's length excludes it. Example: ReportError(id, "a",
        // str) builds {"a", str.c_str(), nullptr} and passes a span of length 2.
        const char* list[] = {InsertText(inserts)..., nullptr};
        return ReportErrorV(id, InsertList(list, sizeof...(Inserts)));
    }
    template <class... Inserts>
    HRESULT ReportErrorWithText(int id, const char* detail, const Inserts&... inserts) {
        // Same layout as ReportError, with the detail passed separately. It follows the rule
        // above: appended on a new line unless empty.
        const char* list[] = {InsertText(inserts)..., nullptr};
        return ReportErrorWithTextV(id, detail, InsertList(list, sizeof...(Inserts)));
    }

    // The default empty detail means only the message text is reported, with nothing appended.
    virtual HRESULT ReportIoError(const CStringA& detail = {}) = 0;
    virtual HRESULT ReportIoTimeout(const CStringA& detail = {}) = 0;
    // The feature is a CStringA, not a C string, unlike the method and property names of the next
    // four reports.
    virtual HRESULT ReportModelNotSupported(const CStringA& feature,
                                            const CStringA& detail = {}) = 0;
    virtual HRESULT ReportMethodNotSupported(const char* method, const CStringA& detail = {}) = 0;
    // Takes no method name, unlike ReportMethodNotSupported above. The same pairing holds for the
    // property reports that follow.
    virtual HRESULT ReportMethodNotSupportedString(const CStringA& detail = {}) = 0;
    virtual HRESULT ReportPropertyNotSupported(const char* property,
                                               const CStringA& detail = {}) = 0;
    virtual HRESULT ReportPropertyNotSupportedString(const CStringA& detail = {}) = 0;

    // The method and parameter are given explicitly; the six String forms below take the method
    // name from the current call instead.
    virtual HRESULT ReportInvalidBool(const char* method, const char* parameter, bool value,
                                      const CStringA& detail = {}) = 0;
    // `format` is a printf conversion for one int (double); one that does not fit the value
    // is replaced by "%d" ("%g") rather than handed to printf.
    virtual HRESULT ReportInvalidInt(const char* method, const char* parameter, int value,
                                     const CStringA& format, const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidDouble(const char* method, const char* parameter, double value,
                                        const CStringA& format, const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidValue(const char* method, const char* parameter, const char* value,
                                       const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidBstr(const char* method, const char* parameter,
                                      const OLECHAR* value, const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidString(const char* method, const char* parameter,
                                        const CStringA& value, const CStringA& detail = {}) = 0;
    // The same six with the current call's method name.
    virtual HRESULT ReportInvalidBoolString(const char* parameter, bool value,
                                            const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidIntString(const char* parameter, int value, const CStringA& format,
                                           const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidDoubleString(const char* parameter, double value,
                                              const CStringA& format,
                                              const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidValueString(const char* parameter, const char* value,
                                             const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidBstrString(const char* parameter, const OLECHAR* value,
                                            const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidStringString(const char* parameter, const CStringA& value,
                                              const CStringA& detail = {}) = 0;

    // Reports about option names and values, repeated-capability selectors, null arguments and
    // enumerated values that are not supported. The String form of the enumerated-value report
    // takes no method argument.
    virtual HRESULT ReportBadOptionName(const char* name, const CStringA& detail = {}) = 0;
    virtual HRESULT ReportBadOptionValue(const char* value, const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidSelectorLevels(const char* repCap,
                                                const CStringA& detail = {}) = 0;
    virtual HRESULT ReportInvalidSelectorRange(const char* range, const char* repCap,
                                               const CStringA& detail = {}) = 0;
    virtual HRESULT ReportNullArray(const char* parameter, const CStringA& detail = {}) = 0;
    // The report behind the NullPointer rule of the driver's inherent getters.
    virtual HRESULT ReportNullPointer(const char* method, const char* parameter,
                                      const CStringA& detail = {}) = 0;
    virtual HRESULT ReportEnumValueNotSupportedString(const char* value, const char* parameter,
                                                      const CStringA& detail = {}) = 0;
    virtual HRESULT ReportEnumValueNotSupported(const char* value, const char* parameter,
                                                const char* method,
                                                const CStringA& detail = {}) = 0;

// X-macro: each entry of ErrorReports.def becomes a pure virtual report taking only a detail, and
// its id is unused here. The concrete reporter expands the same file as overrides, so a new entry
// there needs an implementation in that class.
#define QV_DETAIL_REPORT(name, id) virtual HRESULT name(const CStringA& detail = {}) = 0;
#include "core/ErrorReports.def"
#undef QV_DETAIL_REPORT

protected:
    // Protected and non-virtual: nobody can delete a reporter through an IErrorReporter pointer,
    // so the concrete type decides the reporter's lifetime.
    ~IErrorReporter() = default;
};

// The generic half: formatting from the message table and setting the COM error information.
class CErrorReporter : public IErrorReporter {
public:
    // The provider is only stored, not owned or reference counted, so it must outlive the
    // reporter. The CLSID is kept by value for the error source.
    CErrorReporter(const CLSID& clsid, ICallContextProvider* provider)
        : m_clsid(clsid), m_callContextProvider(provider) {}
    // Virtual here, unlike the interface's destructor, so deleting through a CErrorReporter
    // pointer runs the derived destructor.
    virtual ~CErrorReporter() = default;

    HRESULT ReportHResult(HRESULT hr, const CStringA& text) override;
    HRESULT ReportErrorV(int id, InsertList inserts) override;
    HRESULT ReportErrorWithTextV(int id, const char* detail, InsertList inserts) override;

    // The message text with its inserts, trimmed at both ends. On failure the internal-error
    // text has been reported and its result (DISP_E_EXCEPTION) is returned.
    HRESULT FormatErrorMessage(int id, InsertList inserts, CStringA* text);
    // Pure in the generic half; the concrete reporter below supplies it.
    virtual HRESULT MapAndReport(int id, const CStringA& text) = 0;

protected:
    // Sets the thread's COM error information: description, source (the driver's ProgID when
    // registered), interface identifier and, with a non-zero help context, the help file.
    void SetComError(const CStringA& text, const IID& iid, DWORD helpContext);
    // The current call, or null outside any entry point.
    const CCallContext* CurrentCallContext() const noexcept;

    // Copied at construction, so the reporter does not depend on the caller's CLSID object.
    CLSID m_clsid;
    // May be null only if the code in CurrentCallContext allows it; every call-dependent report
    // reaches the call through this pointer.
    ICallContextProvider* m_callContextProvider; // not owned
};

// The concrete reporter overrides every report of IErrorReporter and adds driver-specific reports
// of its own.
class CQuorvelTessarionErrorReporter : public CErrorReporter {
public:
    using CErrorReporter::CErrorReporter;

    HRESULT ReportIoError(const CStringA& detail = {}) override;
    HRESULT ReportIoTimeout(const CStringA& detail = {}) override;
    HRESULT ReportModelNotSupported(const CStringA& feature, const CStringA& detail = {}) override;
    HRESULT ReportMethodNotSupported(const char* method, const CStringA& detail = {}) override;
    HRESULT ReportMethodNotSupportedString(const CStringA& detail = {}) override;
    HRESULT ReportPropertyNotSupported(const char* property, const CStringA& detail = {}) override;
    HRESULT ReportPropertyNotSupportedString(const CStringA& detail = {}) override;
    HRESULT ReportInvalidBool(const char* method, const char* parameter, bool value,
                              const CStringA& detail = {}) override;
    HRESULT ReportInvalidInt(const char* method, const char* parameter, int value,
                             const CStringA& format, const CStringA& detail = {}) override;
    HRESULT ReportInvalidDouble(const char* method, const char* parameter, double value,
                                const CStringA& format, const CStringA& detail = {}) override;
    HRESULT ReportInvalidValue(const char* method, const char* parameter, const char* value,
                               const CStringA& detail = {}) override;
    HRESULT ReportInvalidBstr(const char* method, const char* parameter, const OLECHAR* value,
                              const CStringA& detail = {}) override;
    HRESULT ReportInvalidString(const char* method, const char* parameter, const CStringA& value,
                                const CStringA& detail = {}) override;
    HRESULT ReportInvalidBoolString(const char* parameter, bool value,
                                    const CStringA& detail = {}) override;
    HRESULT ReportInvalidIntString(const char* parameter, int value, const CStringA& format,
                                   const CStringA& detail = {}) override;
    HRESULT ReportInvalidDoubleString(const char* parameter, double value, const CStringA& format,
                                      const CStringA& detail = {}) override;
    HRESULT ReportInvalidValueString(const char* parameter, const char* value,
                                     const CStringA& detail = {}) override;
    HRESULT ReportInvalidBstrString(const char* parameter, const OLECHAR* value,
                                    const CStringA& detail = {}) override;
    HRESULT ReportInvalidStringString(const char* parameter, const CStringA& value,
                                      const CStringA& detail = {}) override;
    HRESULT ReportBadOptionName(const char* name, const CStringA& detail = {}) override;
    HRESULT ReportBadOptionValue(const char* value, const CStringA& detail = {}) override;
    HRESULT ReportInvalidSelectorLevels(const char* repCap, const CStringA& detail = {}) override;
    HRESULT ReportInvalidSelectorRange(const char* range, const char* repCap,
                                       const CStringA& detail = {}) override;
    HRESULT ReportNullArray(const char* parameter, const CStringA& detail = {}) override;
    HRESULT ReportNullPointer(const char* method, const char* parameter,
                              const CStringA& detail = {}) override;
    HRESULT ReportEnumValueNotSupportedString(const char* value, const char* parameter,
                                              const CStringA& detail = {}) override;
    HRESULT ReportEnumValueNotSupported(const char* value, const char* parameter,
                                        const char* method, const CStringA& detail = {}) override;

// The same ErrorReports.def entries as in IErrorReporter, now as overrides; both expansions must
// see the same file for the class to be concrete.
#define QV_DETAIL_REPORT(name, id) HRESULT name(const CStringA& detail = {}) override;
#include "core/ErrorReports.def"
#undef QV_DETAIL_REPORT

// DriverReports.def entries become non-virtual members with no counterpart in IErrorReporter, so
// they can be called only through this class. The 1 form takes one text insert before the detail.
#define QV_DRIVER_REPORT0(name, id) HRESULT name(const CStringA& detail = {});
#define QV_DRIVER_REPORT1(name, id) HRESULT name(const char* text, const CStringA& detail = {});
#include "core/DriverReports.def"
#undef QV_DRIVER_REPORT0
#undef QV_DRIVER_REPORT1

    // Override of the generic half's hook, which takes the message id with its finished text.
    HRESULT MapAndReport(int id, const CStringA& text) override;

    // The method name of the current call ("" outside any call).
    CStringA GetCurrentMethodName() const;

private:
    // Private helper taking a message id with the caller's detail, reachable only from within this
    // class.
    HRESULT ReportIoFailure(int id, const CStringA& detail);
};

} // namespace qv
