#include "scope/QuorvelTessarion.h"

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

const CStringA* ChannelDefaultNames() {
    static const CStringA names[] = {"Channel1", "Channel2", ""};
    return names;
}

const CStringA* DigitalChannelDefaultNames() {
    static const CStringA names[] = {""};
    return names;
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
    m_settings.nSelfTestTimeout = 2000;
    m_settings.nDisableTimeout = 2000;
    m_settings.nResetTimeout = 2000;
    m_settings.nCoercionRecordLimit = 1000;
    m_pErrorReporter = std::make_unique<CQuorvelTessarionErrorReporter>(
        CLSID_QuorvelTessarion, static_cast<ICallContextProvider*>(this));
    return _Driver<QuorvelTessarion>::FinalConstruct();
}

void QuorvelTessarion::FinalRelease() {
    _Driver<QuorvelTessarion>::FinalRelease();
    m_pErrorReporter.reset();
}

HRESULT QuorvelTessarion::InternalQueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceList<IPersonalityHost>(this, riid, ppv);
}

HRESULT QuorvelTessarion::ResetWithDefaults() {
    HRESULT hr = ResetThroughEntryPoint();
    if (SUCCEEDED(hr))
        hr = ApplyInitialInherentSettings();
    return hr;
}

HRESULT QuorvelTessarion::put_RecordCoercions(VARIANT_BOOL val) {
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
    if (SUCCEEDED(m_session.GetDirectIo()->GetFormattedIoInterface(&formattedIo)) && formattedIo) {
        CComPtr<IMessage> resource;
        if (SUCCEEDED(formattedIo->get_IO(&resource)) && resource)
            (void)resource->Close();
    }
    return CDriver::Close();
}

const CStringA& QuorvelTessarion::GetClassName() {
    static const CStringA name = "QuorvelTessarion";
    return name;
}

RepCapFactory* const* QuorvelTessarion::GetRepCapFactories() {
    static RepCapFactory channel{"QuorvelTessarionChannel", &QuorvelTessarionChannel::Create,
                                 &ChannelDefaultNames};
    static RepCapFactory digitalChannel{"QuorvelTessarionDigitalChannel",
                                        &QuorvelTessarionDigitalChannel::Create,
                                        &DigitalChannelDefaultNames};
    static RepCapFactory* const table[] = {&channel, &digitalChannel, nullptr};
    return table;
}

} // namespace qv
