// The driver's error reporter: message id + inserts -> message-table text, HRESULT and the
// thread's COM error information.
#pragma once

#include "base/CallContextProvider.h"
#include "base/IErrorReporter.h"
#include "platform/atlstr.h"
#include "platform/wintypes.h"

namespace qv {

// The generic half: formatting from the message table and setting the COM error information.
class CErrorReporter : public IErrorReporter {
public:
    CErrorReporter(const CLSID& clsid, ICallContextProvider* provider)
        : m_clsid(clsid), m_callContextProvider(provider) {}
    virtual ~CErrorReporter() = default;

    [[nodiscard]] HRESULT ReportHResult(HRESULT hr, const CStringA& text) override;
    [[nodiscard]] HRESULT ReportErrorV(int id, InsertList inserts) override;
    [[nodiscard]] HRESULT ReportErrorWithTextV(int id, const char* detail, InsertList inserts) override;

    // The message text with its inserts, trimmed at both ends. On failure the internal-error
    // text has been reported and its result (DISP_E_EXCEPTION) is returned.
    [[nodiscard]] HRESULT FormatErrorMessage(int id, InsertList inserts, CStringA* text);
    [[nodiscard]] virtual HRESULT MapAndReport(int id, const CStringA& text) = 0;

protected:
    // Sets the thread's COM error information: description, source (the driver's ProgID when
    // registered), interface identifier and, with a non-zero help context, the help file.
    void SetComError(const CStringA& text, const IID& iid, DWORD helpContext);
    // The current call, or null outside any entry point.
    const CCallContext* CurrentCallContext() const noexcept;

    CLSID m_clsid;
    ICallContextProvider* m_callContextProvider; // not owned
};

// The driver's reporter: which message belongs to which typed report, and which HRESULT and
// help context to which message.
class CQuorvelTessarionErrorReporter : public CErrorReporter {
public:
    using CErrorReporter::CErrorReporter;

    [[nodiscard]] HRESULT ReportIoError(const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportIoTimeout(const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportModelNotSupported(const CStringA& feature, const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportMethodNotSupported(const char* method, const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportMethodNotSupportedString(const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportPropertyNotSupported(const char* property, const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportPropertyNotSupportedString(const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidBool(const char* method, const char* parameter, bool value,
                              const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidInt(const char* method, const char* parameter, int value,
                             const CStringA& format, const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidDouble(const char* method, const char* parameter, double value,
                                const CStringA& format, const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidValue(const char* method, const char* parameter, const char* value,
                               const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidBstr(const char* method, const char* parameter, const OLECHAR* value,
                              const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidString(const char* method, const char* parameter, const CStringA& value,
                                const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidBoolString(const char* parameter, bool value,
                                    const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidIntString(const char* parameter, int value, const CStringA& format,
                                   const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidDoubleString(const char* parameter, double value, const CStringA& format,
                                      const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidValueString(const char* parameter, const char* value,
                                     const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidBstrString(const char* parameter, const OLECHAR* value,
                                    const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidStringString(const char* parameter, const CStringA& value,
                                      const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportBadOptionName(const char* name, const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportBadOptionValue(const char* value, const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidSelectorLevels(const char* repCap, const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportInvalidSelectorRange(const char* range, const char* repCap,
                                       const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportNullArray(const char* parameter, const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportNullPointer(const char* method, const char* parameter,
                              const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportEnumValueNotSupportedString(const char* value, const char* parameter,
                                              const CStringA& detail = {}) override;
    [[nodiscard]] HRESULT ReportEnumValueNotSupported(const char* value, const char* parameter,
                                        const char* method, const CStringA& detail = {}) override;

    // The typed reports of the message table's DETAIL rows, then the driver's own (DRIVER0 and
    // DRIVER1 rows).
#define QV_REPORT_NONE(name)
#define QV_REPORT_DETAIL(name) [[nodiscard]] HRESULT Report##name(const CStringA& detail = {}) override;
#define QV_REPORT_DRIVER0(name) [[nodiscard]] HRESULT Report##name(const CStringA& detail = {});
#define QV_REPORT_DRIVER1(name) [[nodiscard]] HRESULT Report##name(const char* text, const CStringA& detail = {});
#define QV_MESSAGE(id, name, hr, help, report, text) QV_REPORT_##report(name)
#include "resources/Messages.def"
#undef QV_MESSAGE
#undef QV_REPORT_NONE
#undef QV_REPORT_DETAIL
#undef QV_REPORT_DRIVER0
#undef QV_REPORT_DRIVER1

    [[nodiscard]] HRESULT MapAndReport(int id, const CStringA& text) override;

    // The method name of the current call ("" outside any call).
    CStringA GetCurrentMethodName() const;

private:
    [[nodiscard]] HRESULT ReportIoFailure(MessageId id, const CStringA& detail);
};

// The driver's reporter without a call-context provider, for failures no call is in reach of:
// a session that was never opened, a channel detached from its driver. The error information
// then names no interface. Stateless, so one serves every thread.
IErrorReporter* GetContextFreeReporter();

} // namespace qv
