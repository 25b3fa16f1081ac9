// Acquisition: the record (time per record, points, start time) derived from and configured
// through the time base and the sample rate; interpolation, averages, acquisition type and
// sample mode; and the class-compliant acquisition interface, which forwards to the
// instrument-specific one of the same object.
#include <cmath>
#include <limits>

#include "core/EnumReply.h"
#include "platform/atlcomcli.h"
#include "scope/ArgumentChecks.h"
#include "scope/QuorvelTessarion.h"
#include "scope/RaisedTimeout.h"
#include "scope/ScpiText.h"

namespace qv {

namespace {

// Longest reply accepted for the four-field record query in ReadAcquisitionRecord.
constexpr int kRecordReplyLimit = 128;
// Passed to CRaisedTimeout::Raise, and held for the whole ConfigureAcquisitionRecord sequence.
constexpr int kRecordTimeout = 60000;

// The points of a record: range x rate truncated toward zero, but a product that misses a
// whole number only by the rounding of the two decimal fields (5e-3 x 1e6) is that number.
double RecordPoints(double range, double rate) {
    // Example: 5e-3 x 1e6 may come out a hair under 5000. It lies within 1e-9 x 5000 of 5000, so
    // 5000 is returned rather than 4999. By contrast 2.5e-3 x 1001 = 2.5025 is far from 3, so it
    // truncates to 2. A zero product returns 0, and a product that is no number fails the
    // comparison and truncates to itself.
    const double product = range * rate;
    const double nearest = std::round(product);
    return std::fabs(product - nearest) <= 1e-9 * std::fabs(nearest) ? nearest
                                                                     : std::trunc(product);
}

// The value of a count of points as a 32-bit integer, truncated toward zero; false when it
// has no such value.
bool PointsFit(double points) {
    // LONG is 32 bits here, whatever the C type long holds.
    return points > static_cast<double>(std::numeric_limits<LONG>::min()) - 1.0 &&
           points < static_cast<double>(std::numeric_limits<LONG>::max()) + 1.0;
}

// Text of a point count for an error message; for example 3e9 gives 3000000000.
CStringA PointText(double value) {
    CStringA text;
    text.Format("%.15g", value);
    return text;
}

// The instrument names its real-time acquisition types (peak detect, high resolution) in the
// acquisition mode reply in place of RTIM.
bool IsRealTimeTypeKeyword(CStringA reply) {
    // reply is a copy, so trimming it here leaves the caller's text as received for its error
    // message.
    reply.Trim();
    return reply == "PDET" || reply == "HRES";
}

// The object's own instrument-specific acquisition interface: calls through it are nested
// entry points, with their own call context and trace record.
[[nodiscard]] HRESULT OwnAcquisition(QuorvelTessarion& driver,
                                     CComPtr<IQuorvelTessarionAcquisition>& acquisition) {
    // Writes the interface pointer straight into the CComPtr's slot, which is null at this point.
    // The CComPtr releases it when it goes out of scope.
    return driver.QueryOwnInterface(IQuorvelTessarionAcquisition::iid,
                                    reinterpret_cast<void**>(&acquisition.p));
}

// The record's time span and point count, as ConfigureRecord names them.
[[nodiscard]] HRESULT CheckRecord(CNode& node, const char* method, const char* timeName,
                                  double timePerRecord, const char* pointsName, LONG points) {
    // The argument names are passed in, so the same check can report the class names (MinNumPts)
    // or the instrument-specific ones (NumberOfPointsMin).
    return CArgumentChecks(node, method)
        .Positive(timeName, timePerRecord)
        .CountFrom(pointsName, points, 1)
        .Result();
}

// Gets the object's own acquisition interface and runs call on it. If getting the interface fails,
// that status is returned without running call. The interface is released when this function
// returns.
template <class Call>
[[nodiscard]] HRESULT OnAcquisition(QuorvelTessarion& driver, Call call) {
    CComPtr<IQuorvelTessarionAcquisition> acquisition;
    const HRESULT hr = OwnAcquisition(driver, acquisition);
    return FAILED(hr) ? hr : call(*acquisition);
}

// The sample mode through the object's own entry point.
[[nodiscard]] HRESULT SampleModeOf(QuorvelTessarion& driver, QuorvelTessarionSampleModeEnum* mode) {
    return OnAcquisition(driver,
                         [&](IQuorvelTessarionAcquisition& a) { return a.get_SampleMode(mode); });
}

} // namespace

// ---- the record ------------------------------------------------------------------------------

bool QuorvelTessarion::ComputeStartTime(double range, double position, const CStringA& reference,
                                        double* startTime) {
    // Turns the instrument's horizontal position into the time of the record's first point,
    // according to where the position sits on the screen. Example with range 10e-3 and position
    // 2e-3: LEFT gives 2e-3, CENT gives 2e-3 - 5e-3 = -3e-3, and RIGH gives -8e-3. The reference
    // must match exactly, so callers trim it first. Any other keyword returns false and leaves
    // startTime unwritten.
    if (reference == "LEFT")
        *startTime = position;
    else if (reference == "CENT")
        *startTime = position - range / 2;
    else if (reference == "RIGH")
        *startTime = position - range;
    else
        return false;
    return true;
}

HRESULT QuorvelTessarion::ReadAcquisitionRecord(double* timePerRecord, double* numberOfPoints,
                                                double* startTime) {
    // All three outputs are checked before anything is sent, and each error names the parameter
    // that was null.
    if (!timePerRecord)
        return ReportError(MessageId::NullPointer, "ReadAcquisitionRecord", "pdTimePerRecord");
    if (!numberOfPoints)
        return ReportError(MessageId::NullPointer, "ReadAcquisitionRecord", "plNumberOfPointsMin");
    if (!startTime)
        return ReportError(MessageId::NullPointer, "ReadAcquisitionRecord", "pdStartTime");
    CStringA reply;
    // Range, position, reference and sample rate come back in one query, so the reply fields
    // arrive in that order.
    const HRESULT hr = QueryFormattedText(":TIM:RANG?;POS?;REF?;:ACQ:SRAT?", &reply,
                                          kRecordReplyLimit, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    // Splits the reply at semicolons into four trimmed fields. Example: "1E-3;0;LEFT;2E9" gives
    // 1E-3, 0, LEFT and 2E9. A reply with fewer fields leaves the last ones empty, which fails to
    // parse below. Text after a fourth semicolon is ignored.
    CStringA fields[4];
    int next = 0;
    for (int i = 0; i < 4; ++i) {
        if (next < 0)
            break;
        const int semicolon = reply.Find(';', next);
        fields[i] = semicolon < 0 ? reply.Mid(next) : reply.Mid(next, semicolon - next);
        fields[i].Trim();
        next = semicolon < 0 ? -1 : semicolon + 1;
    }
    double range = 0, position = 0, rate = 0, start = 0;
    // The rate is field 3 and the reference is field 2. The reference is interpreted last, after
    // all three numbers parse. Any failure reports the whole reply as unexpected.
    if (!ParseReplyNumber(fields[0].view(), &range) ||
        !ParseReplyNumber(fields[1].view(), &position) ||
        !ParseReplyNumber(fields[3].view(), &rate) ||
        !ComputeStartTime(range, position, fields[2], &start))
        return GetErrorReporter()->ReportUnexpectedResponse(reply);
    *timePerRecord = range;
    *numberOfPoints = RecordPoints(range, rate);
    *startTime = start;
    // Returns the query's own status, so a success code other than S_OK passes through to the
    // caller.
    return hr;
}

// Reads the present record only when a value is missing, then replaces the read values with those
// given. Example: put_TimePerRecord(2e-3) on a record of 1e-3, 1000 points and start 0 configures
// 2e-3, 1000, 0. The point count is held, so the sample rate must change.
HRESULT QuorvelTessarion::UpdateAcquisitionRecord(const double* timePerRecord,
                                                  const double* numberOfPoints,
                                                  const double* startTime) {
    double t = 0, n = 0, s = 0;
    if (!timePerRecord || !numberOfPoints || !startTime) {
        const HRESULT hr = ReadAcquisitionRecord(&t, &n, &s);
        if (FAILED(hr))
            return hr;
    }
    if (timePerRecord)
        t = *timePerRecord;
    if (numberOfPoints)
        n = *numberOfPoints;
    if (startTime)
        s = *startTime;
    return ConfigureAcquisitionRecord(t, n, s);
}

HRESULT QuorvelTessarion::ConfigureAcquisitionRecord(double timePerRecord, double numberOfPoints,
                                                     double startTime) {
    // A time-out that cannot be read or raised leaves the sequence under the present one.
    CRaisedTimeout timeout(*this);
    (void)timeout.Raise(kRecordTimeout);
    double maxRate = 0, taken = 0;
    // The reference goes to LEFT so that the position written is the start time, matching the LEFT
    // case of ComputeStartTime. Then auto points and the maximum rate make the instrument report
    // the highest rate this time base allows.
    HRESULT hr = Printf("TIM:REF LEFT;RANG %.15g;POS %.15g", timePerRecord, startTime);
    if (SUCCEEDED(hr))
        hr = Printf("ACQ:POIN AUTO;SRAT MAX");
    if (SUCCEEDED(hr))
        hr = QueryDouble("ACQ:SRAT?", &maxRate, kKeepTimeout);
    if (SUCCEEDED(hr)) {
        // The wanted rate is points over time, capped at the maximum. Example: 1000 points over
        // 1e-3 asks for 1e6. A time of 0 gives infinity, which is then capped to maxRate.
        double rate = numberOfPoints / timePerRecord;
        if (!(rate <= maxRate)) // also a rate that is no number
            rate = maxRate;
        hr = Printf(":ACQ:POIN AUTO;SRAT %.15g", rate);
    }
    if (SUCCEEDED(hr))
        hr = PrintfQueryDouble(":ACQ:SRAT?", &taken);
    if (SUCCEEDED(hr)) {
        // Adding 0.5 before the truncating cast rounds to the nearest count: a time of 1e-3 at a
        // taken rate of 1.25e6 gives 1250.5, which is sent as 1250 points. PointsFit is checked
        // first because converting a double outside LONG's range is undefined.
        const double points = 0.5 + timePerRecord * taken;
        if (!PointsFit(points))
            hr = ReportError(MessageId::InvalidValue, PointText(std::trunc(points)),
                             "ConfigureAcquisitionRecord", "NumberOfPointsMin");
        else
            hr = Printf(":ACQ:POIN %ld;SRAT %.15g", static_cast<LONG>(points), taken);
    }
    // Restore runs on every path after Raise, failures included. The sequence's own failure takes
    // priority; otherwise the restore status is returned.
    const HRESULT restored = timeout.Restore();
    return FAILED(hr) ? hr : restored;
}

// ---- IQuorvelTessarionAcquisition --------------------------------------------------------------

// The three values are checked before the first is set: each setter sends its part of the
// record, so a bad third argument would otherwise leave the first two changed.
HRESULT QuorvelTessarion::Acquisition_ConfigureRecord(double TimePerRecord, LONG NumberOfPointsMin,
                                                      double StartTime) {
    if (const HRESULT hr = CheckRecord(*this, "ConfigureRecord", "TimePerRecord", TimePerRecord,
                                       "NumberOfPointsMin", NumberOfPointsMin);
        FAILED(hr))
        return hr;
    // The setters run in the order time, points, start, and stop at the first failure. Each one
    // goes through UpdateAcquisitionRecord, which rereads from the instrument the values it is not
    // given.
    return OnAcquisition(*this, [&](IQuorvelTessarionAcquisition& a) {
        HRESULT hr = a.put_TimePerRecord(TimePerRecord);
        if (SUCCEEDED(hr))
            hr = a.put_NumberOfPointsMin(NumberOfPointsMin);
        if (SUCCEEDED(hr))
            hr = a.put_StartTime(StartTime);
        return hr;
    });
}

// Equivalent-time sampling reports None without asking the instrument. Otherwise any non-zero
// reply to ACQ:INT? means SineX.
HRESULT QuorvelTessarion::Acquisition_get_Interpolation(QuorvelTessarionInterpolationEnum* val) {
    QuorvelTessarionSampleModeEnum mode = QuorvelTessarionSampleModeRealTime;
    HRESULT hr = SampleModeOf(*this, &mode);
    if (FAILED(hr))
        return hr;
    if (mode == QuorvelTessarionSampleModeEquivalentTime) {
        *val = QuorvelTessarionInterpolationNone;
        return hr;
    }
    SHORT on = 0;
    hr = QueryShort("ACQ:INT?", &on, kKeepTimeout);
    if (SUCCEEDED(hr))
        *val = on != 0 ? QuorvelTessarionInterpolationSineX : QuorvelTessarionInterpolationNone;
    return hr;
}

// Linear is refused before anything is sent. For SineX under equivalent time, the mode is switched
// to real time first, and SendCommand runs only if that switch succeeded. None goes straight to
// SendCommand.
HRESULT QuorvelTessarion::Acquisition_put_Interpolation(QuorvelTessarionInterpolationEnum val) {
    if (val == QuorvelTessarionInterpolationLinear)
        return GetErrorReporter()->ReportEnumValueNotSupported(
            "QuorvelTessarionInterpolationLinear", "val", "put_Interpolation");
    if (val == QuorvelTessarionInterpolationSineX) {
        QuorvelTessarionSampleModeEnum mode = QuorvelTessarionSampleModeRealTime;
        HRESULT hr = SampleModeOf(*this, &mode);
        if (FAILED(hr))
            return hr;
        // Sine(x)/x interpolation is a real-time setting: leave equivalent time first, then
        // set it.
        if (mode == QuorvelTessarionSampleModeEquivalentTime) {
            hr = Printf(":ACQ:MODE RTIM");
            if (FAILED(hr))
                return hr;
        }
    }
    return SendCommand();
}

HRESULT QuorvelTessarion::Acquisition_get_NumberOfAverages(LONG* val) {
    return QueryCommandLong(val, kKeepTimeout);
}

HRESULT QuorvelTessarion::Acquisition_put_NumberOfAverages(LONG /*val*/) {
    return SendCommand();
}

// Envelopes are refused for both reading and writing without contacting the instrument.
HRESULT QuorvelTessarion::Acquisition_get_NumberOfEnvelopes(LONG* /*val*/) {
    return ReportError(MessageId::FeatureNotSupported, "Acquisition_get_NumberOfEnvelopes");
}

HRESULT QuorvelTessarion::Acquisition_put_NumberOfEnvelopes(LONG /*val*/) {
    return ReportError(MessageId::FeatureNotSupported, "Acquisition_put_NumberOfEnvelopes");
}

// The count comes from ReadAcquisitionRecord as a double and is checked against LONG before the
// cast. For example, 3e9 points is reported as an invalid value with the text 3000000000.
HRESULT QuorvelTessarion::Acquisition_get_NumberOfPointsMin(LONG* val) {
    double t = 0, n = 0, s = 0;
    const HRESULT hr = ReadAcquisitionRecord(&t, &n, &s);
    if (FAILED(hr))
        return hr;
    if (!PointsFit(n))
        return ReportError(MessageId::InvalidValue, PointText(std::trunc(n)),
                           "ReadAcquisitionRecord", "plNumberOfPointsMin");
    *val = static_cast<LONG>(n);
    return hr;
}

// Every LONG converts to double exactly, so the point count passes unchanged. The time and start
// are reread from the instrument.
HRESULT QuorvelTessarion::Acquisition_put_NumberOfPointsMin(LONG val) {
    const double points = val;
    return UpdateAcquisitionRecord(nullptr, &points, nullptr);
}

// The record length is read for the displayed waveform source, so that source is selected first.
// If the selection fails, the query is skipped.
HRESULT QuorvelTessarion::Acquisition_get_RecordLength(LONG* val) {
    const HRESULT hr = SelectDisplayedWaveformSource();
    return FAILED(hr) ? hr : QueryCommandLong(val, kKeepTimeout);
}

// The reply is read three ways, in order. First comes a known sample-mode keyword, then the
// real-time acquisition-type keywords PDET and HRES, which both mean real time. Anything else is
// an unexpected response that names the property.
HRESULT QuorvelTessarion::Acquisition_get_SampleMode(QuorvelTessarionSampleModeEnum* val) {
    CStringA reply;
    const HRESULT hr = QueryCommandString(&reply, enum_reply::kMaxReplyLength, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    if (ParseEnumReply(reply, val))
        return hr;
    if (IsRealTimeTypeKeyword(reply)) {
        *val = QuorvelTessarionSampleModeRealTime;
        return hr;
    }
    return GetErrorReporter()->ReportUnexpectedResponse(
        FormatUnrecognizedReply("IQuorvelTessarionAcquisition.SampleMode", reply));
}

// The rate is the reciprocal of the waveform's x increment; for example, 1e-9 gives 1e9. An
// increment of 0 gives 0 rather than a division by zero.
HRESULT QuorvelTessarion::Acquisition_get_SampleRate(double* val) {
    double increment = 0;
    const HRESULT hr = QueryDouble("WAV:XINC?", &increment, kKeepTimeout);
    if (SUCCEEDED(hr))
        *val = increment == 0 ? 0.0 : 1.0 / increment;
    return hr;
}

HRESULT QuorvelTessarion::Acquisition_get_StartTime(double* val) {
    // ReadAcquisitionRecord refuses null outputs, so the values not wanted here go to local
    // scratch variables.
    double t = 0, n = 0;
    return ReadAcquisitionRecord(&t, &n, val);
}

HRESULT QuorvelTessarion::Acquisition_put_StartTime(double val) {
    return UpdateAcquisitionRecord(nullptr, nullptr, &val);
}

HRESULT QuorvelTessarion::Acquisition_get_TimePerRecord(double* val) {
    double n = 0, s = 0;
    return ReadAcquisitionRecord(val, &n, &s);
}

HRESULT QuorvelTessarion::Acquisition_put_TimePerRecord(double val) {
    return UpdateAcquisitionRecord(&val, nullptr, nullptr);
}

// When averaging is on, the answer is Average whatever the mode says. Only when averaging is off
// is the mode reply read, and there ETIM counts as Normal.
HRESULT QuorvelTessarion::Acquisition_get_Type(QuorvelTessarionAcquisitionTypeEnum* val) {
    SHORT averaging = 0;
    HRESULT hr = QueryShort(":ACQ:AVER?", &averaging, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    if (averaging != 0) {
        *val = QuorvelTessarionAcquisitionTypeAverage;
        return hr;
    }
    CStringA reply;
    hr = QueryCommandString(&reply, enum_reply::kMaxReplyLength, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    if (ParseEnumReply(reply, val))
        return hr;
    // Equivalent-time sampling acquires normally.
    CStringA mode = reply;
    // Trim works on a copy, so the error text below keeps the reply as received.
    if (mode.Trim() == "ETIM") {
        *val = QuorvelTessarionAcquisitionTypeNormal;
        return hr;
    }
    return GetErrorReporter()->ReportUnexpectedResponse(
        FormatUnrecognizedReply("IQuorvelTessarionAcquisition.Type", reply));
}

// Normal turns averaging off. It also returns to real-time mode, unless sampling is equivalent
// time, which is left as it is. Peak detect and high resolution are refused, before anything is
// sent, on models whose capabilities lack them. Average selects real time and turns averaging on.
HRESULT QuorvelTessarion::Acquisition_put_Type(QuorvelTessarionAcquisitionTypeEnum val) {
    switch (val) {
    case QuorvelTessarionAcquisitionTypeNormal: {
        QuorvelTessarionSampleModeEnum mode = QuorvelTessarionSampleModeRealTime;
        const HRESULT hr = SampleModeOf(*this, &mode);
        if (FAILED(hr))
            return hr;
        return Printf(mode == QuorvelTessarionSampleModeEquivalentTime ? "ACQ:AVER OFF"
                                                                       : "ACQ:MODE RTIM;AVER OFF");
    }
    case QuorvelTessarionAcquisitionTypePeakDetect:
        if (!m_capabilities.SupportsPeakDetectAcquisition)
            return ReportError(MessageId::ModelNotSupported,
                               "QuorvelTessarionAcquisitionTypePeakDetect");
        return Printf("ACQ:MODE PDET");
    case QuorvelTessarionAcquisitionTypeHiRes:
        if (!m_capabilities.SupportsHiResAcquisition)
            return ReportError(MessageId::ModelNotSupported,
                               "QuorvelTessarionAcquisitionTypeHiRes");
        return Printf("ACQ:MODE HRES;AVER OFF");
    case QuorvelTessarionAcquisitionTypeAverage:
        return Printf("ACQ:MODE RTIM;:ACQ:AVER ON");
    }
    // A value that no case handles is reported with its number; for example, 7 gives the text 7.
    CStringA value;
    value.Format("%d", static_cast<int>(val));
    return ReportError(MessageId::InvalidValue, value, "put_Type", "Type");
}

// ---- IIviScopeAcquisition ----------------------------------------------------------------------
// Each forwards to the member of the same name of IQuorvelTessarionAcquisition, a nested call
// with its own call context and trace record. Class values the instrument-specific interface
// has no counterpart for are refused here, before anything is sent.

namespace {

// Reports an out-of-range class value as invalid, with the number as text and the parameter named
// val.
[[nodiscard]] HRESULT RefuseClassValue(CNode& node, LONG value, const char* method) {
    CStringA text;
    text.Format("%d", static_cast<int>(value));
    return node.ReportError(MessageId::InvalidValue, text, method, "val");
}

} // namespace

// Checked here under the class parameter names, so an error names MinNumPts. This happens before
// the single nested ConfigureRecord call, which checks again under its own names.
HRESULT QuorvelTessarion::IviScopeAcquisition_ConfigureRecord(double TimePerRecord, LONG MinNumPts,
                                                              double AcquisitionStartTime) {
    if (const HRESULT hr = CheckRecord(*this, "ConfigureRecord", "TimePerRecord", TimePerRecord,
                                       "MinNumPts", MinNumPts);
        FAILED(hr))
        return hr;
    return OnAcquisition(*this, [&](IQuorvelTessarionAcquisition& a) {
        return a.ConfigureRecord(TimePerRecord, MinNumPts, AcquisitionStartTime);
    });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_get_NumberOfAverages(LONG* val) {
    return OnAcquisition(
        *this, [&](IQuorvelTessarionAcquisition& a) { return a.get_NumberOfAverages(val); });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_put_NumberOfAverages(LONG val) {
    return OnAcquisition(
        *this, [&](IQuorvelTessarionAcquisition& a) { return a.put_NumberOfAverages(val); });
}

// The class interface reports these as unsupported properties, where the instrument-specific
// interface reports an unsupported feature.
HRESULT QuorvelTessarion::IviScopeAcquisition_get_NumberOfEnvelopes(LONG* /*val*/) {
    return ReportError(MessageId::PropertyNotSupported, "Acquisition_get_NumberOfEnvelopes");
}

HRESULT QuorvelTessarion::IviScopeAcquisition_put_NumberOfEnvelopes(LONG /*val*/) {
    return ReportError(MessageId::PropertyNotSupported, "Acquisition_put_NumberOfEnvelopes");
}

// The class value is the instrument-specific number cast across, and it is written only for the
// values 1 to 3.
HRESULT QuorvelTessarion::IviScopeAcquisition_get_Interpolation(IviScopeInterpolationEnum* val) {
    QuorvelTessarionInterpolationEnum value = QuorvelTessarionInterpolationNone;
    const HRESULT hr = OnAcquisition(
        *this, [&](IQuorvelTessarionAcquisition& a) { return a.get_Interpolation(&value); });
    if (SUCCEEDED(hr) && value >= 1 && value <= 3)
        *val = static_cast<IviScopeInterpolationEnum>(value);
    return hr;
}

// Numbers from None to Linear are passed across unchanged. Any other number is refused, with that
// number in the error text, before anything is sent.
HRESULT QuorvelTessarion::IviScopeAcquisition_put_Interpolation(IviScopeInterpolationEnum val) {
    if (val < IviScopeInterpolationNone || val > IviScopeInterpolationLinear)
        return RefuseClassValue(*this, val, "put_Interpolation");
    return OnAcquisition(*this, [&](IQuorvelTessarionAcquisition& a) {
        return a.put_Interpolation(static_cast<QuorvelTessarionInterpolationEnum>(val));
    });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_get_RecordLength(LONG* val) {
    return OnAcquisition(*this,
                         [&](IQuorvelTessarionAcquisition& a) { return a.get_RecordLength(val); });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_get_SampleMode(IviScopeSampleModeEnum* val) {
    QuorvelTessarionSampleModeEnum mode = QuorvelTessarionSampleModeRealTime;
    const HRESULT hr = OnAcquisition(
        *this, [&](IQuorvelTessarionAcquisition& a) { return a.get_SampleMode(&mode); });
    // Only the modes 0 and 1 are copied across as the same class number.
    if (SUCCEEDED(hr) && (mode == 0 || mode == 1))
        *val = static_cast<IviScopeSampleModeEnum>(mode);
    return hr;
}

HRESULT QuorvelTessarion::IviScopeAcquisition_get_SampleRate(double* val) {
    return OnAcquisition(*this,
                         [&](IQuorvelTessarionAcquisition& a) { return a.get_SampleRate(val); });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_get_Type(IviScopeAcquisitionTypeEnum* val) {
    QuorvelTessarionAcquisitionTypeEnum type = QuorvelTessarionAcquisitionTypeNormal;
    const HRESULT hr =
        OnAcquisition(*this, [&](IQuorvelTessarionAcquisition& a) { return a.get_Type(&type); });
    // Only the types 0, 1, 2 and 4 are copied across as the same class number.
    if (SUCCEEDED(hr) && (type == 0 || type == 1 || type == 2 || type == 4))
        *val = static_cast<IviScopeAcquisitionTypeEnum>(type);
    return hr;
}

// Envelope is refused by name first. Any other value outside Normal to Average is then refused by
// its number, and the rest pass unchanged to the instrument-specific setter.
HRESULT QuorvelTessarion::IviScopeAcquisition_put_Type(IviScopeAcquisitionTypeEnum val) {
    if (val == IviScopeAcquisitionTypeEnvelope)
        return ReportError(MessageId::InvalidValue, "IviScopeAcquisitionTypeEnvelope",
                           "Acquisition_put_Type", "val");
    if (val < IviScopeAcquisitionTypeNormal || val > IviScopeAcquisitionTypeAverage)
        return RefuseClassValue(*this, val, "put_Type");
    return OnAcquisition(*this, [&](IQuorvelTessarionAcquisition& a) {
        return a.put_Type(static_cast<QuorvelTessarionAcquisitionTypeEnum>(val));
    });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_get_NumberOfPointsMin(LONG* val) {
    return OnAcquisition(
        *this, [&](IQuorvelTessarionAcquisition& a) { return a.get_NumberOfPointsMin(val); });
}

// The record setters forward unchanged; in the nested call they reach UpdateAcquisitionRecord,
// which rereads the other two record values.
HRESULT QuorvelTessarion::IviScopeAcquisition_put_NumberOfPointsMin(LONG val) {
    return OnAcquisition(
        *this, [&](IQuorvelTessarionAcquisition& a) { return a.put_NumberOfPointsMin(val); });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_get_StartTime(double* val) {
    return OnAcquisition(*this,
                         [&](IQuorvelTessarionAcquisition& a) { return a.get_StartTime(val); });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_put_StartTime(double val) {
    return OnAcquisition(*this,
                         [&](IQuorvelTessarionAcquisition& a) { return a.put_StartTime(val); });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_get_TimePerRecord(double* val) {
    return OnAcquisition(*this,
                         [&](IQuorvelTessarionAcquisition& a) { return a.get_TimePerRecord(val); });
}

HRESULT QuorvelTessarion::IviScopeAcquisition_put_TimePerRecord(double val) {
    return OnAcquisition(*this,
                         [&](IQuorvelTessarionAcquisition& a) { return a.put_TimePerRecord(val); });
}

} // namespace qv
