#include "com/EntryFrame.h"

#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "resources/Guids.h"

namespace qv::ep::detail {

HRESULT DescribeFailure(HRESULT hr, const IID& iid, MessageId message,
                        const char* detail) noexcept {
    try {
        std::string_view text = GetMessageEntry(message).text;
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.remove_suffix(1);
        std::string description(text);
        if (detail && *detail) {
            description += "\r\n";
            description += detail;
        }
        return SetErrorDescription(hr, iid, "QuorvelTessarion", description);
    } catch (...) {
        // No memory to describe it: the code alone.
        (void)SetErrorInfo(0, nullptr);
        return hr;
    }
}

namespace {
// Answers the entry point's own context, so that a report names its interface.
class CFixedCallContext final : public ICallContextProvider {
public:
    explicit CFixedCallContext(const CCallContext& context) : m_context(context) {}
    const CCallContext* GetCurrentCallContext() override { return &m_context; }

private:
    const CCallContext& m_context;
};
} // namespace

HRESULT ReportDetached(const CCallContext& context) noexcept {
    try {
        CFixedCallContext provider(context);
        CQuorvelTessarionErrorReporter reporter(CLSID_QuorvelTessarion, &provider);
        return reporter.ReportNotInitialized();
    } catch (...) {
        return GetMessageEntry(MessageId::NotInitialized).hr;
    }
}

HRESULT Caught(const IID& iid) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return DescribeFailure(E_OUTOFMEMORY, iid, MessageId::OutOfMemory, nullptr);
    } catch (const std::exception& e) {
        return DescribeFailure(E_UNEXPECTED, iid, MessageId::UnrecoverableFailure, e.what());
    } catch (...) {
        return DescribeFailure(E_UNEXPECTED, iid, MessageId::UnrecoverableFailure, nullptr);
    }
}

void ReserveRecords(CTraceParameterList& records, std::size_t count) {
    records.reserve(count);
}

CCallContext MakeContext(const IID& iid, std::string_view interfaceName,
                         std::string_view methodName) {
    return CCallContext(iid, CStringA(interfaceName), CStringA(methodName));
}

HRESULT ReportNullPointer(CNode& object, const char* method, const char* parameter) {
    return object.ReportError(MessageId::NullPointer, method, parameter);
}

namespace {

// The simulated answer, or the model command pushed around the implementation.
HRESULT Work(CNode& object, CDriver& driver, const CCallContext& context, const FrameRow& row,
             void* call) {
    if (row.simulate && object.IsSimulating()) {
        row.simulate(call, context);
        return S_OK;
    }
    if (!row.format)
        return row.impl(call);
    CStringA command;
    const HRESULT formatted = row.format(call, driver, &command);
    if (row.hasReply) {
        CCommandScope published(object, std::move(command), CStringA(row.reply));
        return FAILED(formatted) ? formatted : row.impl(call);
    }
    CCommandScope published(object, std::move(command));
    return FAILED(formatted) ? formatted : row.impl(call);
}

// The rest of the call, with the lock held and the call context pushed.
HRESULT Call(CNode& object, CDriver& driver, const CCallContext& context, const FrameRow& row,
             void* call) {
    if (row.initCheck && !object.IsInitialized())
        return object.ReportError(MessageId::NotInitialized);
    (void)SetErrorInfo(0, nullptr);
    if (row.prepare)
        if (const HRESULT hr = row.prepare(call, object); FAILED(hr))
            return hr;

    HRESULT hr = S_OK;
    {
        CMethodTrace trace(driver.GetTraceFile(), row.interfaceName, row.methodName, &hr,
                           [&](CTraceParameterList& records) { row.record(call, records); });
        try {
            hr = Work(object, driver, context, row, call);
        } catch (...) {
            hr = Caught(*row.iid);
        }
    }
    return hr;
}

} // namespace

HRESULT RunOnDriver(CDriver& driver, CComObjectRootEx* root, const FrameRow& row,
                    void* call) noexcept {
    try {
        const CCallContext& context = row.context();
        CObjectLock lock(root);
        CCallContextScope scope(driver.GetCallContextStack(), &context);
        return Call(driver, driver, context, row, call);
    } catch (...) {
        return Caught(*row.iid);
    }
}

// The driver's lock first, then the channel's. The link is taken with a reference of its own,
// so that a Close on another thread cannot free the driver under the call; once both locks are
// held the link is looked at again, as that Close may have unlinked the channel.
HRESULT RunOnChannel(CNode& channel, CComObjectRootEx* root, const FrameRow& row,
                     void* call) noexcept {
    try {
        const CCallContext& context = row.context();
        CComPtr<CNode> link = channel.AcquireDriverLink();
        if (!link) {
            CObjectLock lock(root);
            return ReportDetached(context);
        }
        CComObjectRootEx* driverRoot = link->GetObjectRoot();
        std::unique_lock<std::recursive_mutex> driverLock;
        if (driverRoot)
            driverLock = std::unique_lock<std::recursive_mutex>(driverRoot->CriticalSection());
        CObjectLock lock(root);
        if (channel.GetDriverLink() != link.p)
            return ReportDetached(context);
        auto& driver = static_cast<CDriver&>(*link.p);
        CCallContextScope scope(driver.GetCallContextStack(), &context);
        return Call(channel, driver, context, row, call);
    } catch (...) {
        return Caught(*row.iid);
    }
}

} // namespace qv::ep::detail
