// The driver class's trigger core: the operations every trigger kind shares (the source check,
// the level of a source, the hysteresis keywords) and IQuorvelTessarionTrigger, which selects a
// kind and dispatches the source to it.
#include "scope/QuorvelTessarion.h"

#include <string_view>

#include "core/EnumReply.h"
#include "scope/ArgumentChecks.h"
#include "scope/DefaultBodies.h"

namespace qv {

namespace {

// Trigger kinds, as QuorvelTessarionTriggerTypeEnum numbers them.
constexpr LONG kCoreEdge = 1;
constexpr LONG kCoreWidth = 2;
constexpr LONG kCoreRunt = 3;
constexpr LONG kCoreGlitch = 4;
constexpr LONG kCoreTv = 5;
constexpr LONG kCoreImmediate = 6;
constexpr LONG kCoreAcLine = 7;
constexpr LONG kCorePattern = 1000;
constexpr LONG kCoreState = 1001;

constexpr int kTriggerReplyLimit = 127;

bool TriggerNameHas(const CStringA& text, std::string_view part) {
    return text.view().find(part) != std::string_view::npos;
}

bool IsDigitalTriggerSource(const CStringA& source) {
    return TriggerNameHas(source, "DIG") || TriggerNameHas(source, "POD");
}

} // namespace

// ---- shared operations -------------------------------------------------------------------------

HRESULT QuorvelTessarion::CheckTriggerSource(const CStringA& source) {
    const std::string_view n = source.view();
    if (n == "LINE" || n == "AUX")
        return S_OK;
    if (const size_t at = n.find("CHAN"); at != std::string_view::npos) {
        // The fifth character of the name, whatever comes before "CHAN".
        if (n.size() > 4 && n[4] >= '1' && n[4] <= '9' &&
            n[4] - '0' <= m_capabilities.AnalogChannelCount)
            return S_OK;
    } else if (IsDigitalTriggerSource(source)) {
        if (m_capabilities.DigitalChannelCount >= 1)
            return S_OK;
    } else if (TriggerNameHas(source, "EXT")) {
        if (m_capabilities.HasExternalTriggerInput)
            return S_OK;
    }
    return ReportError(MessageId::InvalidValue, source, "put_Source", "Source");
}

HRESULT QuorvelTessarion::SetSourceLevel(double level, const CStringA& source) {
    if (source == "LINE")
        return S_OK;
    if (IsDigitalTriggerSource(source))
        return Printf(":%s:THR %.15g", source.GetString(), level);
    return Printf(":TRIG:LEV %s,%.15g", source.GetString(), level);
}

HRESULT QuorvelTessarion::QuerySourceLevel(const CStringA& source) {
    double level = 0;
    const HRESULT hr = IsDigitalTriggerSource(source)
                           ? PrintfQueryDouble(":%s:THR?", &level, source.GetString())
                           : PrintfQueryDouble(":TRIG:LEV? %s", &level, source.GetString());
    if (FAILED(hr))
        return hr;
    (m_shadow.TriggerType == kCoreState ? m_shadow.StateClockLevel : m_shadow.TriggerLevel) = level;
    return hr;
}

HRESULT QuorvelTessarion::SelectTriggerKind(const char* modeCommand, LONG type,
                                            HRESULT (QuorvelTessarion::*apply)()) {
    const HRESULT hr = Printf("%s", modeCommand);
    if (FAILED(hr))
        return hr;
    m_shadow.TriggerType = type;
    return (this->*apply)();
}

HRESULT QuorvelTessarion::SetKindSourceAndLevel(
    BSTR source, double level, HRESULT (QuorvelTessarion::*send)(const CStringA&, double),
    CComBSTR ShadowState::*keptSource, double ShadowState::*keptLevel) {
    CStringA keyword;
    HRESULT hr = TriggerSourceOf(source, &keyword);
    if (SUCCEEDED(hr))
        hr = (this->*send)(keyword, level);
    if (FAILED(hr))
        return hr;
    m_shadow.*keptSource = keyword.GetString();
    m_shadow.*keptLevel = level;
    return hr;
}

HRESULT QuorvelTessarion::TriggerSourceOf(BSTR name, CStringA* source) {
    CComBSTR keyword;
    HRESULT hr = VirtualToScopeSource(&name, &keyword);
    if (FAILED(hr))
        return hr;
    const CStringA translated(BstrToUtf8(keyword));
    hr = CheckTriggerSource(translated);
    if (SUCCEEDED(hr))
        *source = translated;
    return hr;
}

HRESULT QuorvelTessarion::SetStoredTriggerSource(BSTR source) {
    CStringA keyword;
    const HRESULT hr = TriggerSourceOf(source, &keyword);
    if (SUCCEEDED(hr))
        m_shadow.TriggerSource = keyword.GetString();
    return hr;
}

HRESULT QuorvelTessarion::QueryReportedTriggerSource(const char* query) {
    CStringA answer;
    const HRESULT hr = PrintfQueryString(query, &answer, kTriggerReplyLimit);
    if (FAILED(hr))
        return hr;
    const CStringA reply = answer.Trim();
    // A model with fewer channels reports its external input as channel 4.
    const CStringA source =
        reply == "CHAN4" && m_capabilities.AnalogChannelCount < 4 ? CStringA("EXT") : reply;
    // Only a name the driver knows is kept: the kept source goes into later commands.
    if (DriverSourceOf(source).IsEmpty())
        return GetErrorReporter()->ReportUnexpectedResponse(
            FormatUnrecognizedReply("IQuorvelTessarionTrigger.Source", reply));
    m_shadow.TriggerSource = source.GetString();
    return S_OK;
}

const char* QuorvelTessarion::NoiseRejectHysteresisKeyword() const {
    return m_capabilities.UsesNrejHysteresis ? "NREJ" : "NORM";
}

const char* QuorvelTessarion::NormalHysteresisKeyword() const {
    return m_capabilities.UsesNrejHysteresis ? "NORM" : "HSEN";
}

// ---- IQuorvelTessarionTrigger ------------------------------------------------------------------

HRESULT QuorvelTessarion::Trigger_Configure(QuorvelTessarionTriggerTypeEnum type, double holdoff) {
    using I = IQuorvelTessarionTrigger;
    const HRESULT hr = CallOwnEntryPoint(&I::put_Type, type);
    if (FAILED(hr))
        return hr;
    return CallOwnEntryPoint(&I::put_Holdoff, holdoff);
}

#define QV_TRIGGER_KIND_GETTER(Kind, Interface)                                                    \
    HRESULT QuorvelTessarion::Trigger_get_##Kind(Interface** val) {                                \
        *val = nullptr;                                                                            \
        return QueryOwnInterface(Interface::iid, reinterpret_cast<void**>(val));                   \
    }
QV_TRIGGER_KIND_GETTER(AcLine, IQuorvelTessarionTriggerAcLine)
QV_TRIGGER_KIND_GETTER(Edge, IQuorvelTessarionTriggerEdge)
QV_TRIGGER_KIND_GETTER(Glitch, IQuorvelTessarionTriggerGlitch)
QV_TRIGGER_KIND_GETTER(TV, IQuorvelTessarionTriggerTv)
QV_TRIGGER_KIND_GETTER(State, IQuorvelTessarionTriggerState)
QV_TRIGGER_KIND_GETTER(Pattern, IQuorvelTessarionTriggerPattern)
QV_TRIGGER_KIND_GETTER(Width, IQuorvelTessarionTriggerWidth)
#undef QV_TRIGGER_KIND_GETTER

HRESULT QuorvelTessarion::Trigger_get_Runt(IQuorvelTessarionTriggerRunt**) {
    return ReportError(MessageId::FeatureNotSupported, "Trigger_get_Runt");
}

HRESULT QuorvelTessarion::Trigger_get_Continuous(VARIANT_BOOL* val) {
    *val = m_shadow.ContinuousAcquisition ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT QuorvelTessarion::Trigger_put_Continuous(VARIANT_BOOL val) {
    if (!IsOn(val)) {
        const HRESULT hr = Printf(":STOP");
        if (SUCCEEDED(hr)) {
            m_shadow.ContinuousAcquisition = false;
            m_shadow.AcquisitionStatus = 1;
        }
        return hr;
    }
    // A single acquisition left the sweep single; None is the sweep that runs continuously.
    using I = IQuorvelTessarionTrigger;
    QuorvelTessarionTriggerModifierEnum modifier{};
    HRESULT hr = CallOwnEntryPoint(&I::get_Modifier, &modifier);
    if (SUCCEEDED(hr) && modifier == QuorvelTessarionTriggerModifierNone)
        hr = CallOwnEntryPoint(&I::put_Modifier, QuorvelTessarionTriggerModifierNone);
    if (SUCCEEDED(hr))
        hr = Printf(":RUN");
    if (SUCCEEDED(hr))
        MarkAcquisitionRunning();
    return hr;
}

HRESULT QuorvelTessarion::Trigger_get_Coupling(QuorvelTessarionTriggerCouplingEnum* val) {
    *val = QuorvelTessarionTriggerCouplingDC;
    if (m_capabilities.SupportsEdgeCouplingModes) {
        const HRESULT hr = QueryEnumReply(val, kKeepTimeout);
        if (FAILED(hr))
            return hr;
    }
    if (*val != QuorvelTessarionTriggerCouplingDC)
        return S_OK;
    // Noise reject is DC coupling with the family's noise-reject hysteresis.
    CStringA hysteresis;
    const HRESULT hr = PrintfQueryString(":TRIG:HYST?", &hysteresis, kTriggerReplyLimit);
    if (FAILED(hr))
        return hr;
    if (hysteresis.Trim() == NoiseRejectHysteresisKeyword())
        *val = QuorvelTessarionTriggerCouplingNoiseReject;
    return hr;
}

HRESULT QuorvelTessarion::Trigger_put_Coupling(QuorvelTessarionTriggerCouplingEnum val) {
    const bool modes = m_capabilities.SupportsEdgeCouplingModes;
    switch (val) {
    case QuorvelTessarionTriggerCouplingAC:
        return modes ? Printf(":TRIG:EDGE:COUP AC;:TRIG:HYST NORM")
                     : ReportError(MessageId::FeatureNotSupported,
                                   "QuorvelTessarionTriggerCouplingAC");
    case QuorvelTessarionTriggerCouplingDC:
        return modes ? Printf(":TRIG:EDGE:COUP DC;:TRIG:HYST %s", NormalHysteresisKeyword())
                     : Printf(":TRIG:HYST %s", NormalHysteresisKeyword());
    case QuorvelTessarionTriggerCouplingHFReject:
        return modes ? Printf(":TRIG:EDGE:COUP HFR;:TRIG:HYST NORM")
                     : ReportError(MessageId::FeatureNotSupported,
                                   "QuorvelTessarionTriggerCouplingHFReject");
    case QuorvelTessarionTriggerCouplingLFReject:
        return modes ? Printf(":TRIG:EDGE:COUP LFR;:TRIG:HYST NORM")
                     : ReportError(MessageId::FeatureNotSupported,
                                   "QuorvelTessarionTriggerCouplingLFReject");
    case QuorvelTessarionTriggerCouplingNoiseReject:
        if (!m_capabilities.SupportsNoiseReject)
            return ReportError(MessageId::FeatureNotSupported,
                               "QuorvelTessarionTriggerCouplingNoiseReject");
        return modes ? Printf(":TRIG:EDGE:COUP DC;:TRIG:HYST %s", NoiseRejectHysteresisKeyword())
                     : Printf(":TRIG:HYST %s", NoiseRejectHysteresisKeyword());
    }
    return ReportInvalidLong("put_Coupling", "Coupling", val);
}

HRESULT QuorvelTessarion::Trigger_get_Holdoff(double* val) {
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarion::Trigger_put_Holdoff(double val) {
    return DefaultSetter(*this, val);
}

HRESULT QuorvelTessarion::Trigger_get_Level(double* val) {
    const bool state = m_shadow.TriggerType == kCoreState;
    const HRESULT hr = QuerySourceLevel(
        CStringA(BstrToUtf8(state ? m_shadow.StateClockSource : m_shadow.TriggerSource)));
    if (SUCCEEDED(hr))
        *val = state ? m_shadow.StateClockLevel : m_shadow.TriggerLevel;
    return hr;
}

HRESULT QuorvelTessarion::Trigger_put_Level(double val) {
    const bool state = m_shadow.TriggerType == kCoreState;
    const HRESULT hr = SetSourceLevel(
        val, CStringA(BstrToUtf8(state ? m_shadow.StateClockSource : m_shadow.TriggerSource)));
    if (SUCCEEDED(hr))
        (state ? m_shadow.StateClockLevel : m_shadow.TriggerLevel) = val;
    return hr;
}

HRESULT QuorvelTessarion::Trigger_get_Modifier(QuorvelTessarionTriggerModifierEnum* val) {
    CStringA reply;
    const HRESULT hr = QueryCommandString(&reply, enum_reply::kMaxReplyLength, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    CStringA keyword = reply;
    // Initiate leaves the sweep single; the trigger is still awaited, as with None.
    if (keyword.Trim() == "SING") {
        *val = QuorvelTessarionTriggerModifierNone;
        return hr;
    }
    if (ConvertEnumReply(reply, val))
        return hr;
    return GetErrorReporter()->ReportUnexpectedResponse(
        FormatUnrecognizedReply("IQuorvelTessarionTrigger.Modifier", reply));
}

HRESULT QuorvelTessarion::Trigger_put_Modifier(QuorvelTessarionTriggerModifierEnum val) {
    if (val == QuorvelTessarionTriggerModifierAutoLevel &&
        !m_capabilities.SupportsAutoLevelModifier)
        return ReportInvalidValue("put_Modifier", "val",
                                  "QuorvelTessarionTriggerModifierAutoLevel not supported");
    return SendCommand();
}

HRESULT QuorvelTessarion::Trigger_get_Source(BSTR* val) {
    QuorvelTessarionTriggerTypeEnum type{};
    HRESULT hr = CallOwnEntryPoint(&IQuorvelTessarionTrigger::get_Type, &type);
    if (FAILED(hr))
        return hr;
    switch (type) {
    case kCoreEdge:
        hr = QueryEdgeSource();
        break;
    case kCoreGlitch:
        hr = QueryGlitchSource();
        break;
    case kCoreTv:
        hr = QueryReportedTriggerSource(":TRIG:ADV:TV:STV:SOUR?");
        break;
    default:
        break;
    }
    if (FAILED(hr))
        return hr;
    // The AC-line type is answered without touching the kept source, which selecting the edge
    // type applies again.
    const CStringA source =
        type == kCoreAcLine ? CStringA("LINE") : CStringA(BstrToUtf8(m_shadow.TriggerSource));
    if (DriverSourceOf(source).IsEmpty())
        return GetErrorReporter()->ReportUnexpectedResponse(
            FormatUnrecognizedReply("IQuorvelTessarionTrigger.Source", source));
    return DriverSourceName(source, val);
}

HRESULT QuorvelTessarion::Trigger_put_Source(BSTR val) {
    QuorvelTessarionTriggerTypeEnum type{};
    const HRESULT hr = CallOwnEntryPoint(&IQuorvelTessarionTrigger::get_Type, &type);
    if (FAILED(hr))
        return hr;
    switch (type) {
    case kCoreEdge:
        return SetEdgeSource(val);
    case kCoreWidth:
        return SetWidthSource(val);
    case kCoreRunt:
        return ReportError(MessageId::FeatureNotSupported, "Runt Triggers");
    case kCoreGlitch:
        return SetGlitchSource(val);
    case kCoreTv:
        return SetTvSource(val);
    case kCoreImmediate:
        return ReportError(MessageId::FeatureNotSupported, "Immediate Triggers");
    case kCoreAcLine:
    case kCorePattern:
    case kCoreState:
        return SetStoredTriggerSource(val);
    default:
        break;
    }
    return ReportInvalidString("put_Source", "Source", val ? val : u"");
}

HRESULT QuorvelTessarion::Trigger_get_Type(QuorvelTessarionTriggerTypeEnum* val) {
    *val = static_cast<QuorvelTessarionTriggerTypeEnum>(m_shadow.TriggerType);
    return S_OK;
}

HRESULT QuorvelTessarion::Trigger_put_Type(QuorvelTessarionTriggerTypeEnum val) {
    switch (static_cast<LONG>(val)) {
    case kCoreEdge:
        return SelectEdgeTrigger();
    case kCoreWidth:
        return SelectWidthTrigger();
    case kCoreRunt:
        return ReportError(MessageId::FeatureNotSupported,
                           "Trigger_put_Type: QuorvelTessarionTriggerRunt not supported");
    case kCoreGlitch:
        return SelectGlitchTrigger();
    case kCoreTv: {
        if (!m_capabilities.SupportsTvTrigger)
            return ReportError(MessageId::FeatureNotSupported, "QuorvelTessarionTriggerTV");
        const HRESULT hr = Printf(":TRIG:MODE ADV;:TRIG:ADV:MODE TV");
        if (SUCCEEDED(hr))
            m_shadow.TriggerType = kCoreTv;
        return hr;
    }
    case kCoreImmediate:
        return ReportError(MessageId::FeatureNotSupported,
                           "Trigger_put_Type: QuorvelTessarionTriggerImmediate not supported");
    case kCoreAcLine:
        return SelectAcLineTrigger();
    case kCorePattern:
        return SelectPatternTrigger();
    case kCoreState:
        return SelectStateTrigger();
    default:
        break;
    }
    return ReportInvalidLong("put_Type", "Type", val);
}

} // namespace qv
