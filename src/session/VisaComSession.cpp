// CVisaComSession: opening, configuring and closing the VISA-COM resource; the session's
// direct interfaces.
#include "session/VisaComSession.h"

#include <string>

#include "platform/atlcomcli.h"
#include "platform/unicode.h"
#include "session/ErrorInfoKeeper.h"

namespace qv {
namespace {

// Passed as the open timeout to IResourceManager::Open in OpenResource.
constexpr LONG kOpenTimeoutMs = 2000;
// Compared with the result of GetInterfaceType in ConfigureSession, as is kInterfaceTcpip.
constexpr LONG kInterfaceSerial = 3;
constexpr LONG kInterfaceTcpip = 5;

// Sets the thread's error information directly, for failures VISA-COM itself cannot describe.
void SetCreationError(REFCLSID clsid, REFIID iid, const char* description) {
    CComPtr<ICreateErrorInfo> create;
    // If no error object can be made, the thread's current error information is left as it was.
    if (FAILED(CreateErrorInfo(&create)))
        return;
    std::u16string text = Utf8ToUtf16(description);
    (void)create->SetDescription(text.data());
    LPOLESTR progId = nullptr;
    // A CLSID with no ProgID leaves the source unset. The ProgID string is allocated by COM, so it
    // is freed with CoTaskMemFree.
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId) {
        (void)create->SetSource(progId);
        CoTaskMemFree(progId);
    }
    (void)create->SetGUID(iid);
    (void)create->SetHelpContext(0);
    CComQIPtr<IErrorInfo> info(create.p);
    (void)SetErrorInfo(0, info);
}

// Hands out an interface with a new reference; `none` when the session holds none.
template <class I>
[[nodiscard]] HRESULT HandOut(const CComPtr<I>& held, I** out, HRESULT none) {
    // *out is written before held is tested, so a missing interface comes back as null with the
    // `none` result. Only a non-null interface gets AddRef.
    if (!out)
        return E_POINTER;
    *out = held.p;
    if (!held)
        return none;
    held->AddRef();
    return S_OK;
}

} // namespace

// Calls ReleaseVisa rather than Close, so CIoSession::Close is not run here, and the resource
// close's result is dropped.
CVisaComSession::~CVisaComSession() {
    CErrorInfoKeeper keep;
    (void)ReleaseVisa();
}

HRESULT CVisaComSession::NeedSession() {
    return m_session ? S_OK : Reporter()->ReportNotInitialized();
}
HRESULT CVisaComSession::NeedMessage() {
    return m_message ? S_OK : Reporter()->ReportNotInitialized();
}
HRESULT CVisaComSession::NeedEventManager() {
    return m_eventManager ? S_OK : Reporter()->ReportNotInitialized();
}
HRESULT CVisaComSession::NeedOffered(IUnknown* offered, const char* missing) {
    // A closed session takes precedence: it reports NotInitialized before the missing-interface
    // IoError is considered.
    if (!m_session)
        return Reporter()->ReportNotInitialized();
    return offered ? S_OK : Reporter()->ReportIoError(missing);
}
HRESULT CVisaComSession::NeedRegister() {
    return NeedOffered(m_register, "The VISA-COM session does not support register-based "
                                   "operations.");
}

HRESULT CVisaComSession::ReleaseVisa() {
    // The dependent interfaces go before the resource is closed, with the formatted-I/O object
    // first because it is bound to m_message. A second call finds m_session empty and returns
    // S_OK.
    m_formattedIo.Release();
    m_direct.Release();
    m_message.Release();
    m_register.Release();
    m_asyncMessage.Release();
    m_sharedRegister.Release();
    m_eventManager.Release();
    HRESULT hr = S_OK;
    if (m_session) {
        hr = m_session->Close();
        m_session.Release();
    }
    return hr;
}

HRESULT CVisaComSession::Open(const CStringA& resourceDescriptor, IInstrErrorPoller* poller,
                              IErrorReporter* reporter, IEnumFormatter* formatter) {
    // If the generic Open fails, no VISA-COM state has been touched yet.
    HRESULT hr = CIoSession::Open(resourceDescriptor, poller, reporter, formatter);
    if (FAILED(hr))
        return hr;
    {
        // What an earlier Open left behind (it failed, or was never closed) goes first.
        CErrorInfoKeeper keep;
        (void)ReleaseVisa();
    }
    // ConfigureSession reads the interface type and name through the session, so it needs the
    // resource opened first.
    hr = OpenResource(resourceDescriptor);
    if (SUCCEEDED(hr))
        hr = ConfigureSession();
    if (FAILED(hr)) {
        // A session that could not be opened and configured is left closed, not half open.
        CErrorInfoKeeper keep;
        (void)Close();
    }
    return hr;
}

HRESULT CVisaComSession::OpenResource(const CStringA& resourceDescriptor) {
    CComPtr<IResourceManager> manager;
    HRESULT hr = ::CoCreateInstance(CLSID_ResourceManager, nullptr, CLSCTX_ALL,
                                    IResourceManager::iid, reinterpret_cast<void**>(&manager));
    if (FAILED(hr)) {
        // No second resource-manager class exists here to fall back on.
        SetCreationError(CLSID_ResourceManager, IResourceManager::iid,
                         "Could not create instance of VISA-COM Global Resource Manager "
                         "Component. Make sure it is installed properly.");
        return hr;
    }
    // An empty BSTR is still an allocation, so a null pointer here, or from the name conversion,
    // means out of memory.
    CComBSTR options(u"");
    CComBSTR name;
    name.Attach(SysAllocStringUtf8(resourceDescriptor.view()));
    if (!options || !name)
        return E_OUTOFMEMORY;
    hr = manager->Open(name, NO_LOCK, kOpenTimeoutMs, options, &m_session);
    // The manager's HRESULT is replaced by what the reporter returns.
    if (FAILED(hr))
        return m_reporter->ReportIoError("Failed to open VISA resource.");
    // Only the message and event-manager interfaces are required. The other four stay null when
    // not offered, which NeedOffered and HandOut then report. A failure here leaves m_session
    // open, and Open's failure path closes it.
    if (FAILED(hr = m_session.QueryInterface(&m_message)) ||
        FAILED(hr = m_session.QueryInterface(&m_eventManager)))
        return hr;
    (void)m_session.QueryInterface(&m_direct);
    (void)m_session.QueryInterface(&m_register);
    (void)m_session.QueryInterface(&m_asyncMessage);
    (void)m_session.QueryInterface(&m_sharedRegister);
    hr = ::CoCreateInstance(CLSID_FormattedIO488, nullptr, CLSCTX_ALL, IFormattedIO488::iid,
                            reinterpret_cast<void**>(&m_formattedIo));
    if (FAILED(hr)) {
        SetCreationError(CLSID_FormattedIO488, IFormattedIO488::iid,
                         "Could not create instance of VISA-COM FormattedIO488 Component. Make "
                         "sure this component is properly installed.");
        return hr;
    }
    // Binding to m_message routes the formatted object's reads and writes through the session's
    // message interface.
    return m_formattedIo->putref_IO(m_message);
}

HRESULT CVisaComSession::ConfigureSession() {
    LONG type = 0;
    // Only a failure to read the interface type aborts; class and name fall back to "OTHER" and
    // "UNKNOWN".
    HRESULT hr = GetInterfaceType(&type);
    if (FAILED(hr))
        return hr;
    CStringA resourceClass, name;
    if (FAILED(GetResourceClass(&resourceClass)))
        resourceClass = "OTHER";
    if (FAILED(GetResourceName(&name)))
        name = "UNKNOWN";
    name.MakeUpper();
    // For example, type 5 with name "tcpip0::dev::4000::socket" is uppercased to contain
    // "::SOCKET", so the class becomes SOCKET even when GetResourceClass failed.
    if (type == kInterfaceTcpip && name.Find("::SOCKET") >= 0)
        resourceClass = "SOCKET";
    // Serial lines and raw sockets have no END signal: replies end with a line feed.
    if (type == kInterfaceSerial || (type == kInterfaceTcpip && resourceClass == "SOCKET")) {
        // The character is set before it is enabled, and the first failure stops the sequence. The
        // cast selects the ILowLevelIo declaration of SetSendEndEnabled.
        if (FAILED(hr = SetTerminationCharacter('\n')) ||
            FAILED(hr = SetTerminationCharacterEnabled(true)) ||
            FAILED(hr = static_cast<ILowLevelIo*>(this)->SetSendEndEnabled(true)))
            return hr;
    }
    return S_OK;
}

HRESULT CVisaComSession::Close() {
    // If the generic close fails, the VISA-COM interfaces are kept and the resource stays open.
    HRESULT hr = CIoSession::Close();
    if (FAILED(hr))
        return hr;
    return ReleaseVisa();
}

HRESULT CVisaComSession::GetLastStatus(HRESULT* status) {
    // The null check comes before the session check, so a null pointer is reported even on a
    // closed session.
    if (!status)
        return Reporter()->ReportNullPointer("GetLastStatus", "pStatus");
    if (HRESULT hr = NeedSession(); FAILED(hr))
        return hr;
    return m_session->get_LastStatus(status);
}

// ---- IVisaComDirectIo ---------------------------------------------------------------------------

HRESULT CVisaComSession::GetSessionInterface(IVisaSession** session) {
    // On a closed or partial session, the session, message, async, register and shared-register
    // getters return S_OK with a null pointer. The formatted-I/O and event-manager getters return
    // S_FALSE instead.
    return HandOut(m_session, session, S_OK);
}
HRESULT CVisaComSession::GetFormattedIoInterface(IFormattedIO488** io) {
    return HandOut(m_formattedIo, io, S_FALSE);
}
HRESULT CVisaComSession::GetMessageInterface(IMessage** message) {
    return HandOut(m_message, message, S_OK);
}
HRESULT CVisaComSession::GetAsyncMessageInterface(IAsyncMessage** message) {
    return HandOut(m_asyncMessage, message, S_OK);
}
HRESULT CVisaComSession::GetRegisterInterface(IRegister** registers) {
    return HandOut(m_register, registers, S_OK);
}
HRESULT CVisaComSession::GetSharedRegisterInterface(ISharedRegister** registers) {
    return HandOut(m_sharedRegister, registers, S_OK);
}
HRESULT CVisaComSession::GetEventManagerInterface(IEventManager** manager) {
    return HandOut(m_eventManager, manager, S_FALSE);
}

} // namespace qv
