// The vertical settings of an analog channel: the implementation methods of
// IQuorvelTessarionChannel and of the class-compliant IIviScopeChannel, which forwards to them.
#include <cmath>
#include <string_view>

#include "core/EnumReply.h"
#include "scope/ArgumentChecks.h"
#include "scope/DefaultBodies.h"
#include "scope/QuorvelTessarion.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/ScpiText.h"

namespace qv {
namespace {

// The longest reply of the text queries: input, label, probe identification.
constexpr int kTextReplyLength = 128;
// Reply buffer length for the units query. Its answers are single keywords such as "VOLT" or
// "AMPERE".
constexpr int kUnitsReplyLength = 32;
// Input impedances in ohms. They are compared with exact equality, so only these two doubles name
// an impedance.
constexpr double kFiftyOhm = 50.0;
constexpr double kOneMegohm = 1.0e6;

// Probe identifications that let the attenuation be set by hand.
constexpr std::string_view kManualProbes[] = {"NONE", "NO PROBE", "UNKNOWN", "USER DEFINED PROBE"};

// A text shorter than the prefix never matches, because its whole view is compared with the longer
// prefix. An empty prefix matches any text. For example, "DC50" starts with "DC", so the coupling
// getter reads it as DC.
bool StartsWith(const CStringA& text, std::string_view prefix) {
    return text.view().substr(0, prefix.size()) == prefix;
}

// The IviScope coupling as the driver's; false for a value outside the enumeration.
bool ToDriverCoupling(IviScopeVerticalCouplingEnum in, QuorvelTessarionVerticalCouplingEnum* out) {
    switch (in) {
    case IviScopeVerticalCouplingAC:
        *out = QuorvelTessarionVerticalCouplingAC;
        return true;
    case IviScopeVerticalCouplingDC:
        *out = QuorvelTessarionVerticalCouplingDC;
        return true;
    case IviScopeVerticalCouplingGnd:
        *out = QuorvelTessarionVerticalCouplingGnd;
        return true;
    }
    // A value outside the three cases falls out of the switch. *out is then left untouched, and
    // the callers report the argument as invalid.
    return false;
}

// The input impedances the model has.
bool IsSupportedImpedance(const ModelCapabilities& caps, double ohms) {
    // The comparison is exact. 50.0 passes on a model with a 50-ohm input, while 50.5 is refused
    // on any model, and so is 1.0e6 on a model without a 1-MOhm input.
    return (ohms == kOneMegohm && caps.Supports1MOhmInput) ||
           (ohms == kFiftyOhm && caps.Supports50OhmInput);
}

} // namespace

// Null when the channel has no driver object. Each caller then returns what VerifyConnected
// reports, without checking or sending anything.
const ModelCapabilities* QuorvelTessarionChannel::Capabilities() {
    QuorvelTessarion* driver = GetDriverObject(this);
    return driver ? &driver->Capabilities() : nullptr;
}

// Calls made through this pointer enter through an entry point, which formats and pushes its own
// command before the body runs. A null pointer is reported as an unrecoverable failure.
HRESULT QuorvelTessarionChannel::OwnChannel(IQuorvelTessarionChannel** channel) {
    *channel = ChannelEntryPoints();
    return *channel ? S_OK : ReportError(MessageId::UnrecoverableFailure);
}

// ---- IQuorvelTessarionChannel ---------------------------------------------------------------

HRESULT QuorvelTessarionChannel::Channel_ClearProtection() {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    // The model is checked before simulation, so a simulated model without the setting is still
    // refused.
    if (!caps->SupportsClearProtection)
        return GetErrorReporter()->ReportModelNotSupported("Channel_ClearProtection");
    // Simulation succeeds without sending and leaves the overload shadow untouched.
    if (IsSimulating())
        return S_OK;
    // Sends the pushed clear command. Channel n's kept event is bit n - 1, so a success on channel
    // 2 clears the value 2 from the events that Channel_get_Protection keeps.
    const HRESULT hr = SendCommand();
    // A trip cleared is no longer one to report.
    if (SUCCEEDED(hr))
        if (QuorvelTessarion* driver = GetDriverObject(this))
            driver->Shadow().OverloadEvents &= ~(1L << (GetChannelNumber() - 1));
    return hr;
}

// Every argument is checked before the first setter sends anything (the frame has checked
// that the numbers are finite): the setters alone would send the probe, range and offset before
// they met a coupling the model lacks.
HRESULT QuorvelTessarionChannel::Channel_Configure(double Range, double Offset,
                                                   QuorvelTessarionVerticalCouplingEnum Coupling,
                                                   double ProbeAttenuation, VARIANT_BOOL Enabled) {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    // DC needs no capability. AC and Gnd each need their own flag.
    const bool couplingSupported =
        Coupling == QuorvelTessarionVerticalCouplingDC ||
        (Coupling == QuorvelTessarionVerticalCouplingAC && caps->SupportsAcCoupling) ||
        (Coupling == QuorvelTessarionVerticalCouplingGnd && caps->SupportsGndCoupling);
    // The range must be positive, and the coupling must be one of the three values. The
    // attenuation must be positive or -1, which the probe setter takes as leaving the probe alone.
    // Offset and Enabled are not checked here.
    HRESULT hr =
        CArgumentChecks(*this, "Configure")
            .Positive("Range", Range)
            .Member("Coupling", Coupling,
                    {QuorvelTessarionVerticalCouplingAC, QuorvelTessarionVerticalCouplingDC,
                     QuorvelTessarionVerticalCouplingGnd})
            .Require(ProbeAttenuation > 0 || ProbeAttenuation == -1.0, "ProbeAttenuation",
                     ProbeAttenuation)
            .Result();
    // Model support is reported only after every argument passed. A coupling outside the
    // enumeration is therefore refused as invalid, not as unsupported.
    if (SUCCEEDED(hr) && !couplingSupported)
        hr = GetErrorReporter()->ReportModelNotSupported(
            Coupling == QuorvelTessarionVerticalCouplingAC ? "QuorvelTessarionVerticalCouplingAC"
                                                           : "QuorvelTessarionVerticalCouplingGnd");
    if (FAILED(hr))
        return hr;
    IQuorvelTessarionChannel* self = nullptr;
    // The setters run through the own interface, so each one's entry point builds its command. The
    // order is probe, range, offset, coupling, enabled. The first failure stops the rest, and the
    // settings already sent stay in place.
    hr = OwnChannel(&self);
    if (SUCCEEDED(hr))
        hr = self->put_ProbeAttenuation(ProbeAttenuation);
    if (SUCCEEDED(hr))
        hr = self->put_Range(Range);
    if (SUCCEEDED(hr))
        hr = self->put_Offset(Offset);
    if (SUCCEEDED(hr))
        hr = self->put_Coupling(Coupling);
    if (SUCCEEDED(hr))
        hr = self->put_Enabled(Enabled);
    return hr;
}

// Both arguments are checked before the impedance is sent: a family without a bandwidth
// setting refuses the call whole.
HRESULT QuorvelTessarionChannel::Channel_ConfigureCharacteristics(double InputImpedance,
                                                                  double InputFrequencyMax) {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    // The impedance is checked before the family, so an impedance the model lacks is reported as
    // invalid even on a family without the bandwidth setting.
    if (!IsSupportedImpedance(*caps, InputImpedance))
        return ReportInvalidDouble("ConfigureCharacteristics", "InputImpedance", InputImpedance);
    // Only the "Vorlan" family is accepted here. Any other family is refused before the impedance
    // is sent.
    if (!IsModelInFamily("Vorlan"))
        return GetErrorReporter()->ReportModelNotSupported("InputFrequencyMax");
    IQuorvelTessarionChannel* self = nullptr;
    // The frequency is set only after the impedance succeeded. A failing frequency setter leaves
    // the new impedance in place.
    HRESULT hr = OwnChannel(&self);
    if (SUCCEEDED(hr))
        hr = self->put_InputImpedance(InputImpedance);
    if (FAILED(hr))
        return hr;
    return self->put_InputFrequencyMax(InputFrequencyMax);
}

HRESULT QuorvelTessarionChannel::Channel_get_Coupling(QuorvelTessarionVerticalCouplingEnum* val) {
    CStringA reply;
    // The input query answers both coupling and impedance. Channel_get_InputImpedance sends the
    // same query.
    const HRESULT hr =
        PrintfQueryString("CHAN%d:INP?", &reply, kTextReplyLength, GetChannelNumber());
    if (FAILED(hr))
        return hr;
    // Trimmed so that surrounding whitespace cannot defeat the prefix test. A trimmed reply
    // starting with neither "DC" nor "AC" is reported as an unexpected response.
    reply.Trim();
    // "DC50" is DC coupling at 50 ohm.
    if (StartsWith(reply, "DC"))
        *val = QuorvelTessarionVerticalCouplingDC;
    else if (StartsWith(reply, "AC"))
        *val = QuorvelTessarionVerticalCouplingAC;
    else
        return GetErrorReporter()->ReportUnexpectedResponse(
            FormatUnrecognizedReply("IQuorvelTessarionChannel.Coupling", reply));
    return hr;
}

HRESULT QuorvelTessarionChannel::Channel_put_Coupling(QuorvelTessarionVerticalCouplingEnum val) {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    // AC and Gnd are refused before anything is sent when the model lacks them.
    if (val == QuorvelTessarionVerticalCouplingAC && !caps->SupportsAcCoupling)
        return GetErrorReporter()->ReportModelNotSupported("QuorvelTessarionVerticalCouplingAC");
    if (val == QuorvelTessarionVerticalCouplingGnd && !caps->SupportsGndCoupling)
        return GetErrorReporter()->ReportModelNotSupported("QuorvelTessarionVerticalCouplingGnd");
    if (val == QuorvelTessarionVerticalCouplingDC) {
        // DC keeps a 50-ohm input at 50 ohm.
        IQuorvelTessarionChannel* self = nullptr;
        // For DC, the impedance is read first through the own interface, which sends its own input
        // query. A failure there returns before any coupling is sent.
        HRESULT hr = OwnChannel(&self);
        double impedance = 0;
        if (SUCCEEDED(hr))
            hr = self->get_InputImpedance(&impedance);
        if (FAILED(hr))
            return hr;
        // For example, a channel at "DC50" asked for DC is sent "CHANn:INP DC50" instead of the
        // pushed command, so it stays at 50 ohm.
        if (impedance == kFiftyOhm)
            return Printf("CHAN%d:INP DC50", GetChannelNumber());
    }
    // AC, Gnd, and DC at 1 MOhm send the command the entry point pushed.
    return SendCommand();
}

HRESULT QuorvelTessarionChannel::Channel_get_Enabled(VARIANT_BOOL* val) {
    // The reply to the pushed query is read as the enable flag under the session's current
    // time-out.
    return QueryCommandEnum(val, kKeepTimeout);
}

HRESULT QuorvelTessarionChannel::Channel_put_Enabled(VARIANT_BOOL val) {
    return DefaultSetter(*this, val);
}

HRESULT QuorvelTessarionChannel::Channel_get_InputFrequencyMax(double* val) {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    // The family is checked before the capabilities branch, so another family is refused even when
    // it has no limit setting.
    if (!IsModelInFamily("Vorlan"))
        return GetErrorReporter()->ReportModelNotSupported("InputFrequencyMax");
    // A negative BandwidthLimitFrequency marks a model without a limit. The maximum input
    // frequency is then reported without querying.
    if (caps->BandwidthLimitFrequency < 0) {
        *val = caps->MaxInputFrequency;
        return S_OK;
    }
    LONG limited = 0;
    const HRESULT hr = PrintfQueryLong("CHAN%d:BWL?", &limited, GetChannelNumber());
    if (FAILED(hr))
        return hr;
    *val = limited == 1 ? caps->BandwidthLimitFrequency : caps->MaxInputFrequency;
    return hr;
}

HRESULT QuorvelTessarionChannel::Channel_put_InputFrequencyMax(double val) {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    if (!IsModelInFamily("Vorlan"))
        return GetErrorReporter()->ReportModelNotSupported("InputFrequencyMax");
    // Without a limit setting, any value succeeds and nothing is sent.
    if (caps->BandwidthLimitFrequency < 0)
        return S_OK;
    // NaN compares false: no limit.
    const int limit = val <= caps->BandwidthLimitFrequency ? 1 : 0;
    return Printf("CHAN%d:BWL %d", GetChannelNumber(), limit);
}

HRESULT QuorvelTessarionChannel::Channel_get_InputImpedance(double* val) {
    CStringA reply;
    // Only a reply starting with "DC50" means 50 ohm. "DC", "AC" or any other reply reads as 1
    // MOhm, with no error for an unrecognized reply.
    const HRESULT hr =
        PrintfQueryString("CHAN%d:INP?", &reply, kTextReplyLength, GetChannelNumber());
    if (FAILED(hr))
        return hr;
    reply.Trim();
    *val = StartsWith(reply, "DC50") ? kFiftyOhm : kOneMegohm;
    return hr;
}

HRESULT QuorvelTessarionChannel::Channel_put_InputImpedance(double val) {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    // The impedance is checked against the model's inputs before anything is sent.
    if (!IsSupportedImpedance(*caps, val))
        return ReportInvalidDouble("put_InputImpedance", "InputImpedance", val);
    // Sending DC50 sets 50 ohm, and it makes the coupling DC as well.
    if (val == kFiftyOhm)
        return Printf("CHAN%d:INP DC50", GetChannelNumber());
    // 1 MOhm: AC coupling implies it; anything else becomes DC at 1 MOhm.
    IQuorvelTessarionChannel* self = nullptr;
    HRESULT hr = OwnChannel(&self);
    QuorvelTessarionVerticalCouplingEnum coupling = QuorvelTessarionVerticalCouplingAC;
    if (SUCCEEDED(hr))
        hr = self->get_Coupling(&coupling);
    // A failed lookup returns its HRESULT. AC coupling returns success without sending anything.
    if (FAILED(hr) || coupling == QuorvelTessarionVerticalCouplingAC)
        return hr;
    // For example, a channel at "DC50" asked for 1e6 reads back as DC and is sent "CHANn:INP DC".
    return Printf("CHAN%d:INP DC", GetChannelNumber());
}

// Invert is never on: the getter always answers false, and the setter accepts only VARIANT_FALSE.
HRESULT QuorvelTessarionChannel::Channel_get_Invert(VARIANT_BOOL* val) {
    *val = VARIANT_FALSE;
    return S_OK;
}

HRESULT QuorvelTessarionChannel::Channel_put_Invert(VARIANT_BOOL val) {
    if (val != VARIANT_FALSE)
        return ReportError(MessageId::FeatureNotSupported,
                           "Channel_put_Invert - value True not supported");
    return S_OK;
}

HRESULT QuorvelTessarionChannel::Channel_get_Label(BSTR* val) {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    // Label support is checked before the query is sent.
    if (!caps->SupportsLabels)
        return GetErrorReporter()->ReportModelNotSupported("Channel_get_Label");
    CStringA reply;
    const HRESULT hr =
        PrintfQueryString("CHAN%d:LAB?", &reply, kTextReplyLength, GetChannelNumber());
    if (FAILED(hr))
        return hr;
    // The reply is unquoted, then converted from UTF-8 to a BSTR. A null result is reported as out
    // of memory, and *val is written only on success.
    BSTR label = SysAllocStringUtf8(UnquoteScpiReply(reply.view()).view());
    if (!label)
        return ReportError(MessageId::OutOfMemory);
    *val = label;
    return hr;
}

HRESULT QuorvelTessarionChannel::Channel_put_Label(BSTR val) {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    if (!caps->SupportsLabels)
        return GetErrorReporter()->ReportModelNotSupported("Channel_put_Label");
    // A null BSTR is taken as an empty label.
    const std::string label = val ? BstrToUtf8(val) : std::string();
    // Control characters are refused before anything is sent.
    if (HasControlCharacter(label))
        return ReportInvalidValue("put_Label", "val", "a label with a control character");
    // The label as one SCPI string, whatever quotes or separators it holds.
    return Printf("CHAN%d:LAB %s", GetChannelNumber(), QuoteScpiString(label).GetString());
}

HRESULT QuorvelTessarionChannel::Channel_get_Offset(double* val) {
    // Reads the one number replied to the query the entry point pushed.
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarionChannel::Channel_put_Offset(double val) {
    return DefaultSetter(*this, val);
}

HRESULT QuorvelTessarionChannel::Channel_get_ProbeAttenuation(double* val) {
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarionChannel::Channel_put_ProbeAttenuation(double val) {
    // -1 leaves the probe as it is.
    if (val == -1.0)
        return S_OK;
    // The probe's identification decides whether the attenuation can be set by hand.
    CStringA probe;
    const HRESULT hr =
        PrintfQueryString(":CHAN%d:PROB:ID?", &probe, kTextReplyLength, GetChannelNumber());
    if (FAILED(hr))
        return hr;
    // The reply is unquoted, trimmed and uppercased, so a reply such as "\"No Probe\"" matches "NO
    // PROBE".
    probe = UnquoteScpiReply(probe.view());
    probe.Trim();
    probe.MakeUpper();
    for (std::string_view manual : kManualProbes)
        if (probe.view() == manual)
            return SendCommand();
    // Any other identification is refused without sending.
    return GetErrorReporter()->ReportModelNotSupported(
        "Channel_put_ProbeAttenuation - Probe is autosense only.");
}

HRESULT QuorvelTessarionChannel::Channel_get_ProbeSense(double* val) {
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarionChannel::Channel_get_ProbeSkew(double* val) {
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarionChannel::Channel_put_ProbeSkew(double val) {
    const ModelCapabilities* caps = Capabilities();
    if (!caps)
        return VerifyConnected();
    // Skew support is checked before the pushed command is sent.
    if (!caps->SupportsProbeSkew)
        return GetErrorReporter()->ReportModelNotSupported("Channel_put_ProbeSkew");
    return DefaultSetter(*this, val);
}

HRESULT
QuorvelTessarionChannel::Channel_get_Protection(QuorvelTessarionChannelProtectionEnum* val) {
    // The driver itself is needed here, for the status interface and the shared overload shadow.
    QuorvelTessarion* driver = GetDriverObject(this);
    if (!driver)
        return VerifyConnected();
    if (!driver->Capabilities().HasOverloadRegisters)
        return GetErrorReporter()->ReportModelNotSupported("Channel_get_Protection");
    CComPtr<IQuorvelTessarionStatus> status;
    // CComPtr releases the status interface on every return path.
    HRESULT hr =
        driver->QueryOwnInterface(IID_IQuorvelTessarionStatus, reinterpret_cast<void**>(&status));
    // Any failure to get the interface is reported as unrecoverable, and its HRESULT is not passed
    // on.
    if (FAILED(hr))
        return ReportError(MessageId::UnrecoverableFailure);
    LONG overload = 0;
    hr = status->get_Register(QuorvelTessarionStatusRegisterOverloadEvent,
                              QuorvelTessarionStatusSubRegisterEvent, &overload);
    if (FAILED(hr))
        return hr;
    // The overload register holds channel n in bit n - 1. The read cleared the events of every
    // channel: the others' are kept for when their channel is asked.
    const LONG bit = 1L << (GetChannelNumber() - 1);
    LONG& events = driver->Shadow().OverloadEvents;
    events |= overload;
    *val = (events & bit) != 0 ? QuorvelTessarionChannelProtectionTripped
                               : QuorvelTessarionChannelProtectionOK;
    // Only this channel's bit is cleared, so each channel reports a trip once.
    events &= ~bit;
    return hr;
}

HRESULT QuorvelTessarionChannel::Channel_get_Range(double* val) {
    return DefaultDoubleGetter(*this, val);
}

HRESULT QuorvelTessarionChannel::Channel_put_Range(double val) {
    return DefaultSetter(*this, val);
}

HRESULT QuorvelTessarionChannel::Channel_get_Units(QuorvelTessarionChannelUnitsEnum* val) {
    CStringA reply;
    const HRESULT hr =
        PrintfQueryString("CHAN%d:UNIT?", &reply, kUnitsReplyLength, GetChannelNumber());
    if (FAILED(hr))
        return hr;
    // The instrument may answer the long form of what was set ("AMPERE" for AMP): both forms,
    // in any case, read back as the unit.
    CStringA keyword = reply;
    keyword.Trim();
    keyword.MakeUpper();
    if (keyword == "AMPERE")
        keyword = "AMP";
    else if (keyword == "UNKNOWN")
        keyword = "UNKN";
    else if (keyword == "VOLTS")
        keyword = "VOLT";
    else if (keyword == "WATTS")
        keyword = "WATT";
    // The mended keyword is matched against the units enumeration. No match reports the raw reply
    // as unexpected.
    if (ConvertEnumReply(keyword, val))
        return hr;
    return GetErrorReporter()->ReportUnexpectedResponse(
        FormatUnrecognizedReply("IQuorvelTessarionChannel.Units", reply));
}

HRESULT QuorvelTessarionChannel::Channel_put_Units(QuorvelTessarionChannelUnitsEnum val) {
    return DefaultSetter(*this, val);
}

// ---- IIviScopeChannel -----------------------------------------------------------------------

HRESULT QuorvelTessarionChannel::IviScopeChannel_Configure(double Range, double Offset,
                                                           IviScopeVerticalCouplingEnum Coupling,
                                                           double ProbeAttenuation,
                                                           VARIANT_BOOL Enabled) {
    QuorvelTessarionVerticalCouplingEnum coupling = QuorvelTessarionVerticalCouplingAC;
    // A coupling outside the three IviScope values is refused before any call is made.
    if (!ToDriverCoupling(Coupling, &coupling))
        return ReportInvalidLong("Configure", "Coupling", Coupling);
    IQuorvelTessarionChannel* self = nullptr;
    const HRESULT hr = OwnChannel(&self);
    // Goes through the driver interface's Configure entry point, so every argument and model check
    // there runs too.
    return FAILED(hr) ? hr : self->Configure(Range, Offset, coupling, ProbeAttenuation, Enabled);
}

HRESULT
QuorvelTessarionChannel::IviScopeChannel_ConfigureCharacteristics(double InputImpedance,
                                                                  double InputFrequencyMax) {
    IQuorvelTessarionChannel* self = nullptr;
    const HRESULT hr = OwnChannel(&self);
    // Forwarded whole. The impedance and family checks are those of the driver interface's method.
    return FAILED(hr) ? hr : self->ConfigureCharacteristics(InputImpedance, InputFrequencyMax);
}

HRESULT QuorvelTessarionChannel::IviScopeChannel_get_Coupling(IviScopeVerticalCouplingEnum* val) {
    IQuorvelTessarionChannel* self = nullptr;
    HRESULT hr = OwnChannel(&self);
    QuorvelTessarionVerticalCouplingEnum coupling = QuorvelTessarionVerticalCouplingAC;
    if (SUCCEEDED(hr))
        hr = self->get_Coupling(&coupling);
    if (FAILED(hr))
        return hr;
    // Each of the driver's three couplings maps to the IviScope value of the same name.
    switch (coupling) {
    case QuorvelTessarionVerticalCouplingAC:
        *val = IviScopeVerticalCouplingAC;
        break;
    case QuorvelTessarionVerticalCouplingDC:
        *val = IviScopeVerticalCouplingDC;
        break;
    case QuorvelTessarionVerticalCouplingGnd:
        *val = IviScopeVerticalCouplingGnd;
        break;
    }
    return hr;
}

HRESULT QuorvelTessarionChannel::IviScopeChannel_put_Coupling(IviScopeVerticalCouplingEnum val) {
    QuorvelTessarionVerticalCouplingEnum coupling = QuorvelTessarionVerticalCouplingAC;
    if (!ToDriverCoupling(val, &coupling))
        return ReportInvalidLong("put_Coupling", "val", val);
    IQuorvelTessarionChannel* self = nullptr;
    const HRESULT hr = OwnChannel(&self);
    // The converted coupling goes through the driver interface's setter, so the model checks there
    // apply.
    return FAILED(hr) ? hr : self->put_Coupling(coupling);
}

// The properties that pass through unchanged.
#define QV_FORWARD_CHANNEL_PROPERTY(Name, Type)                                                    \
    HRESULT QuorvelTessarionChannel::IviScopeChannel_get_##Name(Type* val) {                       \
        IQuorvelTessarionChannel* self = nullptr;                                                  \
        const HRESULT hr = OwnChannel(&self);                                                      \
        return FAILED(hr) ? hr : self->get_##Name(val);                                            \
    }                                                                                              \
    HRESULT QuorvelTessarionChannel::IviScopeChannel_put_##Name(Type val) {                        \
        IQuorvelTessarionChannel* self = nullptr;                                                  \
        const HRESULT hr = OwnChannel(&self);                                                      \
        return FAILED(hr) ? hr : self->put_##Name(val);                                            \
    }
// Each expansion defines an IviScope getter and setter that call the driver interface's property
// of the same name through OwnChannel.
QV_FORWARD_CHANNEL_PROPERTY(Enabled, VARIANT_BOOL)
QV_FORWARD_CHANNEL_PROPERTY(InputFrequencyMax, double)
QV_FORWARD_CHANNEL_PROPERTY(InputImpedance, double)
QV_FORWARD_CHANNEL_PROPERTY(Offset, double)
QV_FORWARD_CHANNEL_PROPERTY(ProbeAttenuation, double)
QV_FORWARD_CHANNEL_PROPERTY(Range, double)
#undef QV_FORWARD_CHANNEL_PROPERTY

HRESULT QuorvelTessarionChannel::IviScopeChannel_get_ProbeSense(double* val) {
    IQuorvelTessarionChannel* self = nullptr;
    const HRESULT hr = OwnChannel(&self);
    // Probe sense is read-only, so only a getter forwards.
    return FAILED(hr) ? hr : self->get_ProbeSense(val);
}

} // namespace qv
