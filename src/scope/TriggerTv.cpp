// The TV trigger: a line of a 525- or 625-line video signal. The client counts lines over both
// fields; the instrument takes a field and a line within it. The signal format read or set
// last decides the numbering.
#include "scope/QuorvelTessarion.h"

#include "scope/TriggerLogic.h"

namespace qv {

// Every TV trigger method calls this first, so a model without TV triggering reports
// ModelNotSupported and sends nothing to the instrument.
HRESULT QuorvelTessarion::CheckTvTrigger() {
    if (!m_capabilities.SupportsTvTrigger)
        return ReportError(MessageId::ModelNotSupported, "TV triggering");
    return S_OK;
}

HRESULT QuorvelTessarion::SendTvLine(LONG line, LONG standard) {
    // The client's line number is turned into a field and a line within that field under the given
    // standard; an empty result means the number is not a line of that standard.
    const std::optional<TvFieldLine> sent = TvLineToField(line, standard);
    // An out-of-range number is reported as an invalid LineNumber value before any command goes
    // out.
    if (!sent)
        return ReportInvalidLong("put_LineNumber", "LineNumber", line);
    // Field and line go in one message, with the field set before the line.
    return Printf(":TRIG:ADV:TV:STV:FIEL %d;:TRIG:ADV:TV:STV:LINE %ld", sent->field, sent->line);
}

HRESULT QuorvelTessarion::QueryTvLine(LONG standard) {
    LONG line = 0;
    LONG field = 1;
    // The field is queried only if the line query succeeded; on any failure the method returns
    // before either value is used.
    HRESULT hr = PrintfQueryLong(":TRIG:ADV:TV:STV:LINE?", &line);
    if (SUCCEEDED(hr))
        hr = PrintfQueryLong(":TRIG:ADV:TV:STV:FIEL?", &field);
    if (FAILED(hr))
        return hr;
    // The instrument's field and line are turned back into the client's numbering under the same
    // standard that the setter uses.
    const std::optional<LONG> whole = TvLineFromField(field, line, standard);
    // A pair that fits no line of the standard is reported as an unexpected response, and
    // m_shadow.TvLineNumber keeps its old value.
    if (!whole) {
        CStringA detail;
        detail.Format("Field %ld, line %ld is no line of the %ld-line standard.",
                      static_cast<long>(field), static_cast<long>(line),
                      static_cast<long>(TvLastLine(standard)));
        return GetErrorReporter()->ReportUnexpectedResponse(detail);
    }
    // Callers read the result from the shadow rather than through a parameter.
    m_shadow.TvLineNumber = *whole;
    return hr;
}

HRESULT QuorvelTessarion::SendTvSource(const CStringA& source, double level) {
    // The level is sent only after the source was accepted, because SetSourceLevel is given the
    // new source.
    const HRESULT hr = Printf(":TRIG:ADV:TV:STV:SOUR %s", source.GetString());
    if (FAILED(hr))
        return hr;
    return SetSourceLevel(level, source);
}

HRESULT QuorvelTessarion::SetTvSource(BSTR source) {
    CStringA keyword;
    HRESULT hr = TriggerSourceOf(source, &keyword);
    if (SUCCEEDED(hr))
        hr = SendTvSource(keyword, m_shadow.TriggerLevel);
    if (SUCCEEDED(hr))
        m_shadow.TriggerSource = keyword.GetString();
    return hr;
}

// ---- IQuorvelTessarionTriggerTv ---------------------------------------------------------------

HRESULT QuorvelTessarion::TriggerTv_Configure(BSTR source,
                                              QuorvelTessarionTVSignalFormatEnum signalFormat,
                                              QuorvelTessarionTVTriggerEventEnum event,
                                              QuorvelTessarionTVTriggerPolarityEnum polarity) {
    using I = IQuorvelTessarionTriggerTv;
    HRESULT hr = CheckTvTrigger();
    if (FAILED(hr))
        return hr;
    if (IsSimulating()) {
        // When simulating, the source goes through the driver's own put_Source entry point and no
        // keyword check is done here.
        hr = CallOwnEntryPoint(&IQuorvelTessarionTrigger::put_Source, source);
    } else {
        // Every argument is checked before the source is sent (the entry point checked the
        // format and the polarity).
        CStringA keyword;
        hr = TriggerSourceOf(source, &keyword);
        // A non-line-number event is refused here, before SetTvSource sends the source; a
        // line-number event needs no check until put_Event below.
        if (SUCCEEDED(hr) && event != QuorvelTessarionTVTriggerEventLineNumber)
            hr = TriggerTv_put_Event(event);
        if (SUCCEEDED(hr))
            hr = SetTvSource(source);
    }
    // Polarity, event and signal format go through the driver's own entry points in this order,
    // each only if every earlier step succeeded.
    if (SUCCEEDED(hr))
        hr = CallOwnEntryPoint(&I::put_polarity, polarity);
    if (SUCCEEDED(hr))
        hr = CallOwnEntryPoint(&I::put_Event, event);
    if (SUCCEEDED(hr))
        hr = CallOwnEntryPoint(&I::put_SignalFormat, signalFormat);
    return hr;
}

// The instrument is not queried; the line-number event is the only one this code supports.
HRESULT QuorvelTessarion::TriggerTv_get_Event(QuorvelTessarionTVTriggerEventEnum* val) {
    const HRESULT hr = CheckTvTrigger();
    if (SUCCEEDED(hr))
        *val = QuorvelTessarionTVTriggerEventLineNumber;
    return hr;
}

// The instrument triggers on a line number only: another event would be stored as if taken.
HRESULT QuorvelTessarion::TriggerTv_put_Event(QuorvelTessarionTVTriggerEventEnum val) {
    const HRESULT hr = CheckTvTrigger();
    // S_OK comes back unchanged for the line-number event.
    if (FAILED(hr) || val == QuorvelTessarionTVTriggerEventLineNumber)
        return hr;
    CStringA feature;
    feature.Format("TriggerTv_put_Event: TV trigger event %ld", static_cast<long>(val));
    return ReportError(MessageId::FeatureNotSupported, feature);
}

HRESULT QuorvelTessarion::TriggerTv_get_LineNumber(LONG* val) {
    HRESULT hr = CheckTvTrigger();
    // The reply is converted with the standard last read or set through SignalFormat.
    if (SUCCEEDED(hr))
        hr = QueryTvLine(m_shadow.TvLineStandard);
    if (SUCCEEDED(hr))
        *val = m_shadow.TvLineNumber;
    return hr;
}

HRESULT QuorvelTessarion::TriggerTv_put_LineNumber(LONG val) {
    HRESULT hr = CheckTvTrigger();
    // The number is checked and split under m_shadow.TvLineStandard, so it follows the last signal
    // format read or set.
    if (SUCCEEDED(hr))
        hr = SendTvLine(val, m_shadow.TvLineStandard);
    if (SUCCEEDED(hr))
        m_shadow.TvLineNumber = val;
    return hr;
}

HRESULT QuorvelTessarion::TriggerTv_get_polarity(QuorvelTessarionTVTriggerPolarityEnum* val) {
    const HRESULT hr = CheckTvTrigger();
    // QueryEnumReply takes the command and the mapping of the reply to the enum; kKeepTimeout is
    // passed through.
    return FAILED(hr) ? hr : QueryEnumReply(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::TriggerTv_put_polarity(QuorvelTessarionTVTriggerPolarityEnum) {
    const HRESULT hr = CheckTvTrigger();
    // SendCommand takes no argument, so the polarity command is built there; this method adds only
    // the capability check.
    return FAILED(hr) ? hr : SendCommand();
}

HRESULT QuorvelTessarion::TriggerTv_get_SignalFormat(QuorvelTessarionTVSignalFormatEnum* val) {
    HRESULT hr = CheckTvTrigger();
    if (SUCCEEDED(hr))
        hr = QueryEnumReply(val, kKeepTimeout);
    // Keeping the read format makes later LineNumber calls use the format the instrument reports.
    if (SUCCEEDED(hr))
        m_shadow.TvLineStandard = *val;
    return hr;
}

HRESULT QuorvelTessarion::TriggerTv_put_SignalFormat(QuorvelTessarionTVSignalFormatEnum val) {
    HRESULT hr = CheckTvTrigger();
    if (SUCCEEDED(hr))
        hr = SendCommand();
    // The standard changes only after the instrument accepted the format, so line numbering never
    // moves ahead of the instrument.
    if (SUCCEEDED(hr))
        m_shadow.TvLineStandard = val;
    return hr;
}

} // namespace qv
