/*
 * Holds the out-of-line cold paths of the entry frame: turning a message and an optional detail
 * into error information, reporting a channel with no driver, mapping a caught exception to an
 * HRESULT, and building trace records and call contexts.
 */
#include "com/EntryFrame.h"

#include <exception>
#include <new>
#include <string>

#include "resources/Guids.h"

namespace qv::ep::detail {

HRESULT DescribeFailure(HRESULT hr, const IID& iid, MessageId message,
                        const char* detail) noexcept {
    try {
        std::string_view text = GetMessageEntry(message).text;
        // Trailing CR and LF are stripped, so a detail follows after exactly one CRLF.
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
        // The provider holds context by reference, and both live only inside this try block, so
        // the reporter never outlives them.
        CFixedCallContext provider(context);
        CQuorvelTessarionErrorReporter reporter(CLSID_QuorvelTessarion, &provider);
        return reporter.ReportNotInitialized();
    } catch (...) {
        // When building the report throws, the call returns only the message's own HRESULT.
        return GetMessageEntry(MessageId::NotInitialized).hr;
    }
}

HRESULT Caught(const IID& iid) noexcept {
    try {
        // Rethrows the exception being handled. Called outside a catch block, this calls
        // std::terminate.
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

} // namespace qv::ep::detail
