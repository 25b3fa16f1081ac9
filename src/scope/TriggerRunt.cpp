// The runt trigger, which the instrument does not offer: every member reports so, simulating
// or not, and touches none of its arguments.
#include "scope/QuorvelTessarion.h"

namespace qv {

HRESULT QuorvelTessarion::TriggerRunt_Configure(BSTR, double, double,
                                                QuorvelTessarionRuntPolarityEnum) {
    return ReportError(MessageId::FeatureNotSupported, "TriggerRunt_Configure");
}

HRESULT QuorvelTessarion::TriggerRunt_get_polarity(QuorvelTessarionRuntPolarityEnum*) {
    return ReportError(MessageId::FeatureNotSupported, "TriggerRunt_get_polarity");
}

HRESULT QuorvelTessarion::TriggerRunt_put_polarity(QuorvelTessarionRuntPolarityEnum) {
    return ReportError(MessageId::FeatureNotSupported, "TriggerRunt_put_polarity");
}

HRESULT QuorvelTessarion::TriggerRunt_get_ThresholdHigh(double*) {
    // The insert as the driver has always reported it.
    return ReportError(MessageId::FeatureNotSupported, "TTriggerRunt_get_ThresholdHigh");
}

HRESULT QuorvelTessarion::TriggerRunt_put_ThresholdHigh(double) {
    return ReportError(MessageId::FeatureNotSupported, "TriggerRunt_put_ThresholdHigh");
}

HRESULT QuorvelTessarion::TriggerRunt_get_ThresholdLow(double*) {
    return ReportError(MessageId::FeatureNotSupported, "TriggerRunt_get_ThresholdLow");
}

HRESULT QuorvelTessarion::TriggerRunt_put_ThresholdLow(double) {
    return ReportError(MessageId::FeatureNotSupported, "TriggerRunt_put_ThresholdLow");
}

} // namespace qv
