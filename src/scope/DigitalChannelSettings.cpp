// The digital channel's settings: the implementation methods of IQuorvelTessarionDigitalChannel.
#include "scope/DefaultBodies.h"
#include "scope/QuorvelTessarionDigitalChannel.h"
#include "scope/ScpiText.h"

namespace qv {
namespace {

constexpr int kLabelReplyLength = 128;

} // namespace

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_get_Enabled(VARIANT_BOOL* val) {
    return QueryCommandEnum(val, kKeepTimeout);
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_put_Enabled(VARIANT_BOOL val) {
    return DefaultSetter(*this, val);
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_get_Label(BSTR* val) {
    CStringA reply;
    const HRESULT hr =
        PrintfQueryString("DIG%d:LAB?", &reply, kLabelReplyLength, GetChannelNumber());
    if (FAILED(hr))
        return hr;
    BSTR label = SysAllocStringUtf8(UnquoteScpiReply(reply.view()).view());
    if (!label)
        return ReportError(MessageId::OutOfMemory);
    *val = label;
    return hr;
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_put_Label(BSTR val) {
    const std::string label = val ? BstrToUtf8(val) : std::string();
    if (HasControlCharacter(label))
        return ReportInvalidValue("put_Label", "val", "a label with a control character");
    return Printf("DIG%d:LAB %s", GetChannelNumber(), QuoteScpiString(label).GetString());
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_get_Threshold(double* val) {
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarionDigitalChannel::DigitalChannel_put_Threshold(double val) {
    return DefaultSetter(*this, val);
}

} // namespace qv
