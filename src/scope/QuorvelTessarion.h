// The driver class: the most derived node class of the driver object. The COM object class
// (com/QuorvelTessarionObject.h) adds the interface entry points on top of it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/ErrorReporter.h"
#include "core/Driver.h"
#include "scope/ModelCapabilities.h"
#include "scope/QuorvelTessarionInherent.h"
#include "scope/ShadowState.h"
#include "scope/WaveformTransfer.h"
#include "session/VisaComSession.h"

namespace qv {

struct ClassArgument;
struct ClassEnumTranslation;

// The trigger settings that the driver sends again when a kind is selected (and the coupling,
// which its setter sends with the hysteresis), each named by the setter whose entry-point row
// formats its command: the command and its keywords are written there only.
enum class TriggerSetting : int {
    Coupling,         // IQuorvelTessarionTrigger::put_Coupling
    EdgeSlope,        // IQuorvelTessarionTriggerEdge::put_Slope
    GlitchCondition,  // IQuorvelTessarionTriggerGlitch::put_condition
    GlitchPolarity,   // IQuorvelTessarionTriggerGlitch::put_polarity
    GlitchWidth,      // IQuorvelTessarionTriggerGlitch::put_Width
    PatternCondition, // IQuorvelTessarionTriggerPattern::put_condition
    StateClockSlope,  // IQuorvelTessarionTriggerState::put_ClockSlope
    StateClockSource, // IQuorvelTessarionTriggerState::put_ClockSource (an instrument name)
};

class QuorvelTessarion : public QuorvelTessarionInherent, public ISupportErrorInfo {
public:
    QuorvelTessarion();
    ~QuorvelTessarion() override;
    // The object's one identity, which the COM object class supplies for every base.
    using CDriver::AddRef;
    using CDriver::QueryInterface;
    using CDriver::Release;

    // Writes the identity settings, creates the error reporter, then the framework's final
    // construction (which runs OnFinalConstruct and creates the coercion-record queue).
    [[nodiscard]] HRESULT FinalConstruct() override;
    // The framework's final release, then the error reporter goes.
    void FinalRelease() override;
    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    // S_OK for the interfaces of the driver object, S_FALSE for any other.
    [[nodiscard]] HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    [[nodiscard]] HRESULT OnInitialize() override { return S_OK; }
    [[nodiscard]] HRESULT OnClose() override { return S_OK; }
    // The driver's own VISA-COM session, built and destroyed with the object; never null.
    IIoSession* GetIoSession() override;
    CVisaComSession* GetVisaComSession() { return &m_session; }
    IErrorReporter* GetErrorReporter() override { return m_pErrorReporter.get(); }
    const CStringA& GetClassName() override;
    // The analog channels ("Channel1", "Channel2" and the detected rest), then the digital
    // channels (all detected).
    RepCapFactory* const* GetRepCapFactories() override;

    // The operation time-outs in effect: self test 50000 ms, disable and reset 5000 ms.
    [[nodiscard]] HRESULT OnFinalConstruct() override;
    void OnFinalRelease() override {}

    // ---- capabilities ----------------------------------------------------------------------
    // The framework asks for each repeated capability's names beyond its defaults while
    // Initialize builds the tree, in factory-table order. The first class (the analog channels)
    // detects the model's capabilities; every class is then named from the same detection:
    // "Channel3" to "ChannelN", "UserDigitalChannel0" to "UserDigitalChannel<M-1>". A failed
    // detection fails Initialize.
    [[nodiscard]] HRESULT GetDynamicRepCapNames(const CStringA& className,
                                                std::vector<CStringA>* names) override;
    // Identifies the instrument again ("*IDN?", nothing when simulating), applies the row of
    // its platform family and, for mixed-signal hardware sold without its digital channels,
    // asks "*OPT?" for the digital-channel option (not when simulating). Sets the capability
    // block and the source-index ranges; on failure they keep the defaults and the query's
    // failure is returned.
    [[nodiscard]] HRESULT DetectModelCapabilities();
    const ModelCapabilities& Capabilities() const { return m_capabilities; }
    const SourceIndexRanges& SourceRanges() const { return m_sourceRanges; }

    // ---- shadow state ----------------------------------------------------------------------
    // Read and written by the implementation methods under the object's lock.
    ShadowState& Shadow() { return m_shadow; }
    const ShadowState& Shadow() const { return m_shadow; }
    // Every shadow field to its reset value: when Initialize links the driver node, and in
    // Reset (through the framework, on every node). Neither the capability block, nor the
    // cache entries, nor the instrument are touched.
    void InvalidateAttributeCache() override { m_shadow.Reset(); }
    // After a reset the instrument acquires continuously: ContinuousAcquisition true,
    // AcquisitionStatus 0 (in progress).
    void MarkAcquisitionRunning();

    // A shadow field read or written as a property: ShadowGet<&ShadowState::TimeAtValueValue>.
    // Nothing is sent and nothing checked.
    template <auto Field, class T>
    [[nodiscard]] HRESULT ShadowGet(T* value) {
        static_assert(ShadowFieldTakes<Field, T>, "the property's type is the field's");
        if (!value)
            return E_POINTER;
        *value = static_cast<T>(m_shadow.*Field);
        return S_OK;
    }
    template <auto Field, class T>
    [[nodiscard]] HRESULT ShadowPut(T value) {
        static_assert(ShadowFieldTakes<Field, T>, "the property's type is the field's");
        m_shadow.*Field = static_cast<ShadowFieldType<Field>>(value);
        return S_OK;
    }

    // ---- source names and waveform transfer --------------------------------------------------
    // (WaveformTransfer.cpp.) Helpers of the implementation methods; they run inside an entry
    // point and report through the driver's error reporter.

    // A driver source name ("Channel1", "UserChannel2", a virtual name, "UserDigitalChannel3",
    // "VAL_EXTERNAL", "VAL_AUX", "VAL_LINE") as the instrument's keyword ("CHAN1", "DIG3",
    // "EXT", ...), a new string the caller frees. Names are matched exactly.
    [[nodiscard]] HRESULT VirtualToScopeSource(BSTR* source, BSTR* scopeSource);
    // The same translation without a report: false for a name that stands for no source.
    bool ScopeSourceOf(const CStringA& name, CStringA* keyword);
    // The other way, an instrument keyword as the physical name the translation above takes
    // back ("CHAN2" "Channel2", "DIG12" "UserDigitalChannel12", "EXT" "VAL_EXTERNAL", CHAN4
    // the external input on a model with fewer channels); empty for a keyword that names no
    // source of the driver.
    CStringA DriverSourceOf(const CStringA& keyword) const;
    // DriverSourceOf as the client's virtual name for it, a new string.
    [[nodiscard]] HRESULT DriverSourceName(const CStringA& keyword, BSTR* val);
    // ":<keyword>:DISP?" answers 1.
    [[nodiscard]] HRESULT IsSourceDisplayed(const CStringA& keyword, bool* displayed);
    [[nodiscard]] HRESULT IsCurrentWaveformSourceDisplayed(bool* displayed);
    // ":WAV:SOUR <keyword>" when the source is displayed, else ChannelNotEnabled.
    [[nodiscard]] HRESULT SelectWaveformSource(const CStringA& keyword);
    // Keeps a displayed waveform source, else selects the first displayed channel, pod or
    // math source; ChannelNotEnabled when none is.
    [[nodiscard]] HRESULT SelectDisplayedWaveformSource();
    // Bytes for digital waveforms, most-significant-first words for the others.
    [[nodiscard]] HRESULT SetWaveformFormat(WaveformKind kind);
    // The preamble of the selected source; fields read before a failure stay written.
    [[nodiscard]] HRESULT GetWaveformInfo(WaveformInfo* info);
    [[nodiscard]] HRESULT QueryWaveformType(WaveformKind* kind);
    // ":WAV:DATA?" and its definite-length block, read in place into a new array (bytes for a
    // digital kind, host-order int16 otherwise) under timeoutMs; line-feed bytes in the data
    // are data (the session reads it with the termination character off and restores it).
    // *raw is written only on success.
    // A sink sees the codes while they arrive.
    [[nodiscard]] HRESULT GetRawWaveform(WaveformKind kind, SAFEARRAY** raw, int timeoutMs,
                                         IBlockDataSink* sink = nullptr);
    // The waveform of an instrument source: select it, raise the session time-out to maxTimeMs
    // when it is lower, check the acquisition kind against minMax (peak-detect pairs wanted or
    // not), set the format, read the preamble and the raw block under the raised time-out.
    // The time-out is as before on every way out.
    //
    // How the measurements call it: GetWaveform(keyword, &raw, &info, maxTimeMs, minMax) for
    // raw codes, or FetchScaledWaveform below for volts.
    [[nodiscard]] HRESULT GetWaveform(const CStringA& keyword, SAFEARRAY** raw, WaveformInfo* info,
                                      int maxTimeMs, bool minMax, IBlockDataSink* sink = nullptr);
    // GetWaveform scaled, each piece of the block as it arrives: a new VT_R8 vector in the
    // source's units (NaN for samples the instrument marks invalid, which set *anyInvalid), the
    // time of its first point and the time between points. Outputs are written only on success.
    // A normal record that goes to the thread's CWaveformDestination leaves *volts null.
    [[nodiscard]] HRESULT FetchScaledWaveform(const CStringA& keyword, int maxTimeMs, bool minMax,
                                              SAFEARRAY** volts, double* initialX,
                                              double* xIncrement, bool* anyInvalid);
    // ":DIG" without status poll; the acquisition is then single and in progress whatever the
    // write gave. The caller waits for completion.
    [[nodiscard]] HRESULT Digitize();
    // ":MEAS:SOUR?" split into its two sources, upper-cased; a null out pointer is skipped.
    [[nodiscard]] HRESULT GetScopeMeasurementSources(BSTR* first, BSTR* second);
    // ":MEAS:SOUR <first>,<second>"; a null argument keeps the instrument's source. The second
    // must be a channel.
    [[nodiscard]] HRESULT PutScopeMeasurementSources(BSTR* first, BSTR* second);

    // ---- channel collections (ChannelCollections.cpp) ----------------------------------------
    // The number of analog (digital) channel objects; -1 while the driver has none (before the
    // first Initialize, after Close).
    LONG GetChannelCount() const;
    LONG GetDigitalChannelCount() const;
    // The count; E_UNEXPECTED without channel objects.
    [[nodiscard]] HRESULT GetChannelCountChecked(LONG* count) const;
    [[nodiscard]] HRESULT GetDigitalChannelCountChecked(LONG* count) const;
    // The name of the channel at the 1-based index, qualified ("Channel!!Channel1") where the
    // configuration publishes that name; any other index is InvalidValue for "Index".
    [[nodiscard]] HRESULT GetChannelName(LONG index, BSTR* name);
    [[nodiscard]] HRESULT GetDigitalChannelName(LONG index, BSTR* name);
    // The interface I of the channel named `name`: trimmed, a virtual name mapped to its
    // physical name, compared ignoring case; the only channel also answers the empty name.
    // E_UNEXPECTED without channel objects, UnknownPhysicalName when none matches. The name
    // stays the caller's.
    template <class I>
    [[nodiscard]] HRESULT GetChannelItem(const CStringA& name, I** item) {
        return FindChannelItem(false, name, I::iid, reinterpret_cast<void**>(item));
    }
    template <class I>
    [[nodiscard]] HRESULT GetDigitalChannelItemChecked(const CStringA& name, I** item) {
        return FindChannelItem(true, name, I::iid, reinterpret_cast<void**>(item));
    }
    // "UserChannel1" to "UserChannel4" (exactly) become "Channel1" to "Channel4"; any other
    // name is returned as it is.
    static CStringA MapUserChannelAlias(const CStringA& name);

    // ---- IQuorvelTessarionChannels, IIviScopeChannels, IQuorvelTessarionDigitalChannels and
    // the collection members of the two measurement collections (ChannelCollections.cpp) ------
    // Item of the instrument-specific and IviScope measurement collections and of
    // IQuorvelTessarionChannels first maps "UserChannel1" to "UserChannel4"; IIviScopeChannels
    // does not. The digital collection refuses Item and Name (ModelNotSupported) on a model
    // without digital channels.
    [[nodiscard]] HRESULT Channels_get_Count(LONG* val) override;
    [[nodiscard]] HRESULT Channels_get_Item(BSTR Name, IQuorvelTessarionChannel** val) override;
    [[nodiscard]] HRESULT Channels_get_Name(LONG Index, BSTR* val) override;
    [[nodiscard]] HRESULT IviScopeChannels_get_Item(BSTR Name, IIviScopeChannel** val) override;
    [[nodiscard]] HRESULT IviScopeChannels_get_Count(LONG* val) override;
    [[nodiscard]] HRESULT IviScopeChannels_get_Name(LONG Index, BSTR* val) override;
    [[nodiscard]] HRESULT Measurements_get_Count(LONG* val) override;
    [[nodiscard]] HRESULT Measurements_get_Item(BSTR Name,
                                                IQuorvelTessarionMeasurement** val) override;
    [[nodiscard]] HRESULT Measurements_get_Name(LONG Index, BSTR* val) override;
    [[nodiscard]] HRESULT IviScopeMeasurements_get_Item(BSTR Name,
                                                        IIviScopeMeasurement** val) override;
    [[nodiscard]] HRESULT IviScopeMeasurements_get_Count(LONG* val) override;
    [[nodiscard]] HRESULT IviScopeMeasurements_get_Name(LONG Index, BSTR* val) override;
    [[nodiscard]] HRESULT DigitalChannels_get_Count(LONG* val) override;
    [[nodiscard]] HRESULT DigitalChannels_get_Item(BSTR Name,
                                                   IQuorvelTessarionDigitalChannel** val) override;
    [[nodiscard]] HRESULT DigitalChannels_get_Name(LONG Index, BSTR* val) override;

    // ---- acquisition control of IQuorvelTessarionMeasurements and IIviScopeMeasurements
    // (AcquisitionControl.cpp) --------------------------------------------------------------
    // A single acquisition: ":STOP", the sweep for the acquisition type, ":CDIS;:TER?", ":RUN".
    // Only once ":RUN" succeeded is the acquisition single and in progress; any failure leaves
    // the state as it was.
    [[nodiscard]] HRESULT Measurements_Initiate() override;
    // Stops a single acquisition in progress ("STOP"), which is then complete.
    [[nodiscard]] HRESULT Measurements_Abort() override;
    // "AUT", then waits up to 6 s for the instrument; a failed wait is the result.
    [[nodiscard]] HRESULT Measurements_AutoSetup() override;
    [[nodiscard]] HRESULT Measurements_IsWaveformElementInvalid(double Element,
                                                                VARIANT_BOOL* val) override;
    // The acquisition state, looking for the completion of a single acquisition in progress.
    [[nodiscard]] HRESULT Measurements_Status(QuorvelTessarionAcquisitionStatusEnum* val) override;
    [[nodiscard]] HRESULT IviScopeMeasurements_Initiate() override;
    [[nodiscard]] HRESULT IviScopeMeasurements_Abort() override;
    [[nodiscard]] HRESULT IviScopeMeasurements_AutoSetup() override;
    [[nodiscard]] HRESULT IviScopeMeasurements_Status(IviScopeAcquisitionStatusEnum* val) override;
    [[nodiscard]] HRESULT IviScopeMeasurements_IsWaveformElementInvalid(double Element,
                                                                        VARIANT_BOOL* val) override;

    // ---- acquisition (Acquisition.cpp) ------------------------------------------------------
    // The record as the instrument's time base gives it: time per record (the range), number
    // of points (range x sample rate, kept in double: it can exceed 32 bits) and start time
    // (from the position and the reference). UnexpectedResponse for a reference other than
    // LEFT, CENT and RIGH or a field that is no number.
    [[nodiscard]] HRESULT ReadAcquisitionRecord(double* timePerRecord, double* numberOfPoints,
                                                double* startTime);
    // The start time of a time base; false for an unknown reference.
    static bool ComputeStartTime(double range, double position, const CStringA& reference,
                                 double* startTime);
    // Reads what is not given, then configures the whole record.
    [[nodiscard]] HRESULT UpdateAcquisitionRecord(const double* timePerRecord,
                                                  const double* numberOfPoints,
                                                  const double* startTime);
    // The time base from the left edge, the sample rate that gives the points (at most the
    // maximum rate) and the points at the rate the instrument took, under a 60 s time-out that
    // is put back on every way out. InvalidValue when those points do not fit 32 bits.
    [[nodiscard]] HRESULT ConfigureAcquisitionRecord(double timePerRecord, double numberOfPoints,
                                                     double startTime);

    // IQuorvelTessarionAcquisition, in slot order.
    [[nodiscard]] HRESULT Acquisition_ConfigureRecord(double TimePerRecord, LONG NumberOfPointsMin,
                                                      double StartTime) override;
    [[nodiscard]] HRESULT
    Acquisition_get_Interpolation(QuorvelTessarionInterpolationEnum* val) override;
    [[nodiscard]] HRESULT
    Acquisition_put_Interpolation(QuorvelTessarionInterpolationEnum val) override;
    [[nodiscard]] HRESULT Acquisition_get_NumberOfAverages(LONG* val) override;
    [[nodiscard]] HRESULT Acquisition_put_NumberOfAverages(LONG val) override;
    [[nodiscard]] HRESULT Acquisition_get_NumberOfEnvelopes(LONG* val) override;
    [[nodiscard]] HRESULT Acquisition_put_NumberOfEnvelopes(LONG val) override;
    [[nodiscard]] HRESULT Acquisition_get_NumberOfPointsMin(LONG* val) override;
    [[nodiscard]] HRESULT Acquisition_put_NumberOfPointsMin(LONG val) override;
    [[nodiscard]] HRESULT Acquisition_get_RecordLength(LONG* val) override;
    [[nodiscard]] HRESULT Acquisition_get_SampleMode(QuorvelTessarionSampleModeEnum* val) override;
    [[nodiscard]] HRESULT Acquisition_get_SampleRate(double* val) override;
    [[nodiscard]] HRESULT Acquisition_get_StartTime(double* val) override;
    [[nodiscard]] HRESULT Acquisition_put_StartTime(double val) override;
    [[nodiscard]] HRESULT Acquisition_get_TimePerRecord(double* val) override;
    [[nodiscard]] HRESULT Acquisition_put_TimePerRecord(double val) override;
    [[nodiscard]] HRESULT Acquisition_get_Type(QuorvelTessarionAcquisitionTypeEnum* val) override;
    [[nodiscard]] HRESULT Acquisition_put_Type(QuorvelTessarionAcquisitionTypeEnum val) override;
    // IIviScopeAcquisition, in slot order: each forwards to the member of the same name above.
    [[nodiscard]] HRESULT IviScopeAcquisition_ConfigureRecord(double TimePerRecord, LONG MinNumPts,
                                                              double AcquisitionStartTime) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_get_NumberOfAverages(LONG* val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_put_NumberOfAverages(LONG val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_get_NumberOfEnvelopes(LONG* val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_put_NumberOfEnvelopes(LONG val) override;
    [[nodiscard]] HRESULT
    IviScopeAcquisition_get_Interpolation(IviScopeInterpolationEnum* val) override;
    [[nodiscard]] HRESULT
    IviScopeAcquisition_put_Interpolation(IviScopeInterpolationEnum val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_get_RecordLength(LONG* val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_get_SampleMode(IviScopeSampleModeEnum* val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_get_SampleRate(double* val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_get_Type(IviScopeAcquisitionTypeEnum* val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_put_Type(IviScopeAcquisitionTypeEnum val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_get_NumberOfPointsMin(LONG* val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_put_NumberOfPointsMin(LONG val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_get_StartTime(double* val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_put_StartTime(double val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_get_TimePerRecord(double* val) override;
    [[nodiscard]] HRESULT IviScopeAcquisition_put_TimePerRecord(double val) override;

    // ---- the driver class's inherent operations ---------------------------------------------
    // Closes the formatted-I/O object's resource first, then the framework's Close.
    [[nodiscard]] HRESULT Close() override;
    // The framework's Reset; when it succeeded the acquisition runs (MarkAcquisitionRunning).
    [[nodiscard]] HRESULT Reset() override;
    // Reset through the object's own IIviDriverUtility entry point (ResetThroughEntryPoint),
    // then the initial flags; the acquisition runs afterwards whatever the results.
    [[nodiscard]] HRESULT ResetWithDefaults() override;
    // Nothing to do: the instrument has no output to switch off.
    [[nodiscard]] HRESULT Disable() override { return S_OK; }
    // Coercions are never recorded: true is refused (EnumValueNotSupported), false is stored.
    [[nodiscard]] HRESULT put_RecordCoercions(VARIANT_BOOL val) override;
    // Not supported (MethodNotSupported); the out string is null.
    [[nodiscard]] HRESULT GetNextCoercionRecord(BSTR* val) override;

    // ---- system services --------------------------------------------------------------------
    // Waits until the instrument has finished every operation it started: "*OPC?" answered
    // within maxTimeMilliseconds (below 100 waits 100 ms; -1 waits as long as the instrument
    // takes). No status poll follows the query. Simulating: S_OK at once. Not answered in
    // time: MaxTimeExceeded with "WaitForOperationComplete". Any implementation method may
    // call it, the channels' through GetDriverObject(this)->WaitForOperationComplete(ms).
    [[nodiscard]] HRESULT WaitForOperationComplete(LONG maxTimeMilliseconds);

    // ---- IQuorvelTessarionSystem ------------------------------------------------------------
    [[nodiscard]] HRESULT System_WaitForOperationComplete(LONG maxTimeMilliseconds) override;
    // The identifier must be a state register number (IsStateRegister), else InvalidValue.
    [[nodiscard]] HRESULT System_SaveState(BSTR identifier) override;
    // "*RCL" without status poll, then the wait for completion (10 s), whose failure is
    // returned.
    [[nodiscard]] HRESULT System_RecallState(BSTR identifier) override;
    // The whole array, raw, END with its last byte; a null pointer or array is refused.
    [[nodiscard]] HRESULT System_PutState(SAFEARRAY** data) override;
    // The learn string: the reply to "*LRN?" up to the last byte of its block, whatever its
    // length; the caller's array is freed and replaced on success.
    [[nodiscard]] HRESULT System_GetState(SAFEARRAY** data) override;
    [[nodiscard]] HRESULT System_GetScreenBitmap(SAFEARRAY** bitmap) override;
    [[nodiscard]] HRESULT System_EnableLocalControls() override;
    [[nodiscard]] HRESULT System_DisableLocalControls() override;
    [[nodiscard]] HRESULT System_get_AsyncEventsEnabled(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT System_put_AsyncEventsEnabled(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT System_get_Date(BSTR* val) override;
    [[nodiscard]] HRESULT System_put_Date(BSTR val) override;
    [[nodiscard]] HRESULT System_get_IO(IFormattedIO488** val) override;
    [[nodiscard]] HRESULT System_get_SerialNumber(BSTR* val) override;
    [[nodiscard]] HRESULT System_get_Time(BSTR* val) override;
    [[nodiscard]] HRESULT System_put_Time(BSTR val) override;
    [[nodiscard]] HRESULT System_get_TimeoutMilliseconds(LONG* val) override;
    // Below 100 ms sets 100 ms; -1 sets no time-out.
    [[nodiscard]] HRESULT System_put_TimeoutMilliseconds(LONG val) override;
    [[nodiscard]] HRESULT System_get_TraceEnabled(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT System_put_TraceEnabled(VARIANT_BOOL val) override;

    // ---- IQuorvelTessarionSetupMemory and IQuorvelTessarionStatus -----------------------------
    // The file name goes to the instrument as an SCPI string (QuoteScpiString); one with a
    // control character is refused (InvalidValue).
    [[nodiscard]] HRESULT SetupMemory_Fetch(BSTR* setupFile) override;
    [[nodiscard]] HRESULT SetupMemory_Download(BSTR setupFile) override;
    [[nodiscard]] HRESULT Status_Preset() override;
    [[nodiscard]] HRESULT
    Status_ConfigureServiceRequest(QuorvelTessarionSRQReasonEnum reason) override;
    [[nodiscard]] HRESULT Status_Clear() override;
    // A register or sub-register outside its enumeration is refused (InvalidValue) before
    // anything else; while simulating each pair keeps a value of its own.
    [[nodiscard]] HRESULT Status_get_Register(QuorvelTessarionStatusRegisterEnum reg,
                                              QuorvelTessarionStatusSubRegisterEnum sub,
                                              LONG* val) override;
    [[nodiscard]] HRESULT Status_put_Register(QuorvelTessarionStatusRegisterEnum reg,
                                              QuorvelTessarionStatusSubRegisterEnum sub,
                                              LONG val) override;
    [[nodiscard]] HRESULT Status_get_SerialPoll(LONG* val) override;

    // ---- IQuorvelTessarionDisplay and IQuorvelTessarionExternal -------------------------------
    [[nodiscard]] HRESULT Display_Erase() override;
    [[nodiscard]] HRESULT Display_Configure(double persistTime) override;
    [[nodiscard]] HRESULT Display_get_LabelEnabled(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT Display_put_LabelEnabled(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT Display_get_Persistence(VARIANT_BOOL* val) override;
    // Any true value (not only -1) turns the persistence on.
    [[nodiscard]] HRESULT Display_put_Persistence(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT Display_get_PersistTime(double* val) override;
    // At or below 0 no persistence, from 9.9e37 up infinite, the time itself in between.
    [[nodiscard]] HRESULT Display_put_PersistTime(double val) override;
    [[nodiscard]] HRESULT External_get_ProbeAttenuation(double* val) override;
    [[nodiscard]] HRESULT External_put_ProbeAttenuation(double val) override;
    [[nodiscard]] HRESULT External_get_ProbeSense(double* val) override;
    [[nodiscard]] HRESULT External_get_Units(QuorvelTessarionExternalUnitsEnum* val) override;
    [[nodiscard]] HRESULT External_put_Units(QuorvelTessarionExternalUnitsEnum val) override;

    // ---- IQuorvelTessarionCursors ---------------------------------------------------------------
    [[nodiscard]] HRESULT Cursors_get_Enabled(VARIANT_BOOL* val) override;
    // Any true value (not only -1) shows the markers.
    [[nodiscard]] HRESULT Cursors_put_Enabled(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT Cursors_get_X1Position(double* val) override;
    [[nodiscard]] HRESULT Cursors_put_X1Position(double val) override;
    [[nodiscard]] HRESULT Cursors_get_X1Y1Source(BSTR* val) override;
    [[nodiscard]] HRESULT Cursors_put_X1Y1Source(BSTR val) override;
    [[nodiscard]] HRESULT Cursors_get_X2Position(double* val) override;
    [[nodiscard]] HRESULT Cursors_put_X2Position(double val) override;
    [[nodiscard]] HRESULT Cursors_get_X2Y2Source(BSTR* val) override;
    [[nodiscard]] HRESULT Cursors_put_X2Y2Source(BSTR val) override;
    [[nodiscard]] HRESULT Cursors_get_Y1Position(double* val) override;
    [[nodiscard]] HRESULT Cursors_put_Y1Position(double val) override;
    [[nodiscard]] HRESULT Cursors_get_Y2Position(double* val) override;
    [[nodiscard]] HRESULT Cursors_put_Y2Position(double val) override;

    // ---- IQuorvelTessarionMultiWaveformMeasurement ----------------------------------------------
    [[nodiscard]] HRESULT MultiWaveformMeasurement_ResetActivity() override;
    [[nodiscard]] HRESULT MultiWaveformMeasurement_ReadActivity(LONG* edges, LONG* levels) override;
    [[nodiscard]] HRESULT MultiWaveformMeasurement_ConfigureDelay(
        BSTR source2, QuorvelTessarionMeasurementSlopeEnum slope1,
        QuorvelTessarionMeasurementSlopeEnum slope2, LONG occurrence1, LONG occurrence2) override;
    [[nodiscard]] HRESULT MultiWaveformMeasurement_get_DelayOccurence1(LONG* val) override;
    [[nodiscard]] HRESULT MultiWaveformMeasurement_put_DelayOccurence1(LONG val) override;
    [[nodiscard]] HRESULT MultiWaveformMeasurement_get_DelayOccurence2(LONG* val) override;
    [[nodiscard]] HRESULT MultiWaveformMeasurement_put_DelayOccurence2(LONG val) override;
    [[nodiscard]] HRESULT
    MultiWaveformMeasurement_get_DelaySlope1(QuorvelTessarionMeasurementSlopeEnum* val) override;
    [[nodiscard]] HRESULT
    MultiWaveformMeasurement_put_DelaySlope1(QuorvelTessarionMeasurementSlopeEnum val) override;
    [[nodiscard]] HRESULT
    MultiWaveformMeasurement_get_DelaySlope2(QuorvelTessarionMeasurementSlopeEnum* val) override;
    [[nodiscard]] HRESULT
    MultiWaveformMeasurement_put_DelaySlope2(QuorvelTessarionMeasurementSlopeEnum val) override;
    // The instrument's second measurement source as the driver names it.
    [[nodiscard]] HRESULT MultiWaveformMeasurement_get_Source2(BSTR* val) override;
    // Sent only when it changes the second source, which must be a channel.
    [[nodiscard]] HRESULT MultiWaveformMeasurement_put_Source2(BSTR val) override;

    // ---- IQuorvelTessarionReferenceLevel and IIviScopeReferenceLevel ----------------------------
    [[nodiscard]] HRESULT ReferenceLevel_Configure(double low, double mid, double high) override;
    [[nodiscard]] HRESULT ReferenceLevel_get_High(double* val) override;
    [[nodiscard]] HRESULT ReferenceLevel_put_High(double val) override;
    [[nodiscard]] HRESULT ReferenceLevel_get_Low(double* val) override;
    [[nodiscard]] HRESULT ReferenceLevel_put_Low(double val) override;
    [[nodiscard]] HRESULT ReferenceLevel_get_Mid(double* val) override;
    [[nodiscard]] HRESULT ReferenceLevel_put_Mid(double val) override;
    // Each forwards to the instrument-specific entry point of the same name.
    [[nodiscard]] HRESULT IviScopeReferenceLevel_Configure(double low, double mid,
                                                           double high) override;
    [[nodiscard]] HRESULT IviScopeReferenceLevel_get_High(double* val) override;
    [[nodiscard]] HRESULT IviScopeReferenceLevel_put_High(double val) override;
    [[nodiscard]] HRESULT IviScopeReferenceLevel_get_Low(double* val) override;
    [[nodiscard]] HRESULT IviScopeReferenceLevel_put_Low(double val) override;
    [[nodiscard]] HRESULT IviScopeReferenceLevel_get_Mid(double* val) override;
    [[nodiscard]] HRESULT IviScopeReferenceLevel_put_Mid(double val) override;

    // ---- the class-compliant trigger interfaces (IviScopeTrigger.cpp) ---------------------------
    // Each translates its class values and calls the IQuorvelTessarionTrigger* entry point of
    // the same name on this object, simulating or not; a class value the instrument cannot do
    // or outside its enumeration is InvalidValue and nothing is called, an instrument value the
    // class cannot express is PropertyNotSupported. The runt and AC-line members refuse.
    [[nodiscard]] HRESULT IviScopeTrigger_Configure(IviScopeTriggerTypeEnum Type,
                                                    double Holdoff) override;
    [[nodiscard]] HRESULT IviScopeTrigger_put_Continuous(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Continuous(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_put_Coupling(IviScopeTriggerCouplingEnum val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Coupling(IviScopeTriggerCouplingEnum* val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_put_Level(double val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Level(double* val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_put_Modifier(IviScopeTriggerModifierEnum val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Modifier(IviScopeTriggerModifierEnum* val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_put_Source(BSTR val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Source(BSTR* val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_put_Holdoff(double val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Holdoff(double* val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_put_Type(IviScopeTriggerTypeEnum val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Type(IviScopeTriggerTypeEnum* val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_AcLine(IIviScopeTriggerAcLine** val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Edge(IIviScopeTriggerEdge** val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Glitch(IIviScopeTriggerGlitch** val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Runt(IIviScopeTriggerRunt** val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_TV(IIviScopeTriggerTv** val) override;
    [[nodiscard]] HRESULT IviScopeTrigger_get_Width(IIviScopeTriggerWidth** val) override;
    [[nodiscard]] HRESULT IviScopeTriggerAcLine_put_Slope(IviScopeACLineSlopeEnum val) override;
    [[nodiscard]] HRESULT IviScopeTriggerAcLine_get_Slope(IviScopeACLineSlopeEnum* val) override;
    [[nodiscard]] HRESULT IviScopeTriggerEdge_Configure(BSTR Source, double Level,
                                                        IviScopeTriggerSlopeEnum Slope) override;
    [[nodiscard]] HRESULT IviScopeTriggerEdge_put_Slope(IviScopeTriggerSlopeEnum val) override;
    [[nodiscard]] HRESULT IviScopeTriggerEdge_get_Slope(IviScopeTriggerSlopeEnum* val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerGlitch_Configure(BSTR Source, double Level, double Width,
                                    IviScopeGlitchPolarityEnum polarity,
                                    IviScopeGlitchConditionEnum condition) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerGlitch_put_condition(IviScopeGlitchConditionEnum val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerGlitch_get_condition(IviScopeGlitchConditionEnum* val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerGlitch_put_polarity(IviScopeGlitchPolarityEnum val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerGlitch_get_polarity(IviScopeGlitchPolarityEnum* val) override;
    [[nodiscard]] HRESULT IviScopeTriggerGlitch_put_Width(double val) override;
    [[nodiscard]] HRESULT IviScopeTriggerGlitch_get_Width(double* val) override;
    [[nodiscard]] HRESULT IviScopeTriggerRunt_Configure(BSTR Source, double ThresholdLow,
                                                        double ThresholdHigh,
                                                        IviScopeRuntPolarityEnum polarity) override;
    [[nodiscard]] HRESULT IviScopeTriggerRunt_put_polarity(IviScopeRuntPolarityEnum val) override;
    [[nodiscard]] HRESULT IviScopeTriggerRunt_get_polarity(IviScopeRuntPolarityEnum* val) override;
    [[nodiscard]] HRESULT IviScopeTriggerRunt_put_ThresholdHigh(double val) override;
    [[nodiscard]] HRESULT IviScopeTriggerRunt_get_ThresholdHigh(double* val) override;
    [[nodiscard]] HRESULT IviScopeTriggerRunt_put_ThresholdLow(double val) override;
    [[nodiscard]] HRESULT IviScopeTriggerRunt_get_ThresholdLow(double* val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerTv_Configure(BSTR Source, IviScopeTVSignalFormatEnum SignalFormat,
                                IviScopeTVTriggerEventEnum Event,
                                IviScopeTVTriggerPolarityEnum polarity) override;
    [[nodiscard]] HRESULT IviScopeTriggerTv_put_LineNumber(LONG val) override;
    [[nodiscard]] HRESULT IviScopeTriggerTv_get_LineNumber(LONG* val) override;
    [[nodiscard]] HRESULT IviScopeTriggerTv_put_Event(IviScopeTVTriggerEventEnum val) override;
    [[nodiscard]] HRESULT IviScopeTriggerTv_get_Event(IviScopeTVTriggerEventEnum* val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerTv_put_polarity(IviScopeTVTriggerPolarityEnum val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerTv_get_polarity(IviScopeTVTriggerPolarityEnum* val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerTv_put_SignalFormat(IviScopeTVSignalFormatEnum val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerTv_get_SignalFormat(IviScopeTVSignalFormatEnum* val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerWidth_Configure(BSTR Source, double Level, double ThresholdLow,
                                   double ThresholdHigh, IviScopeWidthPolarityEnum polarity,
                                   IviScopeWidthConditionEnum condition) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerWidth_put_condition(IviScopeWidthConditionEnum val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerWidth_get_condition(IviScopeWidthConditionEnum* val) override;
    [[nodiscard]] HRESULT IviScopeTriggerWidth_put_polarity(IviScopeWidthPolarityEnum val) override;
    [[nodiscard]] HRESULT
    IviScopeTriggerWidth_get_polarity(IviScopeWidthPolarityEnum* val) override;
    [[nodiscard]] HRESULT IviScopeTriggerWidth_put_ThresholdLow(double val) override;
    [[nodiscard]] HRESULT IviScopeTriggerWidth_get_ThresholdLow(double* val) override;
    [[nodiscard]] HRESULT IviScopeTriggerWidth_put_ThresholdHigh(double val) override;
    [[nodiscard]] HRESULT IviScopeTriggerWidth_get_ThresholdHigh(double* val) override;

    // ---- pattern, state, width and TV triggers (TriggerPattern.cpp, TriggerState.cpp,
    // TriggerWidth.cpp, TriggerTv.cpp) ---------------------------------------------------------
    // The logic words follow the bit layout of TriggerLogic.h. A mask bit set for an input the
    // model does not have is InvalidValue for the method and parameter given, before anything
    // is sent; pattern bits outside the model are ignored and read back as 0. Every operation
    // returns the first failure and changes the shadow only after its commands succeeded.
    // UnexpectedResponse quoting a reply of the running call's property.
    [[nodiscard]] HRESULT ReportTriggerReplyUnexpected(const CStringA& reply);
    [[nodiscard]] HRESULT CheckAnalogMask(const char* method, const char* parameter, LONG mask);
    [[nodiscard]] HRESULT CheckDigitalMask(const char* method, const char* parameter, LONG mask);
    // The pattern trigger's logic of the analog inputs (one command) and of the digital
    // channels (two, all sixteen channels whatever the model has; nothing on a model without
    // digital channels, where reading gives 0 and 0). A digital clock bit of the state trigger
    // (0 to 15, -1 none) is written with the clock edge instead of its level.
    [[nodiscard]] HRESULT WriteAnalogPattern(LONG pattern, LONG mask);
    [[nodiscard]] HRESULT QueryAnalogPattern(LONG* pattern, LONG* mask);
    [[nodiscard]] HRESULT WriteDigitalPattern(LONG pattern, LONG mask, int clockBit,
                                              const char* clockEdge);
    [[nodiscard]] HRESULT WriteDigitalPattern(LONG pattern, LONG mask);
    [[nodiscard]] HRESULT QueryDigitalPattern(LONG* pattern, LONG* mask);
    // The kept condition (selecting the type always enters the pattern), then the kept words.
    [[nodiscard]] HRESULT ApplyPatternSettings();

    [[nodiscard]] HRESULT ApplyStateSettings();
    // The clock (an instrument name), then the source's level.
    [[nodiscard]] HRESULT SendStateClock(const CStringA& source, double level);
    [[nodiscard]] HRESULT SetStateClockSourceAndLevel(BSTR source, double level);
    [[nodiscard]] HRESULT QueryStateClockSource();
    // The state trigger's analog logic leaves the clock out; its clock position reads back as
    // taking part and not high.
    [[nodiscard]] HRESULT WriteStateAnalogPattern(LONG pattern, LONG mask);
    [[nodiscard]] HRESULT QueryStateAnalogPattern(LONG* pattern, LONG* mask);
    [[nodiscard]] HRESULT WriteStateDigitalPattern(LONG pattern, LONG mask);
    [[nodiscard]] HRESULT QueryStateDigitalPattern(LONG* pattern, LONG* mask);

    // One pair of logic words of the pattern or state trigger, analog or digital: how it is
    // checked, written and read, and the shadow fields that keep it. The mask and pattern
    // properties of both kinds are these helpers over the kind's rows.
    struct LogicWords {
        HRESULT (QuorvelTessarion::*check)(const char* method, const char* parameter, LONG mask);
        HRESULT (QuorvelTessarion::*write)(LONG pattern, LONG mask);
        HRESULT (QuorvelTessarion::*query)(LONG* pattern, LONG* mask);
        LONG ShadowState::*pattern;
        LONG ShadowState::*mask;
        const char* putMask; // the method a refused mask is reported for
    };
    // Writes both words, then keeps them.
    [[nodiscard]] HRESULT WriteLogicWords(const LogicWords& words, LONG pattern, LONG mask);
    [[nodiscard]] HRESULT GetLogicMask(const LogicWords& words, LONG* val);
    [[nodiscard]] HRESULT PutLogicMask(const LogicWords& words, LONG val);
    [[nodiscard]] HRESULT GetLogicPattern(const LogicWords& words, LONG* val);
    [[nodiscard]] HRESULT PutLogicPattern(const LogicWords& words, LONG val);

    // The width trigger is the pattern trigger with the source alone taking part, HIGH for a
    // positive pulse and LOW for a negative one, and a range condition.
    [[nodiscard]] HRESULT ApplyWidthSettings();
    // The range condition, sent twice. A null threshold is taken from the shadow, read back
    // first.
    [[nodiscard]] HRESULT SendWidthRange(const double* high, const double* low);
    // Reads the range into the shadow while the width type is selected; a reply that is no
    // range is UnexpectedResponse and the thresholds stay.
    [[nodiscard]] HRESULT ReadWidthRange();
    [[nodiscard]] HRESULT WriteWidthPattern(const CStringA& source, LONG polarity);
    [[nodiscard]] HRESULT ReadWidthSourceAndPolarity();
    [[nodiscard]] HRESULT SetWidthSourceAndLevel(BSTR source, double level);

    // ModelNotSupported ("TV triggering") on a model without the TV trigger.
    [[nodiscard]] HRESULT CheckTvTrigger();
    // Lines counted over both fields, numbered by the standard in force (the signal format set
    // or read last: 2 625 lines, else 525).
    [[nodiscard]] HRESULT SendTvLine(LONG line, LONG standard);
    [[nodiscard]] HRESULT QueryTvLine(LONG standard);
    [[nodiscard]] HRESULT SendTvSource(const CStringA& source, double level);

    [[nodiscard]] HRESULT
    TriggerPattern_Configure(LONG analogPattern, LONG analogMask, LONG digitalPattern,
                             LONG digitalMask,
                             QuorvelTessarionPatternMatchingModeEnum mode) override;
    [[nodiscard]] HRESULT TriggerPattern_get_AnalogMask(LONG* val) override;
    [[nodiscard]] HRESULT TriggerPattern_put_AnalogMask(LONG val) override;
    [[nodiscard]] HRESULT TriggerPattern_get_AnalogPattern(LONG* val) override;
    [[nodiscard]] HRESULT TriggerPattern_put_AnalogPattern(LONG val) override;
    [[nodiscard]] HRESULT
    TriggerPattern_get_condition(QuorvelTessarionPatternMatchingModeEnum* val) override;
    [[nodiscard]] HRESULT
    TriggerPattern_put_condition(QuorvelTessarionPatternMatchingModeEnum val) override;
    [[nodiscard]] HRESULT TriggerPattern_get_DigitalMask(LONG* val) override;
    [[nodiscard]] HRESULT TriggerPattern_put_DigitalMask(LONG val) override;
    [[nodiscard]] HRESULT TriggerPattern_get_DigitalPattern(LONG* val) override;
    [[nodiscard]] HRESULT TriggerPattern_put_DigitalPattern(LONG val) override;

    [[nodiscard]] HRESULT TriggerState_Configure(BSTR clockSource, double clockLevel,
                                                 QuorvelTessarionTriggerSlopeEnum clockSlope,
                                                 LONG analogPattern, LONG analogMask,
                                                 LONG digitalPattern, LONG digitalMask) override;
    [[nodiscard]] HRESULT TriggerState_get_AnalogMask(LONG* val) override;
    [[nodiscard]] HRESULT TriggerState_put_AnalogMask(LONG val) override;
    [[nodiscard]] HRESULT TriggerState_get_AnalogPattern(LONG* val) override;
    [[nodiscard]] HRESULT TriggerState_put_AnalogPattern(LONG val) override;
    [[nodiscard]] HRESULT
    TriggerState_get_ClockSlope(QuorvelTessarionTriggerSlopeEnum* val) override;
    [[nodiscard]] HRESULT
    TriggerState_put_ClockSlope(QuorvelTessarionTriggerSlopeEnum val) override;
    [[nodiscard]] HRESULT TriggerState_get_ClockSource(BSTR* val) override;
    [[nodiscard]] HRESULT TriggerState_put_ClockSource(BSTR val) override;
    [[nodiscard]] HRESULT TriggerState_get_DigitalMask(LONG* val) override;
    [[nodiscard]] HRESULT TriggerState_put_DigitalMask(LONG val) override;
    [[nodiscard]] HRESULT TriggerState_get_DigitalPattern(LONG* val) override;
    [[nodiscard]] HRESULT TriggerState_put_DigitalPattern(LONG val) override;

    [[nodiscard]] HRESULT
    TriggerTv_Configure(BSTR source, QuorvelTessarionTVSignalFormatEnum signalFormat,
                        QuorvelTessarionTVTriggerEventEnum event,
                        QuorvelTessarionTVTriggerPolarityEnum polarity) override;
    [[nodiscard]] HRESULT TriggerTv_get_Event(QuorvelTessarionTVTriggerEventEnum* val) override;
    // Only the line-number event: another value is refused (FeatureNotSupported).
    [[nodiscard]] HRESULT TriggerTv_put_Event(QuorvelTessarionTVTriggerEventEnum val) override;
    [[nodiscard]] HRESULT TriggerTv_get_LineNumber(LONG* val) override;
    [[nodiscard]] HRESULT TriggerTv_put_LineNumber(LONG val) override;
    [[nodiscard]] HRESULT
    TriggerTv_get_polarity(QuorvelTessarionTVTriggerPolarityEnum* val) override;
    [[nodiscard]] HRESULT
    TriggerTv_put_polarity(QuorvelTessarionTVTriggerPolarityEnum val) override;
    // The signal format read or set is the line standard from then on.
    [[nodiscard]] HRESULT
    TriggerTv_get_SignalFormat(QuorvelTessarionTVSignalFormatEnum* val) override;
    [[nodiscard]] HRESULT
    TriggerTv_put_SignalFormat(QuorvelTessarionTVSignalFormatEnum val) override;

    [[nodiscard]] HRESULT
    TriggerWidth_Configure(BSTR source, double level, double thresholdLow, double thresholdHigh,
                           QuorvelTessarionWidthPolarityEnum polarity,
                           QuorvelTessarionWidthConditionEnum condition) override;
    [[nodiscard]] HRESULT
    TriggerWidth_get_condition(QuorvelTessarionWidthConditionEnum* val) override;
    [[nodiscard]] HRESULT
    TriggerWidth_put_condition(QuorvelTessarionWidthConditionEnum val) override;
    [[nodiscard]] HRESULT
    TriggerWidth_get_polarity(QuorvelTessarionWidthPolarityEnum* val) override;
    // Positive or negative only; another value is InvalidValue and nothing changes.
    [[nodiscard]] HRESULT TriggerWidth_put_polarity(QuorvelTessarionWidthPolarityEnum val) override;
    [[nodiscard]] HRESULT TriggerWidth_get_ThresholdHigh(double* val) override;
    [[nodiscard]] HRESULT TriggerWidth_put_ThresholdHigh(double val) override;
    [[nodiscard]] HRESULT TriggerWidth_get_ThresholdLow(double* val) override;
    [[nodiscard]] HRESULT TriggerWidth_put_ThresholdLow(double val) override;

    // ---- IQuorvelTessarionConfigurableMeasurement -----------------------------------------------
    // The shadow fields, simulating or not; nothing is sent or checked.
    [[nodiscard]] HRESULT ConfigurableMeasurement_get_TimeAtEdgeOccurrence(LONG* val) override;
    [[nodiscard]] HRESULT ConfigurableMeasurement_put_TimeAtEdgeOccurrence(LONG val) override;
    [[nodiscard]] HRESULT
    ConfigurableMeasurement_get_TimeAtEdgeSlope(QuorvelTessarionMeasurementSlopeEnum* val) override;
    [[nodiscard]] HRESULT
    ConfigurableMeasurement_put_TimeAtEdgeSlope(QuorvelTessarionMeasurementSlopeEnum val) override;
    [[nodiscard]] HRESULT ConfigurableMeasurement_get_TimeAtValueOccurrence(LONG* val) override;
    [[nodiscard]] HRESULT ConfigurableMeasurement_put_TimeAtValueOccurrence(LONG val) override;
    [[nodiscard]] HRESULT ConfigurableMeasurement_get_TimeAtValueSlope(
        QuorvelTessarionMeasurementSlopeEnum* val) override;
    [[nodiscard]] HRESULT
    ConfigurableMeasurement_put_TimeAtValueSlope(QuorvelTessarionMeasurementSlopeEnum val) override;
    [[nodiscard]] HRESULT ConfigurableMeasurement_get_TimeAtValueValue(double* val) override;
    [[nodiscard]] HRESULT ConfigurableMeasurement_put_TimeAtValueValue(double val) override;
    [[nodiscard]] HRESULT ConfigurableMeasurement_get_ValueAtTimeTime(double* val) override;
    [[nodiscard]] HRESULT ConfigurableMeasurement_put_ValueAtTimeTime(double val) override;

    // ---- definitions kept on the instrument
    // ------------------------------------------------------ The delay edges (":MEAS:DEF? DELT")
    // and the reference levels (":MEAS:DEF? THR"): each pointer may be null; a reply of another
    // form is UnexpectedResponse with the reply. A write reads the fields it is not given first and
    // sends the whole definition.
    [[nodiscard]] HRESULT ReadDelayDefinition(LONG* slope1, LONG* slope2, LONG* occurrence1,
                                              LONG* occurrence2);
    [[nodiscard]] HRESULT WriteDelayDefinition(const LONG* slope1, const LONG* slope2,
                                               const LONG* occurrence1, const LONG* occurrence2);
    // mode 0 percent, 1 absolute; the standard thresholds read as percent 10, 50, 90.
    [[nodiscard]] HRESULT ReadReferenceLevels(LONG* mode, double* low, double* mid, double* high);
    [[nodiscard]] HRESULT WriteReferenceLevels(const LONG* mode, const double* low,
                                               const double* mid, const double* high);

    // ---- trigger (Trigger.cpp: the shared operations and IQuorvelTessarionTrigger) -----------
    // The trigger shadow (ShadowState) holds instrument source names ("CHAN1", "DIG3", "EXT",
    // "AUX", "LINE"); a client's name is translated with VirtualToScopeSource first. Every
    // operation runs inside an entry point, returns the first failure and changes the shadow only
    // after the commands it describes succeeded.

    // LINE and AUX always; "CHAN<d>" with d from 1 to the analog channel count; a digital input
    // or pod on a model with digital channels; EXT with an external trigger input. Anything else
    // is InvalidValue for "put_Source", "Source", whichever operation asked.
    [[nodiscard]] HRESULT CheckTriggerSource(const CStringA& source);
    // The level of an instrument source: nothing for LINE, the logic threshold of a digital
    // input or pod, else ":TRIG:LEV <source>,<level>".
    [[nodiscard]] HRESULT SetSourceLevel(double level, const CStringA& source);
    // Reads that level back into the shadow (the state clock's while the type is State).
    [[nodiscard]] HRESULT QuerySourceLevel(const CStringA& source);
    // Translates, checks and keeps a client's source name without sending anything.
    [[nodiscard]] HRESULT SetStoredTriggerSource(BSTR source);
    // Translates and checks a client's source name; *source is written only on success.
    [[nodiscard]] HRESULT TriggerSourceOf(BSTR name, CStringA* source);
    // Asks the instrument for a kind's source with `query` and keeps the source it reports
    // (CHAN4 on a model with fewer channels being the external input); a reply that names no
    // source of the driver is UnexpectedResponse and nothing is kept.
    [[nodiscard]] HRESULT QueryReportedTriggerSource(const char* query);
    // Selects a trigger type: its mode command, then (on success) the type kept, then the kind's
    // kept settings applied (`apply`, where the kind has any).
    [[nodiscard]] HRESULT SelectTriggerKind(const char* modeCommand,
                                            QuorvelTessarionTriggerTypeEnum type,
                                            HRESULT (QuorvelTessarion::*apply)() = nullptr);
    // The command the setting's setter formats for a value, as that entry point formats it (its
    // limit, its template, its keyword table), without calling it. The COM object class has the
    // rows and answers; without them E_NOINTERFACE.
    [[nodiscard]] virtual HRESULT FormatTriggerSetting(TriggerSetting, double, CStringA*) {
        return E_NOINTERFACE;
    }
    [[nodiscard]] virtual HRESULT FormatTriggerSetting(TriggerSetting, BSTR, CStringA*) {
        return E_NOINTERFACE;
    }
    // Sends a kept setting again with that command, rooted (":" first) like the commands of
    // the kinds' apply steps around it.
    [[nodiscard]] HRESULT SendTriggerSetting(TriggerSetting setting, double value);
    [[nodiscard]] HRESULT SendTriggerSetting(TriggerSetting setting, const CStringA& value);
    // A client's source with a level for a kind: translated and checked, sent through `send`,
    // then (on success) kept in the given shadow fields.
    [[nodiscard]] HRESULT
    SetKindSourceAndLevel(BSTR source, double level,
                          HRESULT (QuorvelTessarion::*send)(const CStringA&, double),
                          CComBSTR ShadowState::*keptSource, double ShadowState::*keptLevel);
    // The hysteresis keywords of the family: noise reject "NREJ" or "NORM", normal "NORM" or
    // "HSEN".
    const char* NoiseRejectHysteresisKeyword() const;
    const char* NormalHysteresisKeyword() const;

    [[nodiscard]] HRESULT Trigger_Configure(QuorvelTessarionTriggerTypeEnum type,
                                            double holdoff) override;
    [[nodiscard]] HRESULT Trigger_get_AcLine(IQuorvelTessarionTriggerAcLine** val) override;
    [[nodiscard]] HRESULT Trigger_get_Edge(IQuorvelTessarionTriggerEdge** val) override;
    [[nodiscard]] HRESULT Trigger_get_Glitch(IQuorvelTessarionTriggerGlitch** val) override;
    [[nodiscard]] HRESULT Trigger_get_Runt(IQuorvelTessarionTriggerRunt** val) override;
    [[nodiscard]] HRESULT Trigger_get_TV(IQuorvelTessarionTriggerTv** val) override;
    [[nodiscard]] HRESULT Trigger_get_State(IQuorvelTessarionTriggerState** val) override;
    [[nodiscard]] HRESULT Trigger_get_Pattern(IQuorvelTessarionTriggerPattern** val) override;
    [[nodiscard]] HRESULT Trigger_get_Width(IQuorvelTessarionTriggerWidth** val) override;
    [[nodiscard]] HRESULT Trigger_get_Continuous(VARIANT_BOOL* val) override;
    // Any non-zero value runs the acquisition continuously.
    [[nodiscard]] HRESULT Trigger_put_Continuous(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT Trigger_get_Coupling(QuorvelTessarionTriggerCouplingEnum* val) override;
    [[nodiscard]] HRESULT Trigger_put_Coupling(QuorvelTessarionTriggerCouplingEnum val) override;
    [[nodiscard]] HRESULT Trigger_get_Holdoff(double* val) override;
    [[nodiscard]] HRESULT Trigger_put_Holdoff(double val) override;
    [[nodiscard]] HRESULT Trigger_get_Level(double* val) override;
    [[nodiscard]] HRESULT Trigger_put_Level(double val) override;
    // "SING" (the sweep of a single acquisition) reads as None: the trigger is awaited.
    [[nodiscard]] HRESULT Trigger_get_Modifier(QuorvelTessarionTriggerModifierEnum* val) override;
    [[nodiscard]] HRESULT Trigger_put_Modifier(QuorvelTessarionTriggerModifierEnum val) override;
    [[nodiscard]] HRESULT Trigger_get_Source(BSTR* val) override;
    [[nodiscard]] HRESULT Trigger_put_Source(BSTR val) override;
    [[nodiscard]] HRESULT Trigger_get_Type(QuorvelTessarionTriggerTypeEnum* val) override;
    [[nodiscard]] HRESULT Trigger_put_Type(QuorvelTessarionTriggerTypeEnum val) override;

    // ---- edge and AC-line triggers (TriggerEdge.cpp) -----------------------------------------
    // Mode command, then (on success) the type, then the kept source, level and slope.
    [[nodiscard]] HRESULT SelectEdgeTrigger();
    [[nodiscard]] HRESULT ApplyEdgeSettings();
    // These two send nothing and succeed unless the edge type is selected.
    [[nodiscard]] HRESULT SendEdgeSource(const CStringA& source, double level);
    [[nodiscard]] HRESULT QueryEdgeSource();
    // The client's source with the kept level, or with a level of its own.
    [[nodiscard]] HRESULT SetEdgeSource(BSTR source);
    [[nodiscard]] HRESULT SetEdgeSourceAndLevel(BSTR source, double level);
    [[nodiscard]] HRESULT SelectAcLineTrigger();
    // Applied at once: while another type is selected the edge type is selected first. Every
    // argument is checked before the first command.
    [[nodiscard]] HRESULT TriggerEdge_Configure(BSTR source, double level,
                                                QuorvelTessarionTriggerSlopeEnum slope) override;
    [[nodiscard]] HRESULT TriggerEdge_get_Slope(QuorvelTessarionTriggerSlopeEnum* val) override;
    // Sent whatever the type; kept for the next selection of the edge type.
    [[nodiscard]] HRESULT TriggerEdge_put_Slope(QuorvelTessarionTriggerSlopeEnum val) override;
    [[nodiscard]] HRESULT TriggerAcLine_get_Slope(QuorvelTessarionACLineSlopeEnum* val) override;
    [[nodiscard]] HRESULT TriggerAcLine_put_Slope(QuorvelTessarionACLineSlopeEnum val) override;

    // ---- glitch trigger (TriggerGlitch.cpp) --------------------------------------------------
    [[nodiscard]] HRESULT SelectGlitchTrigger();
    [[nodiscard]] HRESULT ApplyGlitchSettings();
    [[nodiscard]] HRESULT SendGlitchSource(const CStringA& source, double level);
    [[nodiscard]] HRESULT SetGlitchSource(BSTR source);
    [[nodiscard]] HRESULT SetGlitchSourceAndLevel(BSTR source, double level);
    [[nodiscard]] HRESULT QueryGlitchSource();
    // Whatever the type. Every argument is checked before the first command.
    [[nodiscard]] HRESULT
    TriggerGlitch_Configure(BSTR source, double level, double width,
                            QuorvelTessarionGlitchPolarityEnum polarity,
                            QuorvelTessarionGlitchConditionEnum condition) override;
    // The setters send whatever the type and keep what they set for the next selection.
    [[nodiscard]] HRESULT
    TriggerGlitch_get_condition(QuorvelTessarionGlitchConditionEnum* val) override;
    [[nodiscard]] HRESULT
    TriggerGlitch_put_condition(QuorvelTessarionGlitchConditionEnum val) override;
    [[nodiscard]] HRESULT
    TriggerGlitch_get_polarity(QuorvelTessarionGlitchPolarityEnum* val) override;
    [[nodiscard]] HRESULT
    TriggerGlitch_put_polarity(QuorvelTessarionGlitchPolarityEnum val) override;
    [[nodiscard]] HRESULT TriggerGlitch_get_Width(double* val) override;
    [[nodiscard]] HRESULT TriggerGlitch_put_Width(double val) override;

    // ---- runt trigger (TriggerRunt.cpp): not supported, every member says so ---------------
    [[nodiscard]] HRESULT TriggerRunt_Configure(BSTR source, double thresholdLow,
                                                double thresholdHigh,
                                                QuorvelTessarionRuntPolarityEnum polarity) override;
    [[nodiscard]] HRESULT TriggerRunt_get_polarity(QuorvelTessarionRuntPolarityEnum* val) override;
    [[nodiscard]] HRESULT TriggerRunt_put_polarity(QuorvelTessarionRuntPolarityEnum val) override;
    [[nodiscard]] HRESULT TriggerRunt_get_ThresholdHigh(double* val) override;
    [[nodiscard]] HRESULT TriggerRunt_put_ThresholdHigh(double val) override;
    [[nodiscard]] HRESULT TriggerRunt_get_ThresholdLow(double* val) override;
    [[nodiscard]] HRESULT TriggerRunt_put_ThresholdLow(double val) override;

    // ---- width, pattern, state and TV triggers: what the trigger core dispatches to --------
    // Selecting the type (put_Type) and setting the source while the type is selected
    // (put_Source). Declared here for the core; defined with their kinds.
    [[nodiscard]] HRESULT SelectWidthTrigger();
    [[nodiscard]] HRESULT SetWidthSource(BSTR source);
    [[nodiscard]] HRESULT SelectPatternTrigger();
    [[nodiscard]] HRESULT SelectStateTrigger();
    [[nodiscard]] HRESULT SetTvSource(BSTR source);

protected:
    // How long a recall waits for the instrument to complete it.
    LONG m_recallWaitMs = 10000;

private:
    template <auto Field>
    using ShadowFieldType = std::remove_cvref_t<decltype(std::declval<ShadowState&>().*Field)>;
    // An enumeration property keeps its value in a 32-bit field.
    template <auto Field, class T>
    static constexpr bool ShadowFieldTakes = std::is_same_v<T, ShadowFieldType<Field>> ||
                                             (std::is_enum_v<T> &&
                                              std::is_same_v<ShadowFieldType<Field>, LONG>);

    [[nodiscard]] HRESULT FindChannelItem(bool digital, const CStringA& name, REFIID riid,
                                          void** item);
    // One of the object's own entry points, called as a nested call (its own frame, trace
    // record and call context).
    template <class I, class... P, class... A>
    [[nodiscard]] HRESULT CallOwnEntryPoint(HRESULT (I::*method)(P...), A&&... args) {
        I* itf = nullptr;
        HRESULT hr = QueryOwnInterface(I::iid, reinterpret_cast<void**>(&itf));
        if (FAILED(hr) || !itf)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        hr = (itf->*method)(std::forward<A>(args)...);
        itf->Release();
        return hr;
    }
    // The class-compliant trigger translations (IviScopeTrigger.cpp). A class value as the
    // instrument's: a refused value or one outside the class enumeration is InvalidValue for
    // `method` and `parameter`. An instrument value as the class's: one without a counterpart
    // is PropertyNotSupported for `property`. The out value is written only on success.
    [[nodiscard]] HRESULT TranslateClassValue(const ClassEnumTranslation& t, int32_t classValue,
                                              const char* method, const char* parameter,
                                              int32_t* driverValue);
    [[nodiscard]] HRESULT TranslateDriverValue(const ClassEnumTranslation& t, int32_t driverValue,
                                               const char* property, int32_t* classValue);
    // A class setter or getter through the instrument-specific entry point, translated.
    template <class I, class D, class C>
    [[nodiscard]] HRESULT PutClassEnum(HRESULT (I::*setter)(D), const ClassEnumTranslation& t,
                                       C value, const char* method, const char* parameter);
    template <class I, class D, class C>
    [[nodiscard]] HRESULT GetClassEnum(HRESULT (I::*getter)(D*), const ClassEnumTranslation& t,
                                       const char* property, C* val);
    // A class Configure through the instrument-specific one: its ClassArgument arguments
    // translated in order (the first refusal reported for `method` before anything is called),
    // the others passed as they are.
    template <class I, class... P, class... A>
    [[nodiscard]] HRESULT ConfigureTranslated(HRESULT (I::*configure)(P...), const char* method,
                                              A... args);
    [[nodiscard]] HRESULT SendSetupFileCommand(const char* command, const char* method,
                                               const char* parameter, BSTR file);
    [[nodiscard]] HRESULT CheckRegisterPair(const char* method,
                                            QuorvelTessarionStatusRegisterEnum reg,
                                            QuorvelTessarionStatusSubRegisterEnum sub);
    [[nodiscard]] HRESULT GetCursorSource(const char* query, BSTR* val);
    [[nodiscard]] HRESULT PutCursorSource(const char* command, const char* method, BSTR val);

    CVisaComSession m_session;
    ShadowState m_shadow;
    ModelCapabilities m_capabilities;
    SourceIndexRanges m_sourceRanges;
    std::unique_ptr<CQuorvelTessarionErrorReporter> m_pErrorReporter;
};

// The driver object a node belongs to: the node's driver link as the driver class; null while
// the node is not linked (before Initialize, after Close) or under another driver class.
QuorvelTessarion* GetDriverObject(CNode* node);

} // namespace qv
