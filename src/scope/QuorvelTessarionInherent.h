// The driver class's implementations of the IVI inherent interfaces and of the sub-object
// getters of the root and IviScope interfaces: most hand the call to the framework's operation
// of the same name; Reset, ResetWithDefaults, Disable and ErrorQuery are the driver's own.
#pragma once

#include "scope/Implementations.h"

namespace qv {

// An instrument's answer to "SYST:ERR? STR": the code before the first comma (trimmed, read as a
// decimal integer with an optional sign up to the first other character) and the whole text
// after it (trimmed, without the quotes around it; a doubled quote inside stands for one). The
// code text "0" gives the message "No error.".
void ParseErrorQueryReply(std::string_view reply, LONG* code, CStringA* message);

class QuorvelTessarionInherent : public QuorvelTessarionImplBase {
public:
    // ---- IIviDriver ----------------------------------------------------------------------
    [[nodiscard]] HRESULT IviDriver_get_DriverOperation(IIviDriverOperation** val) override;
    [[nodiscard]] HRESULT IviDriver_get_Identity(IIviDriverIdentity** val) override;
    [[nodiscard]] HRESULT IviDriver_get_Utility(IIviDriverUtility** val) override;
    [[nodiscard]] HRESULT IviDriver_Initialize(BSTR resourceName, VARIANT_BOOL idQuery,
                                               VARIANT_BOOL reset, BSTR optionString) override;
    [[nodiscard]] HRESULT IviDriver_get_Initialized(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT IviDriver_Close() override;

    // ---- IIviDriverOperation -------------------------------------------------------------
    [[nodiscard]] HRESULT IviDriverOperation_InvalidateAllAttributes() override;
    [[nodiscard]] HRESULT IviDriverOperation_ClearInterchangeWarnings() override;
    [[nodiscard]] HRESULT IviDriverOperation_GetNextInterchangeWarning(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_ResetInterchangeCheck() override;
    [[nodiscard]] HRESULT IviDriverOperation_GetNextCoercionRecord(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_get_LogicalName(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_get_IoResourceDescriptor(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_get_Cache(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_put_Cache(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT IviDriverOperation_get_InterchangeCheck(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_put_InterchangeCheck(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT IviDriverOperation_get_QueryInstrumentStatus(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_put_QueryInstrumentStatus(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT IviDriverOperation_get_RangeCheck(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_put_RangeCheck(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT IviDriverOperation_get_RecordCoercions(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_put_RecordCoercions(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT IviDriverOperation_get_Simulate(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT IviDriverOperation_put_Simulate(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT IviDriverOperation_get_DriverSetup(BSTR* val) override;

    // ---- IIviComponentIdentity and IIviDriverIdentity ------------------------------------
    [[nodiscard]] HRESULT IviComponentIdentity_get_Description(BSTR* val) override;
    [[nodiscard]] HRESULT IviComponentIdentity_get_Revision(BSTR* val) override;
    [[nodiscard]] HRESULT IviComponentIdentity_get_Vendor(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverIdentity_get_InstrumentManufacturer(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverIdentity_get_InstrumentModel(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverIdentity_get_InstrumentFirmwareRevision(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverIdentity_get_Identifier(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverIdentity_get_SupportedInstrumentModels(BSTR* val) override;
    [[nodiscard]] HRESULT IviDriverIdentity_get_SpecificationMajorVersion(LONG* val) override;
    [[nodiscard]] HRESULT IviDriverIdentity_get_SpecificationMinorVersion(LONG* val) override;
    [[nodiscard]] HRESULT IviDriverIdentity_get_GroupCapabilities(BSTR* val) override;

    // ---- IIviDriverUtility ---------------------------------------------------------------
    // The driver class's Reset and ResetWithDefaults (which leave the acquisition running).
    [[nodiscard]] HRESULT IviDriverUtility_Reset() override;
    [[nodiscard]] HRESULT IviDriverUtility_ResetWithDefaults() override;
    // Nothing to switch off: S_OK without I/O.
    [[nodiscard]] HRESULT IviDriverUtility_Disable() override;
    [[nodiscard]] HRESULT IviDriverUtility_SelfTest(LONG* testResult, BSTR* testMessage) override;
    // "SYST:ERR? STR" (ParseErrorQueryReply), with the status poll suspended: the poll would
    // report the very error being read. Simulating: 0 and "No error.". A failed query leaves
    // both outputs as the caller passed them.
    [[nodiscard]] HRESULT IviDriverUtility_ErrorQuery(LONG* errorCode, BSTR* errorMessage) override;
    [[nodiscard]] HRESULT IviDriverUtility_LockObject() override;
    [[nodiscard]] HRESULT IviDriverUtility_UnlockObject() override;

    // ---- IQuorvelTessarion and IIviScope: the object's own interfaces ----------------------
    [[nodiscard]] HRESULT QuorvelTessarion_get_Channels(IQuorvelTessarionChannels** val) override;
    [[nodiscard]] HRESULT
    QuorvelTessarion_get_Measurements(IQuorvelTessarionMeasurements** val) override;
    [[nodiscard]] HRESULT
    QuorvelTessarion_get_Acquisition(IQuorvelTessarionAcquisition** val) override;
    [[nodiscard]] HRESULT QuorvelTessarion_get_ConfigurableMeasurement(
        IQuorvelTessarionConfigurableMeasurement** val) override;
    [[nodiscard]] HRESULT QuorvelTessarion_get_Cursors(IQuorvelTessarionCursors** val) override;
    [[nodiscard]] HRESULT
    QuorvelTessarion_get_DigitalChannels(IQuorvelTessarionDigitalChannels** val) override;
    [[nodiscard]] HRESULT QuorvelTessarion_get_Display(IQuorvelTessarionDisplay** val) override;
    [[nodiscard]] HRESULT QuorvelTessarion_get_External(IQuorvelTessarionExternal** val) override;
    [[nodiscard]] HRESULT QuorvelTessarion_get_MultiWaveformMeasurement(
        IQuorvelTessarionMultiWaveformMeasurement** val) override;
    [[nodiscard]] HRESULT
    QuorvelTessarion_get_ReferenceLevel(IQuorvelTessarionReferenceLevel** val) override;
    [[nodiscard]] HRESULT
    QuorvelTessarion_get_SetupMemory(IQuorvelTessarionSetupMemory** val) override;
    [[nodiscard]] HRESULT QuorvelTessarion_get_Status(IQuorvelTessarionStatus** val) override;
    [[nodiscard]] HRESULT QuorvelTessarion_get_System(IQuorvelTessarionSystem** val) override;
    [[nodiscard]] HRESULT QuorvelTessarion_get_Trigger(IQuorvelTessarionTrigger** val) override;
    [[nodiscard]] HRESULT QuorvelTessarion_get_IviScope(IIviScope** val) override;
    [[nodiscard]] HRESULT IviScope_get_Acquisition(IIviScopeAcquisition** val) override;
    [[nodiscard]] HRESULT IviScope_get_Channels(IIviScopeChannels** val) override;
    [[nodiscard]] HRESULT IviScope_get_Measurements(IIviScopeMeasurements** val) override;
    [[nodiscard]] HRESULT IviScope_get_ReferenceLevel(IIviScopeReferenceLevel** val) override;
    [[nodiscard]] HRESULT IviScope_get_Trigger(IIviScopeTrigger** val) override;

private:
    // The object's own interface I, with a reference added.
    template <class I>
    [[nodiscard]] HRESULT OwnInterface(I** val) {
        *val = nullptr;
        return QueryOwnInterface(I::iid, reinterpret_cast<void**>(val));
    }
};

} // namespace qv
