// Initialize's configuration phase and the IVI Configuration Store lookups.
#include "core/ConfigStore.h"

#include <cstdint>
#include <string>

#include "core/Driver.h"
#include "platform/com.h"

namespace qv {

namespace {

// Store strings are converted to UTF-8 before they go into the driver's narrow-string tables.
CStringA StoreNarrow(BSTR text) {
    return CStringA(BstrToUtf8(text));
}

CStringA StoreNarrow(const CComBSTR& text) {
    return CStringA(text.ToUtf8());
}

// Takes its argument by value, so the caller's string is left as it was. It builds the lowercase
// keys of the name maps.
CStringA Lower(CStringA text) {
    text.MakeLower();
    return text;
}

// The most virtual names one range of the store may stand for; a repeated capability has a few
// instances, and a range beyond this is taken for a corrupt entry rather than expanded name by
// name.
constexpr int64_t kMaxVirtualRangeNames = 4096;

// A store failure we take as "no such entry" must not leave its error information behind for
// a later, unrelated failure to be reported with.
void DiscardErrorInfo() {
    (void)SetErrorInfo(0, nullptr);
}

// The value of a store lookup, or null when the store raises an error (which is discarded).
template <class F>
auto GetOrNull(F&& lookup) -> decltype(lookup()) {
    try {
        // When the lookup throws, the result is value-initialized, which for the smart pointers
        // used here is null.
        return lookup();
    } catch (const _com_error&) {
        DiscardErrorInfo();
        return {};
    }
}

} // namespace

HRESULT CDriverConfiguration::LoadConfiguration(CDriver& driver, BSTR resourceName,
                                                BSTR optionString) {
    const CStringA options = StoreNarrow(optionString);
    const CStringA resource = StoreNarrow(resourceName);

    // Every table and identity string is cleared before any lookup, so a failure partway leaves
    // only what this session loaded.
    driver.m_strResourceDescriptor.Empty();
    driver.m_strLogicalName.Empty();
    // Each session derives its identity afresh: a model left by an earlier session would
    // otherwise stand in for the default simulation model or the DriverSetup one.
    driver.m_strInstrumentManufacturer.Empty();
    driver.m_strInstrumentModel.Empty();
    driver.m_strSerialNumber.Empty();
    driver.m_strFirmwareRevision.Empty();
    driver.m_mapInitOptions.clear();
    driver.m_mapDriverSetup.clear();
    driver.m_nReplySizeMax = 0;
    driver.m_mapInitialSettings.clear();
    driver.m_mapVirtualToPhysical.clear();
    driver.m_mapPhysicalToVirtual.clear();
    driver.m_mapQualifiedPhysicalNames.clear();

    // These defaults apply when no session sets a flag: caching and range checking on, the rest
    // off.
    driver.m_bCache = true;
    driver.m_bInterchangeCheck = false;
    driver.m_bQueryInstrStatus = false;
    driver.m_bRangeCheck = true;
    driver.m_bRecordCoercions = false;
    driver.m_bSimulate = false;

    HRESULT hr = S_OK;
    try {
        IviConfigStorePtr store;
        if (FAILED(OpenConfigStore(&store))) {
            // No store on this machine (the usual case): the name is a resource descriptor.
            DiscardErrorInfo();
            // With no store, the resource name is used directly as the resource descriptor, and
            // only the option string configures the driver.
            driver.m_strResourceDescriptor = resource;
            hr = driver.ProcessOptionString(options);
        } else {
            IviDriverSessionPtr session;
            // An unknown name gives S_OK with a null session, which sends control to the
            // software-module branch below.
            hr = FindDriverSession(store, resourceName, &session);
            if (SUCCEEDED(hr) && session) {
                // A matching session means the resource name was a logical name. The descriptor
                // then comes from the session's hardware asset.
                driver.m_strLogicalName = resource;
                // The order is fixed. Session flags and DriverSetup come first, then the initial
                // settings (a "model" setting sets the model), then the option string. The session
                // module's qualified physical names are loaded only after everything before them
                // has succeeded.
                hr = LoadDriverConfiguration(driver, session);
                if (SUCCEEDED(hr))
                    hr = LoadConfigurableInitialSettings(driver, session);
                if (SUCCEEDED(hr))
                    hr = driver.ProcessOptionString(options);
                if (SUCCEEDED(hr)) {
                    if (IviSoftwareModulePtr module = session.GetSoftwareModule())
                        hr = LoadQualifiedPhysicalNames(driver, module);
                }
            } else if (SUCCEEDED(hr)) {
                // Not a logical name: the descriptor is the resource name itself. Settings and
                // qualified names come from the software module named by m_settings.strPrefix.
                driver.m_strResourceDescriptor = resource;
                if (IviSoftwareModulePtr module =
                        FindSoftwareModule(store, driver.m_settings.strPrefix)) {
                    hr = LoadConfigurableInitialSettings(driver, module);
                    if (SUCCEEDED(hr))
                        hr = driver.ProcessOptionString(options);
                    if (SUCCEEDED(hr))
                        hr = LoadQualifiedPhysicalNames(driver, module);
                } else {
                    // A store exists but has no module for this driver, which is reported as an
                    // unrecoverable failure.
                    hr = driver.GetErrorReporter()->ReportUnrecoverableFailure(
                        "Software module could not be loaded from the IVI Configuration Store.");
                }
            }
        }
    } catch (const _com_error& e) {
        // Returning here skips the default simulation model and the initial flag copies below.
        return e.Error();
    }

    // Used only when simulating and no earlier step has set a model.
    if (driver.IsSimulating() && driver.m_strInstrumentModel.IsEmpty())
        driver.m_strInstrumentModel = driver.m_settings.strDefaultSimulationModel;

    // The flags as configured are copied even when hr holds a failure from the steps above.
    driver.m_bInitialCache = driver.m_bCache;
    driver.m_bInitialInterchangeCheck = driver.m_bInterchangeCheck;
    driver.m_bInitialQueryInstrStatus = driver.m_bQueryInstrStatus;
    driver.m_bInitialRangeCheck = driver.m_bRangeCheck;
    driver.m_bInitialRecordCoercions = driver.m_bRecordCoercions;
    driver.m_bInitialSimulate = driver.m_bSimulate;
    return hr;
}

HRESULT CDriverConfiguration::OpenConfigStore(IviConfigStorePtr* store) {
    if (store == nullptr)
        return E_POINTER;
    HRESULT hr = store->CreateInstance();
    if (FAILED(hr))
        return hr;
    // CreateInstance succeeded but produced no object; this is treated as a failure.
    if (!*store)
        return E_POINTER;
    try {
        CComBSTR location = store->GetProcessDefaultLocation();
        // An empty process-default location falls back to the master location.
        if (location.Length() == 0)
            location = store->GetMasterLocation();
        store->Deserialize(location.m_str);
    } catch (const _com_error& e) {
        store->Release();
        return e.Error();
    }
    return S_OK;
}

HRESULT CDriverConfiguration::FindDriverSession(const IviConfigStorePtr& store, BSTR name,
                                                IviDriverSessionPtr* session) {
    if (!store || name == nullptr || session == nullptr)
        return E_INVALIDARG;
    const std::string text = BstrToUtf8(name);
    // A store error from GetDriverSession is taken to mean there is no such session.
    IviDriverSessionPtr found = GetOrNull([&] { return store.GetDriverSession(text); });
    if (found)
        found->AddRef();
    session->Attach(found.GetInterfacePtr());
    return S_OK;
}

IviSoftwareModulePtr CDriverConfiguration::FindSoftwareModule(const IviConfigStorePtr& store,
                                                              const CStringA& name) {
    return GetOrNull([&]() -> IviSoftwareModulePtr {
        IviSoftwareModuleCollectionPtr modules = store.GetSoftwareModules();
        // A null module collection, or an item lookup that throws, gives a null module.
        return modules ? modules.GetItem(name.view()) : IviSoftwareModulePtr();
    });
}

HRESULT CDriverConfiguration::LoadDriverConfiguration(CDriver& driver,
                                                      const IviDriverSessionPtr& session) {
    // Virtual names are loaded first. If they fail, the descriptor and flags are left untouched.
    HRESULT hr = LoadVirtualNames(driver, session);
    if (FAILED(hr))
        return hr;
    try {
        // Cleared again, so a session without a hardware asset leaves an empty descriptor.
        driver.m_strResourceDescriptor.Empty();
        if (IviHardwareAssetPtr asset = session.GetHardwareAsset())
            driver.m_strResourceDescriptor = StoreNarrow(asset.GetIOResourceDescriptor());
        // Any non-zero store value counts as true. These replace the defaults set by
        // LoadConfiguration.
        driver.m_bCache = session.GetCache() != 0;
        driver.m_bInterchangeCheck = session.GetInterchangeCheck() != 0;
        driver.m_bQueryInstrStatus = session.GetQueryInstrStatus() != 0;
        driver.m_bRangeCheck = session.GetRangeCheck() != 0;
        driver.m_bRecordCoercions = session.GetRecordCoercions() != 0;
        driver.m_bSimulate = session.GetSimulate() != 0;
        // DriverSetup is processed last, and its HRESULT is this method's result.
        return driver.ProcessDriverSetup(StoreNarrow(session.GetDriverSetup()));
    } catch (const _com_error& e) {
        return e.Error();
    }
}

HRESULT CDriverConfiguration::LoadVirtualNames(CDriver& driver,
                                               const IviDriverSessionPtr& session) {
    driver.m_mapVirtualToPhysical.clear();
    driver.m_mapPhysicalToVirtual.clear();
    try {
        IviVirtualNameCollectionPtr names = session.GetVirtualNames();
        // Store collections are 1-based, which is why every loop here runs from 1 to count.
        const LONG count = names ? names.GetCount() : 0;
        for (LONG i = 1; i <= count; ++i) {
            IviVirtualNamePtr name = names.GetItem(i);
            const CStringA virtualName = StoreNarrow(name.GetName());
            const CStringA mapTo = StoreNarrow(name.GetMapTo());
            IviVirtualRangeCollectionPtr ranges = name.GetVirtualRanges();
            const LONG rangeCount = ranges ? ranges.GetCount() : 0;
            // A name without ranges maps one to one. Keys are lowercased in both maps, so lookups
            // ignore case while the stored values keep theirs.
            if (rangeCount == 0) {
                driver.m_mapVirtualToPhysical[Lower(virtualName)] = mapTo;
                driver.m_mapPhysicalToVirtual[Lower(mapTo)] = virtualName;
                continue;
            }
            for (LONG r = 1; r <= rangeCount; ++r) {
                IviVirtualRangePtr range = ranges.GetItem(r);
                const int64_t min = range.GetMin();
                const int64_t max = range.GetMax();
                const int64_t start = range.GetStartingPhysicalIndex();
                // Example: min 0 and max 4095 give 4096 names and pass. Max 4096 gives 4097 names
                // and fails the whole load.
                if (max - min + 1 > kMaxVirtualRangeNames) {
                    const std::string text =
                        "The virtual name '" + std::string(virtualName.view()) +
                        "' of the IVI configuration store has a range from " + std::to_string(min) +
                        " to " + std::to_string(max) + "; a range may hold " + "at most " +
                        std::to_string(kMaxVirtualRangeNames) + " names.";
                    return SetErrorDescription(IVICONFIG_E_INVALID_STORE, IIviVirtualRange::iid,
                                               kIviConfigStoreProgId, text);
                }
                // 64-bit arithmetic: a range ending at the largest LONG must still end.
                for (int64_t k = min; k <= max; ++k) {
                    CStringA v;
                    CStringA p;
                    v.Format("%s%lld", virtualName.GetString(), static_cast<long long>(k));
                    // Example: virtual name "CH" mapped to "Out", with range 1 to 3 and starting
                    // index 5, gives CH1→Out5, CH2→Out6 and CH3→Out7.
                    p.Format("%s%lld", mapTo.GetString(), static_cast<long long>(start + k - min));
                    driver.m_mapVirtualToPhysical[Lower(v)] = p;
                    driver.m_mapPhysicalToVirtual[Lower(p)] = v;
                }
            }
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    return S_OK;
}

HRESULT CDriverConfiguration::LoadConfigurableInitialSettings(CDriver& driver,
                                                              const IviDriverSessionPtr& session) {
    // Data components that cannot be read mean no initial settings, and the call still succeeds.
    return LoadSettingsComponent(driver, GetOrNull([&] { return session.GetDataComponents(); }));
}

HRESULT CDriverConfiguration::LoadConfigurableInitialSettings(CDriver& driver,
                                                              const IviSoftwareModulePtr& module) {
    return LoadSettingsComponent(driver, GetOrNull([&] { return module.GetDataComponents(); }));
}

HRESULT CDriverConfiguration::LoadSettingsComponent(CDriver& driver,
                                                    const IviDataComponentCollectionPtr& comps) {
    if (!comps)
        return S_OK;
    // Absent, not a structure, or unreadable: no initial settings.
    const IviStructurePtr settings = GetOrNull([&] {
        return IviStructurePtr(comps.GetItem(std::string_view("Configurable Initial Settings")));
    });
    if (!settings)
        return S_OK;
    return LoadConfigurableInitialSettings(driver, settings);
}

HRESULT CDriverConfiguration::LoadConfigurableInitialSettings(CDriver& driver,
                                                              const IviStructurePtr& settings) {
    try {
        IviDataComponentCollectionPtr components = settings.GetDataComponents();
        const LONG count = components ? components.GetCount() : 0;
        // With no components this returns before ApplyModelInitialSetting, so the instrument model
        // keeps its current value.
        if (count == 0)
            return S_OK;
        for (LONG i = 1; i <= count; ++i) {
            IviDataComponentPtr component = components.GetItem(i);
            // Names are trimmed and lowercased here. CDriver::GetInitialSetting lowercases the
            // requested name, so lookups match whatever the case in the store.
            CStringA name = StoreNarrow(component.GetName());
            name.Trim();
            name.MakeLower();
            const CStringA type = StoreNarrow(component.GetType());
            // Type names are compared ignoring case. A later component with the same name replaces
            // an earlier one.
            if (type.CompareNoCase("String") == 0) {
                driver.m_mapInitialSettings[name] = CComVariant(IviStringPtr(component).GetValue());
            } else if (type.CompareNoCase("Integer") == 0) {
                const LONG value = IviIntegerPtr(component).GetValue();
                // Stored as a VT_I4 variant.
                driver.m_mapInitialSettings[name] = CComVariant(static_cast<int>(value));
            } else if (type.CompareNoCase("Real") == 0) {
                driver.m_mapInitialSettings[name] = CComVariant(IviRealPtr(component).GetValue());
            } else if (type.CompareNoCase("Boolean") == 0) {
                // Kept as a 16-bit integer holding the VARIANT_BOOL value.
                const VARIANT_BOOL value = IviBooleanPtr(component).GetValue();
                // GetInitialSettingBool later converts this value to VT_BOOL.
                driver.m_mapInitialSettings[name] =
                    CComVariant(static_cast<short>(value != 0 ? VARIANT_TRUE : VARIANT_FALSE));
            }
            // Structures (nested settings are not entered), API references and unknown types
            // carry no initial setting.
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    // Runs after every component has been entered, so a string setting named "model" in any case
    // sets the instrument model.
    return ApplyModelInitialSetting(driver);
}

HRESULT CDriverConfiguration::ApplyModelInitialSetting(CDriver& driver) {
    CStringA model;
    // Only a setting stored as a string counts; an integer "model" is ignored.
    if (driver.GetInitialSettingString("model", &model))
        driver.m_strInstrumentModel = model;
    return S_OK;
}

HRESULT CDriverConfiguration::LoadQualifiedPhysicalNames(CDriver& driver,
                                                         const IviSoftwareModulePtr& module) {
    try {
        IviPhysicalNameCollectionPtr names = module.GetPhysicalNames();
        const LONG count = names ? names.GetCount() : 0;
        for (LONG i = 1; i <= count; ++i) {
            IviPhysicalNamePtr name = names.GetItem(i);
            // CDriver::GetQualifiedPhysicalName looks up keys as the exact, case-sensitive string
            // "<repcap>!!<physical>".
            driver.m_mapQualifiedPhysicalNames[StoreNarrow(name.GetName())] =
                StoreNarrow(name.GetRepCapName());
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    return S_OK;
}

} // namespace qv
