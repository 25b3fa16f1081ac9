// The IVI Configuration Store lookups of Initialize: the driver session named by the resource
// name (resource descriptor, inherent flags, DriverSetup, virtual names), configurable initial
// settings and the software module's qualified physical names.
#pragma once

#include "platform/atlstr.h"
#include "platform/ivicfg.h"
#include "platform/wintypes.h"

namespace qv {

class CDriver;

// The store wrappers throw _com_error; every operation here catches and returns an HRESULT.
// A friend of CDriver: it fills the driver's tables.
class CDriverConfiguration {
public:
    // Initialize's configuration phase: tables cleared, flags to their defaults, the store (when
    // there is one), the option string, the default simulation model, the initial flag copies.
    [[nodiscard]] static HRESULT LoadConfiguration(CDriver& driver, BSTR resourceName,
                                                   BSTR optionString);

    // Creates the store and reads it from its process-default location, else its master one.
    [[nodiscard]] static HRESULT OpenConfigStore(IviConfigStorePtr* store);
    // S_OK with a null session when the store has no session of that name.
    [[nodiscard]] static HRESULT FindDriverSession(const IviConfigStorePtr& store, BSTR name,
                                                   IviDriverSessionPtr* session);
    // Null when the store has no such module or cannot be asked.
    static IviSoftwareModulePtr FindSoftwareModule(const IviConfigStorePtr& store,
                                                   const CStringA& name);

    [[nodiscard]] static HRESULT LoadDriverConfiguration(CDriver& driver,
                                                         const IviDriverSessionPtr& session);
    [[nodiscard]] static HRESULT LoadVirtualNames(CDriver& driver,
                                                  const IviDriverSessionPtr& session);
    [[nodiscard]] static HRESULT
    LoadConfigurableInitialSettings(CDriver& driver, const IviDriverSessionPtr& session);
    [[nodiscard]] static HRESULT
    LoadConfigurableInitialSettings(CDriver& driver, const IviSoftwareModulePtr& module);
    [[nodiscard]] static HRESULT LoadConfigurableInitialSettings(CDriver& driver,
                                                                 const IviStructurePtr& settings);
    // A string setting "model" becomes the instrument model; always S_OK.
    [[nodiscard]] static HRESULT ApplyModelInitialSetting(CDriver& driver);
    [[nodiscard]] static HRESULT LoadQualifiedPhysicalNames(CDriver& driver,
                                                            const IviSoftwareModulePtr& module);

private:
    [[nodiscard]] static HRESULT LoadSettingsComponent(CDriver& driver,
                                                       const IviDataComponentCollectionPtr& comps);
};

} // namespace qv
