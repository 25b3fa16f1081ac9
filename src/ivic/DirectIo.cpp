// Direct I/O: text written to and read from the instrument session past the driver's command
// machinery. Each transfer holds the driver object's call lock, the one its entry points hold
// (IDriverCallLock), so that it never runs inside another thread's query and takes that query's
// reply.
#include <cstring>
#include <mutex>

#include "core/Driver.h"
#include "ivic/ExportSupport.h"
#include "platform/visacom.h"
#include "qvtessarion-c/QvTessarion.h"

namespace qv::ivic {

namespace {

// The session's driver object with its call lock held, and its message-based I/O: the driver's
// IQuorvelTessarionSystem, its formatted I/O, that one's session. The lock is released when the
// object goes, after the interfaces.
class CDirectIo {
public:
    [[nodiscard]] ViStatus Open(ViSession vi) {
        ViStatus status = IviCGetDriver(vi, &m_driver);
        if (status != VI_SUCCESS)
            return status;
        // Without the lock a transfer could run inside another thread's query and take its
        // reply: a driver object that does not offer it gets no direct I/O.
        if (FAILED(m_driver.QueryInterface(&m_callLock)) || !m_callLock)
            return IviCReportError(vi, kGenericError,
                                   "Direct I/O needs the driver object's call lock, which this "
                                   "driver object does not offer.");
        m_lock = std::unique_lock<std::recursive_mutex>(m_callLock->CallLock());
        CComPtr<IQuorvelTessarionSystem> system;
        status = IviCCheckResult(vi, m_driver->QueryInterface(IQuorvelTessarionSystem::iid,
                                                              reinterpret_cast<void**>(&system)));
        CComPtr<IFormattedIO488> formatted;
        if (status >= VI_SUCCESS)
            status = IviCCheckResult(vi, system->get_IO(&formatted));
        if (status >= VI_SUCCESS && !formatted)
            status = kGenericError;
        if (status >= VI_SUCCESS)
            status = IviCCheckResult(vi, formatted->get_IO(&m_io));
        if (status >= VI_SUCCESS && !m_io)
            status = kGenericError;
        return status;
    }

    IMessage* Io() const { return m_io; }

private:
    CComPtr<IUnknown> m_driver;
    CComPtr<IDriverCallLock> m_callLock;
    std::unique_lock<std::recursive_mutex> m_lock;
    CComPtr<IMessage> m_io; // released before the lock
};

ViStatus SystemRead(ViSession vi, ViInt32 size, ViChar* value, ViInt32* actualSize) {
    // Checked before anything is read, so that no reply is taken that cannot be handed over.
    if (!actualSize)
        return IviCReportNullParameter(vi, "ActualSize");
    *actualSize = 0;
    if (!value)
        return IviCReportNullParameter(vi, "Value");
    // The buffer holds the text and its terminator: at most size - 1 characters are read.
    if (size < 2)
        return ReportInvalidValue(vi, "QvTessarion_SystemRead", "Size", size);
    CDirectIo io;
    ViStatus status = io.Open(vi);
    if (status < VI_SUCCESS)
        return status;
    CComBSTR text;
    status = IviCCheckResult(vi, io.Io()->ReadString(size - 1, &text));
    if (status < VI_SUCCESS)
        return status;
    const ViInt32 copied = IviCCopyComBstrToBuffer(&text.m_str, value, size);
    // What was read and handed over: the narrow length, whole unless the copy had to cut it.
    const ViInt32 length = static_cast<ViInt32>(std::strlen(value));
    *actualSize = length;
    return status != VI_SUCCESS ? status : copied;
}

ViStatus SystemWrite(ViSession vi, ViConstString writeBuffer) {
    CDirectIo io;
    ViStatus status = io.Open(vi);
    if (status < VI_SUCCESS)
        return status;
    CComBSTR text;
    if (const ViStatus converted = ConvertString(vi, writeBuffer, &text.m_str))
        return converted;
    LONG written = 0;
    return IviCCheckResult(vi, io.Io()->WriteString(text, &written));
}

} // namespace

extern "C" ViStatus _VI_FUNC QvTessarion_SystemRead(ViSession Vi, ViInt32 Size, ViChar Value[],
                                                    ViInt32* ActualSize) noexcept {
    return IviCGuardExport(Vi, [&] { return SystemRead(Vi, Size, Value, ActualSize); });
}

extern "C" ViStatus _VI_FUNC QvTessarion_SystemWrite(ViSession Vi,
                                                     ViConstString WriteBuffer) noexcept {
    return IviCGuardExport(Vi, [&] { return SystemWrite(Vi, WriteBuffer); });
}

QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_SystemRead)
QV_IVIC_ASSERT_NOEXCEPT(QvTessarion_SystemWrite)

} // namespace qv::ivic
