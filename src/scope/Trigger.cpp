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

// The longest reply read for a trigger source or hysteresis query.
constexpr int kTriggerReplyLimit = 127;

// The hysteresis keywords of the families.
constexpr const char* kNormalHysteresis = "NORM";
// Families with UsesNrejHysteresis reject noise with NREJ and trigger normally with NORM. The
// others reject noise with NORM and trigger normally with HSEN. NoiseRejectHysteresisKeyword and
// NormalHysteresisKeyword choose between them.
constexpr const char* kNoiseRejectHysteresis = "NREJ";
constexpr const char* kHighSensitivityHysteresis = "HSEN";

// Advanced mode and then its TV submode, both in one message.
constexpr const char* kTvModeCommand = ":TRIG:MODE ADV;:TRIG:ADV:MODE TV";

// The name a coupling mode is refused with on a family without coupling modes.
const char* CouplingModeName(QuorvelTessarionTriggerCouplingEnum coupling) {
    // DC, noise reject and any value not listed give an empty name.
    switch (coupling) {
    case QuorvelTessarionTriggerCouplingAC:
        return "QuorvelTessarionTriggerCouplingAC";
    case QuorvelTessarionTriggerCouplingHFReject:
        return "QuorvelTessarionTriggerCouplingHFReject";
    case QuorvelTessarionTriggerCouplingLFReject:
        return "QuorvelTessarionTriggerCouplingLFReject";
    default:
        return "";
    }
}

// Matches the part anywhere in the name, not only at its start.
bool TriggerNameHas(const CStringA& text, std::string_view part) {
    return text.view().find(part) != std::string_view::npos;
}

// Any name holding "DIG" or "POD" counts as a digital source, whatever its number.
bool IsDigitalTriggerSource(const CStringA& source) {
    return TriggerNameHas(source, "DIG") || TriggerNameHas(source, "POD");
}

} // namespace

// ---- shared operations -------------------------------------------------------------------------

HRESULT QuorvelTessarion::CheckTriggerSource(const CStringA& source) {
    // The checks run in order: a name holding "CHAN" is judged only as an analog channel, even if
    // it also holds "DIG" or "EXT". LINE and AUX pass on every model.
    const std::string_view n = source.view();
    if (n == "LINE" || n == "AUX")
        return S_OK;
    // With four analog channels, "CHAN2" passes because its fifth character is '2' and 2 <= 4.
    // "CHAN5" falls through to the error, as does a name of four characters or fewer.
    if (const size_t at = n.find("CHAN"); at != std::string_view::npos) {
        // The fifth character of the name, whatever comes before "CHAN".
        if (n.size() > 4 && n[4] >= '1' && n[4] <= '9' &&
            n[4] - '0' <= m_capabilities.AnalogChannelCount)
            return S_OK;
    } else if (IsDigitalTriggerSource(source)) {
        // Any digital name passes once the model has at least one digital channel; its number is
        // not checked against the count.
        if (m_capabilities.DigitalChannelCount >= 1)
            return S_OK;
    } else if (TriggerNameHas(source, "EXT")) {
        if (m_capabilities.HasExternalTriggerInput)
            return S_OK;
    }
    // Every name not accepted above ends here, reported as an invalid Source from put_Source.
    return ReportError(MessageId::InvalidValue, source, "put_Source", "Source");
}

// The power line has no level, so nothing is sent, S_OK is returned and callers still keep the
// level.
HRESULT QuorvelTessarion::SetSourceLevel(double level, const CStringA& source) {
    if (source == "LINE")
        return S_OK;
    // A digital source takes a threshold on its own subsystem, such as ":DIG3:THR 1.5". Analog and
    // external sources go through ":TRIG:LEV CHAN1,0.25". %.15g sends up to 15 significant digits.
    if (IsDigitalTriggerSource(source))
        return Printf(":%s:THR %.15g", source.GetString(), level);
    return Printf(":TRIG:LEV %s,%.15g", source.GetString(), level);
}

HRESULT QuorvelTessarion::QuerySourceLevel(const CStringA& source) {
    // The value read is only written to the shadow: callers read it from there.
    double level = 0;
    const HRESULT hr = IsDigitalTriggerSource(source)
                           ? PrintfQueryDouble(":%s:THR?", &level, source.GetString())
                           : PrintfQueryDouble(":TRIG:LEV? %s", &level, source.GetString());
    if (FAILED(hr))
        return hr;
    (m_shadow.TriggerType == QuorvelTessarionTriggerState ? m_shadow.StateClockLevel
                                                          : m_shadow.TriggerLevel) = level;
    return hr;
}

// The type is recorded only after the mode command succeeds. It is recorded before apply runs,
// because SendEdgeSource sends nothing unless the recorded type is edge. If apply fails, the new
// type stays recorded, since the mode change has already reached the instrument. A null apply
// returns the result of the mode command.
HRESULT QuorvelTessarion::SelectTriggerKind(const char* modeCommand,
                                            QuorvelTessarionTriggerTypeEnum type,
                                            HRESULT (QuorvelTessarion::*apply)()) {
    const HRESULT hr = Printf("%s", modeCommand);
    if (FAILED(hr))
        return hr;
    m_shadow.TriggerType = type;
    return apply ? (this->*apply)() : hr;
}

HRESULT QuorvelTessarion::SendTriggerSetting(TriggerSetting setting, double value) {
    CStringA command;
    const HRESULT hr = FormatTriggerSetting(setting, value, &command);
    // The formatted setting has no leading colon, so one is added.
    return FAILED(hr) ? hr : Printf(":%s", command.GetString());
}

HRESULT QuorvelTessarion::SendTriggerSetting(TriggerSetting setting, const CStringA& value) {
    // The string overload of FormatTriggerSetting takes a BSTR.
    const CComBSTR text(value.GetString());
    CStringA command;
    const HRESULT hr = FormatTriggerSetting(setting, text.m_str, &command);
    return FAILED(hr) ? hr : Printf(":%s", command.GetString());
}

// Shared by the kinds whose source carries a level. The member pointers say which shadow fields
// hold the result. The shadow changes only after both the check and the send succeed. A sender
// that sends nothing, such as SendEdgeSource under another type, still lets the values be kept.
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

// The client's name is translated to the instrument keyword and then checked. The output is
// written only when both steps succeed.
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

// Used for AC line, pattern and state: the source is checked and kept, with no command sent. For
// AC line, TriggerSource is what selecting the edge type applies later.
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
    // Only here does the instrument's answer replace the source the driver set.
    m_shadow.TriggerSource = source.GetString();
    return S_OK;
}

const char* QuorvelTessarion::NoiseRejectHysteresisKeyword() const {
    return m_capabilities.UsesNrejHysteresis ? kNoiseRejectHysteresis : kNormalHysteresis;
}

const char* QuorvelTessarion::NormalHysteresisKeyword() const {
    return m_capabilities.UsesNrejHysteresis ? kNormalHysteresis : kHighSensitivityHysteresis;
}

// ---- IQuorvelTessarionTrigger ------------------------------------------------------------------

HRESULT QuorvelTessarion::Trigger_Configure(QuorvelTessarionTriggerTypeEnum type, double holdoff) {
    using I = IQuorvelTessarionTrigger;
    // The holdoff is not sent if selecting the type fails. Selecting a type re-applies that kind's
    // kept settings first.
    const HRESULT hr = CallOwnEntryPoint(&I::put_Type, type);
    if (FAILED(hr))
        return hr;
    return CallOwnEntryPoint(&I::put_Holdoff, holdoff);
}

// The out pointer is nulled first, so a failed query leaves it null.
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
        // Stopping marks the acquisition complete (status 1) as well as non-continuous.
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
    // get_Modifier reports a single sweep ("SING") as None, so putting None again returns the
    // sweep to continuous. Any other modifier is left unchanged.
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
    // AC and the reject modes have no noise-reject form.
    if (*val != QuorvelTessarionTriggerCouplingDC)
        return S_OK;
    // Noise reject is DC coupling with the family's noise-reject hysteresis.
    CStringA hysteresis;
    const HRESULT hr = PrintfQueryString(":TRIG:HYST?", &hysteresis, kTriggerReplyLimit);
    if (FAILED(hr))
        return hr;
    // On a family without NREJ the noise-reject keyword is NORM, so NORM reads back as noise
    // reject and HSEN as DC.
    if (hysteresis.Trim() == NoiseRejectHysteresisKeyword())
        *val = QuorvelTessarionTriggerCouplingNoiseReject;
    return hr;
}

// Noise reject is DC coupling with the family's noise-reject hysteresis, DC the family's normal
// hysteresis; the other coupling modes, on the families that have them, go with NORM. The
// coupling command is the one the entry point formats (DC for noise reject).
HRESULT QuorvelTessarion::Trigger_put_Coupling(QuorvelTessarionTriggerCouplingEnum val) {
    const bool noiseReject = val == QuorvelTessarionTriggerCouplingNoiseReject;
    const bool dc = noiseReject || val == QuorvelTessarionTriggerCouplingDC;
    // The feature checks come before any command is built, so a refused mode sends nothing.
    if (noiseReject && !m_capabilities.SupportsNoiseReject)
        return ReportError(MessageId::FeatureNotSupported,
                           "QuorvelTessarionTriggerCouplingNoiseReject");
    if (!dc && !m_capabilities.SupportsEdgeCouplingModes)
        return ReportError(MessageId::FeatureNotSupported, CouplingModeName(val));
    const char* const hysteresis = noiseReject ? NoiseRejectHysteresisKeyword()
                                   : dc        ? NormalHysteresisKeyword()
                                               : kNormalHysteresis;
    CStringA coupling; // with its separator, on a family with coupling modes
    // Families without coupling modes get no coupling command; only the hysteresis is sent.
    if (m_capabilities.SupportsEdgeCouplingModes) {
        const HRESULT hr = FormatTriggerSetting(
            TriggerSetting::Coupling, dc ? QuorvelTessarionTriggerCouplingDC : val, &coupling);
        if (FAILED(hr))
            return hr;
        // The colon and ";" join both commands in one message.
        coupling = CStringA(":") + coupling + ";";
    }
    // For example, noise reject on a family with NREJ and no coupling modes sends ":TRIG:HYST
    // NREJ".
    return Printf("%s:TRIG:HYST %s", coupling.GetString(), hysteresis);
}

HRESULT QuorvelTessarion::Trigger_get_Holdoff(double* val) {
    // The holdoff is not kept in the shadow, so selecting a kind does not send it again.
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarion::Trigger_put_Holdoff(double val) {
    return DefaultSetter(*this, val);
}

HRESULT QuorvelTessarion::Trigger_get_Level(double* val) {
    // The level belongs to the source of the current kind: the clock source for state, the shared
    // trigger source otherwise.
    const bool state = m_shadow.TriggerType == QuorvelTessarionTriggerState;
    const HRESULT hr = QuerySourceLevel(
        CStringA(BstrToUtf8(state ? m_shadow.StateClockSource : m_shadow.TriggerSource)));
    if (SUCCEEDED(hr))
        *val = state ? m_shadow.StateClockLevel : m_shadow.TriggerLevel;
    return hr;
}

HRESULT QuorvelTessarion::Trigger_put_Level(double val) {
    const bool state = m_shadow.TriggerType == QuorvelTessarionTriggerState;
    const HRESULT hr = SetSourceLevel(
        val, CStringA(BstrToUtf8(state ? m_shadow.StateClockSource : m_shadow.TriggerSource)));
    // With the source LINE nothing is sent, but the value is still kept.
    if (SUCCEEDED(hr))
        (state ? m_shadow.StateClockLevel : m_shadow.TriggerLevel) = val;
    return hr;
}

HRESULT QuorvelTessarion::Trigger_get_Modifier(QuorvelTessarionTriggerModifierEnum* val) {
    CStringA reply;
    const HRESULT hr = QueryCommandString(&reply, enum_reply::kMaxReplyLength, kKeepTimeout);
    if (FAILED(hr))
        return hr;
    // Trimming acts on a copy, so ConvertEnumReply and the error message both see the reply as
    // received.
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
    // Only AutoLevel depends on the family; every other value goes to SendCommand.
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
    // Edge, glitch and TV read the instrument's source into the shadow first. Every other kind
    // answers from the kept source.
    switch (type) {
    case QuorvelTessarionTriggerEdge:
        hr = QueryEdgeSource();
        break;
    case QuorvelTessarionTriggerGlitch:
        hr = QueryGlitchSource();
        break;
    case QuorvelTessarionTriggerTV:
        hr = QueryReportedTriggerSource(":TRIG:ADV:TV:STV:SOUR?");
        break;
    default:
        break;
    }
    if (FAILED(hr))
        return hr;
    // The AC-line type is answered without touching the kept source, which selecting the edge
    // type applies again.
    const CStringA source = type == QuorvelTessarionTriggerACLine
                                ? CStringA("LINE")
                                : CStringA(BstrToUtf8(m_shadow.TriggerSource));
    // A kept name with no driver name is reported rather than returned.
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
    // Each kind's setter sends commands only when that kind is selected. AC line, pattern and
    // state only keep the name.
    switch (type) {
    case QuorvelTessarionTriggerEdge:
        return SetEdgeSource(val);
    case QuorvelTessarionTriggerWidth:
        return SetWidthSource(val);
    case QuorvelTessarionTriggerRunt:
        return ReportError(MessageId::FeatureNotSupported, "Runt Triggers");
    case QuorvelTessarionTriggerGlitch:
        return SetGlitchSource(val);
    case QuorvelTessarionTriggerTV:
        return SetTvSource(val);
    case QuorvelTessarionTriggerImmediate:
        return ReportError(MessageId::FeatureNotSupported, "Immediate Triggers");
    case QuorvelTessarionTriggerACLine:
    case QuorvelTessarionTriggerPattern:
    case QuorvelTessarionTriggerState:
        return SetStoredTriggerSource(val);
    default:
        break;
    }
    // A null string is reported as empty.
    return ReportInvalidString("put_Source", "Source", val ? val : u"");
}

HRESULT QuorvelTessarion::Trigger_get_Type(QuorvelTessarionTriggerTypeEnum* val) {
    *val = static_cast<QuorvelTessarionTriggerTypeEnum>(m_shadow.TriggerType);
    return S_OK;
}

HRESULT QuorvelTessarion::Trigger_put_Type(QuorvelTessarionTriggerTypeEnum val) {
    // Each supported kind sends its mode command and then re-applies its kept settings. TV sends
    // only its mode command.
    switch (val) {
    case QuorvelTessarionTriggerEdge:
        return SelectEdgeTrigger();
    case QuorvelTessarionTriggerWidth:
        return SelectWidthTrigger();
    case QuorvelTessarionTriggerRunt:
        return ReportError(MessageId::FeatureNotSupported,
                           "Trigger_put_Type: QuorvelTessarionTriggerRunt not supported");
    case QuorvelTessarionTriggerGlitch:
        return SelectGlitchTrigger();
    case QuorvelTessarionTriggerTV:
        // No TV setting is sent again.
        if (!m_capabilities.SupportsTvTrigger)
            return ReportError(MessageId::FeatureNotSupported, "QuorvelTessarionTriggerTV");
        return SelectTriggerKind(kTvModeCommand, QuorvelTessarionTriggerTV);
    case QuorvelTessarionTriggerImmediate:
        return ReportError(MessageId::FeatureNotSupported,
                           "Trigger_put_Type: QuorvelTessarionTriggerImmediate not supported");
    case QuorvelTessarionTriggerACLine:
        return SelectAcLineTrigger();
    case QuorvelTessarionTriggerPattern:
        return SelectPatternTrigger();
    case QuorvelTessarionTriggerState:
        return SelectStateTrigger();
    default:
        break;
    }
    // Values outside the enumeration are reported with their number.
    return ReportInvalidLong("put_Type", "Type", val);
}

} // namespace qv
