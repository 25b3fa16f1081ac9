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

    HRESULT ReportHResult(HRESULT hr, const CStringA& text) override;
    HRESULT ReportErrorV(int id, InsertList inserts) override;
    HRESULT ReportErrorWithTextV(int id, const char* detail, InsertList inserts) override;

    // The message text with its inserts, trimmed at both ends. On failure the internal-error
    // text has been reported and its result (DISP_E_EXCEPTION) is returned.
    HRESULT FormatErrorMessage(int id, InsertList inserts, CStringA* text);
    virtual HRESULT MapAndReport(int id, const CStringA& text) = 0;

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

    // The typed reports of the message table's DETAIL rows, then the driver's own (DRIVER0 and
    // DRIVER1 rows).
#define QV_REPORT_NONE(name)
#define QV_REPORT_DETAIL(name) HRESULT Report##name(const CStringA& detail = {}) override;
#define QV_REPORT_DRIVER0(name) HRESULT Report##name(const CStringA& detail = {});
#define QV_REPORT_DRIVER1(name) HRESULT Report##name(const char* text, const CStringA& detail = {});
#define QV_MESSAGE(id, name, hr, help, report, text) QV_REPORT_##report(name)
#include "resources/Messages.def"
#undef QV_MESSAGE
#undef QV_REPORT_NONE
#undef QV_REPORT_DETAIL
#undef QV_REPORT_DRIVER0
#undef QV_REPORT_DRIVER1

    HRESULT MapAndReport(int id, const CStringA& text) override;

    // The method name of the current call ("" outside any call).
    CStringA GetCurrentMethodName() const;

private:
    HRESULT ReportIoFailure(MessageId id, const CStringA& detail);
};

// The driver's reporter without a call-context provider, for failures no call is in reach of:
// a session that was never opened, a channel detached from its driver. The error information
// then names no interface. Stateless, so one serves every thread.
IErrorReporter* GetContextFreeReporter();

} // namespace qv
