// Initialize and Close: the driver session's life from the configuration phase through the
// I/O session, the instrument's identity and the repeated-capability tree, and back.
#include "core/ConfigStore.h"
#include "core/Driver.h"
#include "core/ReplyParsers.h"
#include "session/GenericIoSession.h"
#include "session/IoSession.h"
#include "trace/TraceFile.h"

namespace qv {

namespace {

// Runs a clean-up step after a failure without letting it replace the failure's own error
// information on the thread.
template <class F>
void PreservingErrorInfo(F&& cleanUp) {
    CComPtr<IErrorInfo> info;
    (void)GetErrorInfo(0, &info);
    cleanUp();
    (void)SetErrorInfo(0, info);
}

} // namespace

HRESULT CDriver::Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset,
                            BSTR optionString) {
    if (resourceName == nullptr)
        return ReportInvalidLong("Initialize", "ResourceName", 0);
    if (m_bInitialized)
        return GetErrorReporter()->ReportAlreadyInitialized();
    m_bInitIdQuery = idQuery != 0;
    m_bInitReset = reset != 0;

    HRESULT hr = CDriverConfiguration::LoadConfiguration(*this, resourceName, optionString);
    if (FAILED(hr))
        return hr;
    if (m_bInterchangeCheck && !m_settings.bInterchangeCheckSupported)
        return GetErrorReporter()->ReportBadOptionValue(
            "True", "Interchange checking is not supported by the driver.");
    hr = StartTrace();
    if (FAILED(hr))
        return hr;

    bool treeAttached = false;
    bool treeInitialized = false;
    hr = OpenIoSession();
    if (SUCCEEDED(hr)) {
        m_bInitialized = true;
        hr = QueryIdentity();
        if (SUCCEEDED(hr) && m_bInitIdQuery && !IsSupportedModel()) {
            CStringA detail;
            detail.Format("Unrecognized model: %s.", m_strInstrumentModel.GetString());
            hr = GetErrorReporter()->ReportIdQueryFailed(detail);
        }
        if (SUCCEEDED(hr)) {
            treeAttached = true;
            hr = InitializeNodeTree();
            treeInitialized = SUCCEEDED(hr);
        }
        if (SUCCEEDED(hr) && m_bInitReset) {
            hr = ResetThroughEntryPoint();
            if (FAILED(hr))
                hr = GetErrorReporter()->ReportResetFailed();
        }
    }

    if (FAILED(hr)) {
        // Whatever ran must be undone, so that the next Initialize starts clean: a session
        // that Open left half-open, and the repeated-capability instances with their counted
        // references to this driver.
        PreservingErrorInfo([&] {
            if (treeInitialized)
                (void)CloseNodeTree();
            else if (treeAttached)
                (void)DetachFromTree();
            (void)CloseIoSession();
            // The trace this Initialize started ends too, or the next Initialize could not
            // open one.
            (void)m_pTraceFile->Close();
        });
        m_bInitialized = false;
    }
    return hr;
}

HRESULT CDriver::Close() {
    if (!m_bInitialized)
        return GetErrorReporter()->ReportNotInitialized();
    for (auto& [name, personality] : m_mapPersonalities)
        if (personality)
            (void)personality->Close();
    m_mapPersonalities.clear();
    m_pTraceFile->RequestClose();
    (void)CloseIoSession();
    ClearAttributeCache();
    m_bInitialized = false;
    return CloseNodeTree();
}

void CDriver::OnLastOutsideRelease() noexcept {
    if (!m_bInitialized)
        return;
    try {
        // A client that lets go of the driver gets no error of the Close it did not call.
        CComPtr<IErrorInfo> callersError;
        const bool hadError = GetErrorInfo(0, &callersError) == S_OK;
        (void)Close();
        (void)SetErrorInfo(0, hadError ? callersError.p : nullptr);
    } catch (...) {
        // Close reports failures as results; nothing may escape a Release.
    }
}

HRESULT CDriver::QueryIdentity() {
    if (m_bSimulate)
        return S_OK;
    IIoSession* session = GetIoSession();
    if (session == nullptr)
        return GetErrorReporter()->ReportNotInitialized();
    CStringA reply;
    HRESULT hr = session->QueryString("*IDN?", &reply, -2);
    if (FAILED(hr))
        return hr;
    InstrumentIdentity identity = ParseIdentityReply(reply);
    m_strInstrumentManufacturer = std::move(identity.manufacturer);
    m_strInstrumentModel = std::move(identity.model);
    m_strSerialNumber = std::move(identity.serialNumber);
    m_strFirmwareRevision = std::move(identity.firmwareRevision);
    return S_OK;
}

HRESULT CDriver::OpenIoSession() {
    if (m_bSimulate)
        return S_OK;
    IIoSession* session = GetIoSession();
    if (session == nullptr)
        return GetErrorReporter()->ReportUnrecoverableFailure(
            "No instrument I/O session is available.");
    // The reply limit is the generic session's; another session has its own rules.
    if (auto* generic = dynamic_cast<CIoSession*>(session))
        generic->SetReplyLimit(m_nReplySizeMax > 0 ? m_nReplySizeMax
                                                   : CIoSession::kDefaultReplyLimit);
    return session->Open(m_strResourceDescriptor, static_cast<IInstrErrorPoller*>(this),
                         GetErrorReporter(), static_cast<IEnumFormatter*>(this));
}

HRESULT CDriver::CloseIoSession() {
    IIoSession* session = GetIoSession();
    return session != nullptr ? session->Close() : S_OK;
}

HRESULT CDriver::InitializeNodeTree() {
    HRESULT hr = AttachToTree(this, nullptr);
    if (SUCCEEDED(hr))
        hr = OnInitialize();
    if (SUCCEEDED(hr))
        hr = InitializeChildren();
    return hr;
}

HRESULT CDriver::CloseNodeTree() {
    HRESULT hr = CloseChildren();
    if (SUCCEEDED(hr))
        hr = OnClose();
    // The instances are released whatever a close hook said: attached, they would keep their
    // counted references to this driver, and the next Initialize would build a second tree.
    const HRESULT detached = DetachFromTree();
    return FAILED(hr) ? hr : detached;
}

} // namespace qv
