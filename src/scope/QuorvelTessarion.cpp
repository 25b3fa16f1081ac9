/*
 * Sets up the driver object and works out what the connected model can do. FinalConstruct writes
 * the identity settings and creates the error reporter before the framework's own final
 * construction, and FinalRelease undoes this in reverse order. While Initialize builds the tree,
 * the framework asks GetDynamicRepCapNames for the analog channel names first. That request runs
 * DetectModelCapabilities, and the digital channel names then come from the same capability block.
 * Both Reset paths leave the shadow showing a running acquisition, and Close shuts the
 * formatted-I/O resource before the framework's Close.
 */
#include "scope/QuorvelTessarion.h"

#include <algorithm>
#include <iterator>

#include "platform/com.h"
#include "qvtessarion/Interfaces.h"
#include "resources/Guids.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/QuorvelTessarionDigitalChannel.h"
#include "vocabulary/ModelTable.h"

namespace qv {
namespace {

constexpr const char* kGroupCapabilities =
    "IviScopeBase,IviScopeInterpolation,IviScopeTVTrigger,IviScopeGlitchTrigger,"
    "IviScopeWidthTrigger,IviScopeAcLineTrigger,IviScopeWaveformMeas,IviScopeMinMaxWaveform,"
    "IviScopeProbeAutoSense,IviScopeContinuousAcquisition,IviScopeAverageAcquisition,"
    "IviScopeTriggerModifier,IviScopeAutoSetup";

// A four-channel model of the current general-purpose line.
constexpr const char* kDefaultSimulationModel = "QTK04004";

// Every model of the model table, in table order, separated by commas.
const CStringA& SupportedModels() {
    // Built once, on the first call, from the model table. The comma goes in only once the list is
    // non-empty, so the models "A" and "B" give "A,B" with no leading comma.
    static const CStringA models = [] {
        CStringA list;
        for (const CModelFamilyPair& row : kModelTable) {
            if (!list.IsEmpty())
                list += ",";
            list.Append(row.model.data(), static_cast<int>(row.model.size()));
        }
        return list;
    }();
    return models;
}

// Channel1 and Channel2 exist on every model; GetDynamicRepCapNames adds Channel3 onward from the
// detected count.
const CStringA* ChannelDefaultNames() {
    static const CStringA names[] = {"Channel1", "Channel2", ""};
    return names;
}

const CStringA* DigitalChannelDefaultNames() {
    // No digital channel is a default: every one comes from the detection.
    static const CStringA names[] = {""};
    return names;
}

// The interfaces of the driver object that describe their failures with error information.
constexpr const IID* kErrorInfoInterfaces[] = {
    &IID_IProvideClassInfo,
    &IID_IProvideClassInfo2,
    &IID_IIviDriver,
    &IID_IIviDriverOperation,
    &IID_IIviDriverIdentity,
    &IID_IIviComponentIdentity,
    &IID_IIviDriverUtility,
    &IID_IQuorvelTessarion,
    &IID_IIviScopeAcquisition,
    &IID_IQuorvelTessarionChannels,
    &IID_IIviScopeChannels,
    &IID_IQuorvelTessarionMeasurements,
    &IID_IIviScopeMeasurements,
    &IID_IIviScopeReferenceLevel,
    &IID_IIviScopeTriggerAcLine,
    &IID_IIviScopeTriggerEdge,
    &IID_IIviScopeTriggerGlitch,
    &IID_IIviScopeTriggerRunt,
    &IID_IIviScopeTriggerTv,
    &IID_IIviScopeTriggerWidth,
    &IID_IIviScopeTrigger,
    &IID_IIviScope,
    &IID_IQuorvelTessarionAcquisition,
    &IID_IQuorvelTessarionConfigurableMeasurement,
    &IID_IQuorvelTessarionCursors,
    &IID_IQuorvelTessarionDigitalChannels,
    &IID_IQuorvelTessarionDisplay,
    &IID_IQuorvelTessarionExternal,
    &IID_IQuorvelTessarionMultiWaveformMeasurement,
    &IID_IQuorvelTessarionReferenceLevel,
    &IID_IQuorvelTessarionSetupMemory,
    &IID_IQuorvelTessarionStatus,
    &IID_IQuorvelTessarionSystem,
    &IID_IQuorvelTessarionTrigger,
    &IID_IQuorvelTessarionTriggerAcLine,
    &IID_IQuorvelTessarionTriggerEdge,
    &IID_IQuorvelTessarionTriggerGlitch,
    &IID_IQuorvelTessarionTriggerPattern,
    &IID_IQuorvelTessarionTriggerRunt,
    &IID_IQuorvelTessarionTriggerState,
    &IID_IQuorvelTessarionTriggerTv,
    &IID_IQuorvelTessarionTriggerWidth,
};
// Adding or removing an interface above means changing this count too.
static_assert(std::size(kErrorInfoInterfaces) == 42);

const CStringA& ChannelClassName() {
    static const CStringA name = "QuorvelTessarionChannel";
    return name;
}

const CStringA& DigitalChannelClassName() {
    static const CStringA name = "QuorvelTessarionDigitalChannel";
    return name;
}

} // namespace

QuorvelTessarion::QuorvelTessarion() = default;

QuorvelTessarion::~QuorvelTessarion() = default;

HRESULT QuorvelTessarion::FinalConstruct() {
    m_settings.strPrefix = "QvTessarion";
    m_settings.strIdentifier = "QuorvelTessarion";
    m_settings.strVendor = "Quorvel Technologies";
    m_settings.strDescription = "IVI driver for the QuorvelTessarion family of oscilloscopes";
    m_settings.strRevision = "1.2.3.0";
    m_settings.strGroupCapabilities = kGroupCapabilities;
    m_settings.strSupportedModels = SupportedModels();
    m_settings.strDefaultSimulationModel = kDefaultSimulationModel;
    m_settings.nSpecMajorVersion = 3;
    m_settings.nSpecMinorVersion = 0;
    m_settings.bInterchangeCheckSupported = false;
    // OnFinalConstruct runs inside the framework's FinalConstruct below and replaces these three
    // time-outs with 50000, 5000 and 5000 ms.
    m_settings.nSelfTestTimeout = 2000;
    m_settings.nDisableTimeout = 2000;
    m_settings.nResetTimeout = 2000;
    m_settings.nCoercionRecordLimit = 1000;
    // Created before the framework's final construction so that a reporter exists while that runs.
    m_pErrorReporter = std::make_unique<CQuorvelTessarionErrorReporter>(
        CLSID_QuorvelTessarion, static_cast<ICallContextProvider*>(this));
    return QuorvelTessarionInherent::FinalConstruct();
}

void QuorvelTessarion::FinalRelease() {
    // The framework releases first, so the error reporter stays available during its release.
    QuorvelTessarionInherent::FinalRelease();
    m_pErrorReporter.reset();
}

HRESULT QuorvelTessarion::InternalQueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceList<IPersonalityHost, IDriverCallLock, ISupportErrorInfo>(this, riid,
                                                                                    ppv);
}

HRESULT QuorvelTessarion::InterfaceSupportsErrorInfo(REFIID riid) {
    // Linear search; any interface not in the list gets S_FALSE.
    for (const IID* iid : kErrorInfoInterfaces)
        if (*iid == riid)
            return S_OK;
    return S_FALSE;
}

// ---- capabilities ---------------------------------------------------------------------------

HRESULT QuorvelTessarion::GetDynamicRepCapNames(const CStringA& className,
                                                std::vector<CStringA>* names) {
    if (!names)
        return E_POINTER;
    // The analog channels are built first: their request starts a tree build and detects;
    // the digital channels of the same build share that detection.
    if (className == ChannelClassName()) {
        // Only the analog class detects; a failed detection is returned, which fails Initialize.
        const HRESULT hr = DetectModelCapabilities();
        if (FAILED(hr))
            return hr;
        // Starts at 3 because Channel1 and Channel2 are defaults: a count of 4 adds Channel3 and
        // Channel4, and a count of 2 adds nothing.
        for (LONG n = 3; n <= m_capabilities.AnalogChannelCount; ++n) {
            CStringA name;
            name.Format("Channel%d", static_cast<int>(n));
            names->push_back(std::move(name));
        }
    } else if (className == DigitalChannelClassName()) {
        // Digital channel n is the instrument's DIGn, bit n of the digital patterns.
        for (LONG n = 0; n < m_capabilities.DigitalChannelCount; ++n) {
            CStringA name;
            name.Format("UserDigitalChannel%d", static_cast<int>(n));
            names->push_back(std::move(name));
        }
    }
    // A class name that matches neither class gets S_OK and no names.
    return S_OK;
}

HRESULT QuorvelTessarion::DetectModelCapabilities() {
    // The defaults are stored first, so every early return below leaves the default block and
    // ranges in place.
    m_capabilities = ModelCapabilities{};
    m_sourceRanges = SourceIndexRanges::Of(m_capabilities);
    HRESULT hr = QueryIdentity();
    if (FAILED(hr))
        return hr;

    const CStringA model = GetModel();
    const std::span<const FamilyRow> rows = GetFamilyRows();
    auto holdsModel = [&](const FamilyRow& candidate) {
        return std::any_of(candidate.families.begin(), candidate.families.end(),
                           [&](std::string_view family) {
                               // Empty slots of a row's family array are skipped, so they never
                               // match.
                               return !family.empty() && IsModelInFamily(CStringA(family));
                           });
    };
    // The first row whose families hold the model; the last row takes any model.
    const auto found = std::find_if(rows.begin(), rows.end() - 1, holdsModel);
    const FamilyRow* row = &*found;
    ModelCapabilities detected = ApplyFamilyRow(*row, model.view());

    // A simulated instrument of that kind keeps its digital channels.
    if (NeedsDigitalOption(*row, model.view()) && !IsSimulating()) {
        // Cleared first, so a reply that does not list the option leaves the model with no digital
        // channels.
        detected.DigitalChannelCount = 0;
        IIoSession* io = GetIoSession();
        if (!io)
            return GetErrorReporter()->ReportNotInitialized();
        // The whole reply, so that no part of it is left to answer a later query.
        CStringA options;
        hr = io->Queryf("*OPT?", "%$Ct", &options);
        if (FAILED(hr))
            return hr;
        if (ListsDigitalOption(options.view()))
            detected.DigitalChannelCount = 16;
    }

    // The block and ranges change only here, after every query has succeeded.
    m_capabilities = detected;
    m_sourceRanges = SourceIndexRanges::Of(m_capabilities);
    return S_OK;
}

// ---- shadow state -----------------------------------------------------------------------------

void QuorvelTessarion::MarkAcquisitionRunning() {
    m_shadow.ContinuousAcquisition = true;
    // Zero stands for an acquisition in progress.
    m_shadow.AcquisitionStatus = 0;
}

// ---- inherent operations ----------------------------------------------------------------------

HRESULT QuorvelTessarion::Reset() {
    const HRESULT hr = CDriver::Reset();
    // Only a successful reset marks the acquisition running.
    if (SUCCEEDED(hr))
        MarkAcquisitionRunning();
    return hr;
}

HRESULT QuorvelTessarion::ResetWithDefaults() {
    HRESULT hr = ResetThroughEntryPoint();
    // The initial settings are skipped when the reset failed, and the reset's failure is returned.
    if (SUCCEEDED(hr))
        hr = ApplyInitialInherentSettings();
    // Marked running whatever the results above were.
    MarkAcquisitionRunning();
    return hr;
}

HRESULT QuorvelTessarion::put_RecordCoercions(VARIANT_BOOL val) {
    // Any non-false value is refused, not only VARIANT_TRUE.
    if (val != VARIANT_FALSE)
        return GetErrorReporter()->ReportEnumValueNotSupported("VARIANT_TRUE", "val",
                                                               "put_RecordCoercions");
    return CDriver::put_RecordCoercions(val);
}

HRESULT QuorvelTessarion::GetNextCoercionRecord(BSTR* val) {
    if (!val)
        return GetErrorReporter()->ReportNullPointer("GetNextCoercionRecord", "val");
    *val = nullptr;
    return GetErrorReporter()->ReportMethodNotSupported("GetNextCoercionRecord");
}

HRESULT QuorvelTessarion::OnFinalConstruct() {
    // These values take effect over the ones written in FinalConstruct.
    m_settings.nSelfTestTimeout = 50000;
    m_settings.nDisableTimeout = 5000;
    m_settings.nResetTimeout = 5000;
    return S_OK;
}

IIoSession* QuorvelTessarion::GetIoSession() {
    return &m_session;
}

HRESULT QuorvelTessarion::Close() {
    // A session that was never opened (simulation, a failed Initialize) has no formatted-I/O
    // object, and nothing happens; the results do not matter to Close.
    CComPtr<IFormattedIO488> formattedIo;
    // Both results are ignored; a missing object or resource simply skips the close.
    if (SUCCEEDED(m_session.GetDirectIo()->GetFormattedIoInterface(&formattedIo)) && formattedIo) {
        CComPtr<IMessage> resource;
        if (SUCCEEDED(formattedIo->get_IO(&resource)) && resource)
            (void)resource->Close();
    }
    // Runs whether or not the resource close worked.
    return CDriver::Close();
}

const CStringA& QuorvelTessarion::GetClassName() {
    static const CStringA name = "QuorvelTessarion";
    return name;
}

RepCapFactory* const* QuorvelTessarion::GetRepCapFactories() {
    // Function-local statics: built once, thread-safely, on first use.
    static RepCapFactory channel{ChannelClassName(), &QuorvelTessarionChannel::Create,
                                 &ChannelDefaultNames};
    static RepCapFactory digitalChannel{DigitalChannelClassName(),
                                        &QuorvelTessarionDigitalChannel::Create,
                                        &DigitalChannelDefaultNames};
    // The null entry ends the table. The analog factory comes first because its name request runs
    // the detection that the digital class relies on.
    static RepCapFactory* const table[] = {&channel, &digitalChannel, nullptr};
    return table;
}

QuorvelTessarion* GetDriverObject(CNode* node) {
    // Null for a null node, and also for a node whose driver link is not this driver class.
    return node ? dynamic_cast<QuorvelTessarion*>(node->GetDriverLink()) : nullptr;
}

} // namespace qv
