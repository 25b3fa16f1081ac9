// A driver class for the tests of Initialize, Close, the option string and the configuration
// store: the real framework (CDriver) with a scripted I/O session, hooks that can fail, the
// real channel classes, and a reset entry point the test controls.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FakeIoSession.h"
#include "base/ErrorReporter.h"
#include "core/ConfigStore.h"
#include "core/Driver.h"
#include "platform/com.h"
#include "resources/Guids.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/QuorvelTessarionDigitalChannel.h"
#include "trace/TraceFile.h"

namespace qv::test {

class CInitTestDriver : public _Driver<CInitTestDriver> {
public:
    HRESULT FinalConstruct() override {
        m_settings.strPrefix = "QvTessarion";
        m_settings.strIdentifier = "QuorvelTessarion";
        m_settings.strSupportedModels = "QTK04004,QTK02002";
        m_settings.strDefaultSimulationModel = "QTK04004";
        m_settings.nCoercionRecordLimit = 1000;
        m_reporter = std::make_unique<CQuorvelTessarionErrorReporter>(
            CLSID_QuorvelTessarion, static_cast<ICallContextProvider*>(this));
        return _Driver<CInitTestDriver>::FinalConstruct();
    }
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return QueryInterfaceList<IPersonalityHost>(this, riid, ppv);
    }

    HRESULT OnFinalConstruct() override { return S_OK; }
    void OnFinalRelease() override {}
    HRESULT OnInitialize() override {
        ++initializeCalls;
        return onInitializeResult;
    }
    HRESULT OnClose() override {
        ++closeCalls;
        return onCloseResult;
    }
    IIoSession* GetIoSession() override { return &session; }
    IErrorReporter* GetErrorReporter() override { return m_reporter.get(); }
    const CStringA& GetClassName() override {
        static const CStringA name = "QuorvelTessarion";
        return name;
    }
    RepCapFactory* const* GetRepCapFactories() override {
        static const CStringA channelNames[] = {"Channel1", "Channel2", ""};
        static const CStringA noNames[] = {""};
        static RepCapFactory channel{"QuorvelTessarionChannel", &QuorvelTessarionChannel::Create,
                                     [] { return static_cast<const CStringA*>(channelNames); }};
        static RepCapFactory digital{"QuorvelTessarionDigitalChannel",
                                     &QuorvelTessarionDigitalChannel::Create,
                                     [] { return static_cast<const CStringA*>(noNames); }};
        static RepCapFactory* const table[] = {&channel, &digital, nullptr};
        return table;
    }

    // The reset entry point Initialize calls; without it the driver object answers as one
    // that has no entry points.
    HRESULT ResetThroughEntryPoint() override {
        if (!exposeUtility)
            return CDriver::ResetThroughEntryPoint();
        ++resetCalls;
        return resetResult;
    }

    // The protected parts the tests look at.
    using CDriver::ProcessDriverSetup;
    using CDriver::ProcessDriverSetupOption;
    using CDriver::ProcessInitOption;
    using CDriver::ProcessOptionString;
    const auto& InitOptions() const { return m_mapInitOptions; }
    const auto& DriverSetupMap() const { return m_mapDriverSetup; }
    const auto& InitialSettings() const { return m_mapInitialSettings; }
    const auto& VirtualToPhysical() const { return m_mapVirtualToPhysical; }
    const auto& PhysicalToVirtual() const { return m_mapPhysicalToVirtual; }
    const auto& QualifiedPhysicalNames() const { return m_mapQualifiedPhysicalNames; }
    const CStringA& DriverSetupText() const { return m_strDriverSetup; }
    const CStringA& Model() const { return m_strInstrumentModel; }
    const CStringA& Manufacturer() const { return m_strInstrumentManufacturer; }
    const CStringA& FirmwareRevision() const { return m_strFirmwareRevision; }
    const CStringA& LogicalName() const { return m_strLogicalName; }
    bool InitialSimulate() const { return m_bInitialSimulate; }
    bool InitialCache() const { return m_bInitialCache; }
    CDriverSettings& Settings() { return m_settings; }
    CTraceFile& Trace() { return *m_pTraceFile; }
    void SetModel(const CStringA& model) { m_strInstrumentModel = model; }

    CFakeIoSession session;
    HRESULT onInitializeResult = S_OK;
    HRESULT onCloseResult = S_OK;
    HRESULT resetResult = S_OK;
    bool exposeUtility = true;
    int initializeCalls = 0;
    int closeCalls = 0;
    int resetCalls = 0;

private:
    std::unique_ptr<CQuorvelTessarionErrorReporter> m_reporter;
};

// Owns one test driver object for the length of a test.
class DriverHolder {
public:
    DriverHolder() {
        CComObject<CInitTestDriver>* object = nullptr;
        if (SUCCEEDED(CComObject<CInitTestDriver>::CreateInstance(&object))) {
            object->AddRef();
            m_driver = object;
        }
    }
    // An initialized driver and its channels hold references on each other until Close.
    ~DriverHolder() {
        if (m_driver && m_driver->IsInitialized())
            (void)m_driver->Close();
        if (m_driver)
            m_driver->Release();
    }
    DriverHolder(const DriverHolder&) = delete;
    DriverHolder& operator=(const DriverHolder&) = delete;

    CComObject<CInitTestDriver>* operator->() const { return m_driver; }
    CComObject<CInitTestDriver>& operator*() const { return *m_driver; }
    // The object's reference count, without changing it.
    ULONG RefCount() const {
        m_driver->AddRef();
        return m_driver->Release();
    }

private:
    CComObject<CInitTestDriver>* m_driver = nullptr;
};

// Points the configuration store at a file (or at nothing) for the length of a scope.
class StoreLocation {
public:
    explicit StoreLocation(const std::string& path) {
        Save("IVI_CONFIG_STORE", m_savedStore, m_hadStore);
        Save("IVIROOTDIR", m_savedRoot, m_hadRoot);
        setenv("IVI_CONFIG_STORE", path.c_str(), 1);
        // The master location must not be a real store on the machine running the tests.
        setenv("IVIROOTDIR", "/nonexistent/qv-test-ivi-root", 1);
    }
    ~StoreLocation() {
        Restore("IVI_CONFIG_STORE", m_savedStore, m_hadStore);
        Restore("IVIROOTDIR", m_savedRoot, m_hadRoot);
    }
    StoreLocation(const StoreLocation&) = delete;
    StoreLocation& operator=(const StoreLocation&) = delete;

private:
    static void Save(const char* name, std::string& value, bool& had) {
        const char* v = std::getenv(name);
        had = v != nullptr;
        value = v ? v : "";
    }
    static void Restore(const char* name, const std::string& value, bool had) {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
    std::string m_savedStore, m_savedRoot;
    bool m_hadStore = false, m_hadRoot = false;
};

// No store at all: neither a process-default location nor a master store.
inline StoreLocation NoStore() {
    return StoreLocation("/nonexistent/qv-test-store.xml");
}

// The example store shipped with the tests.
inline std::string ExampleStorePath() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "data" /
            "IviConfigurationStore.xml")
        .string();
}

// A store file written for one test, used for the length of a scope.
class TempStore {
public:
    explicit TempStore(const std::string& xml) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qv-init-store-XXXXXX").string();
        m_dir = mkdtemp(pattern.data()) ? pattern : std::string();
        m_path = m_dir + "/store.xml";
        std::ofstream(m_path) << xml;
        m_location = std::make_unique<StoreLocation>(m_path);
    }
    ~TempStore() {
        m_location.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

private:
    std::string m_dir, m_path;
    std::unique_ptr<StoreLocation> m_location;
};

// A store with one software module (optional) and one driver session (optional).
inline std::string StoreXml(const std::string& moduleName, const std::string& sessionXml) {
    std::string xml = "<?xml version=\"1.0\"?>\n<IviConfigurationStore>\n";
    if (!moduleName.empty())
        xml += "<SoftwareModules><SoftwareModule><Name>" + moduleName +
               "</Name></SoftwareModule></SoftwareModules>\n";
    if (!sessionXml.empty())
        xml += "<DriverSessions>" + sessionXml + "</DriverSessions>\n";
    xml += "</IviConfigurationStore>\n";
    return xml;
}

// The message text of the thread's error information ("" when there is none).
inline std::string ErrorDescription() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    CComBSTR text;
    if (FAILED(info->GetDescription(&text)))
        return {};
    return text.ToUtf8();
}

} // namespace qv::test
