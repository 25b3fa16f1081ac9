// The analog channel class: one instance per analog channel, created by the driver during
// Initialize.
#pragma once

#include "base/ErrorReporter.h"
#include "core/ChildNode.h"
#include "scope/Implementations.h"
#include "scope/ModelCapabilities.h"
#include "session/VisaComSession.h"

namespace qv {

class QuorvelTessarionChannel : public QuorvelTessarionChannelImplBase, public ISupportErrorInfo {
public:
    // The object's one identity, which the COM object class supplies for every base.
    using CNode::AddRef;
    using CNode::QueryInterface;
    using CNode::Release;

    // A new channel object, reference count 0; null when creation fails.
    static CNode* Create();
    // The name the driver pairs with an instance name in the configuration's name map.
    static const CStringA& GetRepCapName();

    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    // S_OK for the channel's own interfaces and the class-compliant ones it serves.
    [[nodiscard]] HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    [[nodiscard]] HRESULT OnInitialize() override { return S_OK; }
    [[nodiscard]] HRESULT OnClose() override { return S_OK; }
    // The driver's session and reporter; a channel detached by Close has no session, and
    // reports through a reporter of its own.
    IIoSession* GetIoSession() override;
    IErrorReporter* GetErrorReporter() override;
    // The driver's VISA-COM session; null when detached.
    CVisaComSession* GetVisaComSession();
    const CStringA& GetClassName() override;
    // Channels have no repeated capabilities of their own.
    RepCapFactory* const* GetRepCapFactories() override;

    // The object's own entry points, for the implementation methods' nested calls (each runs
    // the whole frame again); null on a channel without interface tables. No reference added.
    virtual IQuorvelTessarionChannel* ChannelEntryPoints() { return nullptr; }
    virtual IQuorvelTessarionMeasurement* MeasurementEntryPoints() { return nullptr; }

    // ---- IQuorvelTessarionChannel (ChannelSettings.cpp) -------------------------------------
    // The channel number of every command: the instance index plus 1 ("Channel1" is CHAN1).
    int GetChannelNumber() const { return GetIndex() + 1; }

    [[nodiscard]] HRESULT Channel_ClearProtection() override;
    // The five putters of this interface, in the order probe attenuation, range, offset,
    // coupling, enabled; the first failure stops it.
    [[nodiscard]] HRESULT Channel_Configure(double Range, double Offset,
                                            QuorvelTessarionVerticalCouplingEnum Coupling,
                                            double ProbeAttenuation, VARIANT_BOOL Enabled) override;
    [[nodiscard]] HRESULT Channel_ConfigureCharacteristics(double InputImpedance,
                                                           double InputFrequencyMax) override;
    [[nodiscard]] HRESULT Channel_get_Coupling(QuorvelTessarionVerticalCouplingEnum* val) override;
    [[nodiscard]] HRESULT Channel_put_Coupling(QuorvelTessarionVerticalCouplingEnum val) override;
    [[nodiscard]] HRESULT Channel_get_Enabled(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT Channel_put_Enabled(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT Channel_get_InputFrequencyMax(double* val) override;
    [[nodiscard]] HRESULT Channel_put_InputFrequencyMax(double val) override;
    [[nodiscard]] HRESULT Channel_get_InputImpedance(double* val) override;
    [[nodiscard]] HRESULT Channel_put_InputImpedance(double val) override;
    [[nodiscard]] HRESULT Channel_get_Invert(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT Channel_put_Invert(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT Channel_get_Label(BSTR* val) override;
    [[nodiscard]] HRESULT Channel_put_Label(BSTR val) override;
    [[nodiscard]] HRESULT Channel_get_Offset(double* val) override;
    [[nodiscard]] HRESULT Channel_put_Offset(double val) override;
    [[nodiscard]] HRESULT Channel_get_ProbeAttenuation(double* val) override;
    [[nodiscard]] HRESULT Channel_put_ProbeAttenuation(double val) override;
    [[nodiscard]] HRESULT Channel_get_ProbeSense(double* val) override;
    [[nodiscard]] HRESULT Channel_get_ProbeSkew(double* val) override;
    [[nodiscard]] HRESULT Channel_put_ProbeSkew(double val) override;
    [[nodiscard]] HRESULT
    Channel_get_Protection(QuorvelTessarionChannelProtectionEnum* val) override;
    [[nodiscard]] HRESULT Channel_get_Range(double* val) override;
    [[nodiscard]] HRESULT Channel_put_Range(double val) override;
    [[nodiscard]] HRESULT Channel_get_Units(QuorvelTessarionChannelUnitsEnum* val) override;
    [[nodiscard]] HRESULT Channel_put_Units(QuorvelTessarionChannelUnitsEnum val) override;

    // ---- IIviScopeChannel (ChannelSettings.cpp) ----------------------------------------------
    // Each calls the IQuorvelTessarionChannel entry point of the same name on this channel, so
    // that a value set through either interface reads back through both; the coupling converts
    // value by value and refuses a value outside the enumeration.
    [[nodiscard]] HRESULT IviScopeChannel_Configure(double Range, double Offset,
                                                    IviScopeVerticalCouplingEnum Coupling,
                                                    double ProbeAttenuation,
                                                    VARIANT_BOOL Enabled) override;
    [[nodiscard]] HRESULT
    IviScopeChannel_ConfigureCharacteristics(double InputImpedance,
                                             double InputFrequencyMax) override;
    [[nodiscard]] HRESULT IviScopeChannel_get_ProbeSense(double* val) override;
    [[nodiscard]] HRESULT IviScopeChannel_get_Coupling(IviScopeVerticalCouplingEnum* val) override;
    [[nodiscard]] HRESULT IviScopeChannel_put_Coupling(IviScopeVerticalCouplingEnum val) override;
    [[nodiscard]] HRESULT IviScopeChannel_get_Enabled(VARIANT_BOOL* val) override;
    [[nodiscard]] HRESULT IviScopeChannel_put_Enabled(VARIANT_BOOL val) override;
    [[nodiscard]] HRESULT IviScopeChannel_get_InputFrequencyMax(double* val) override;
    [[nodiscard]] HRESULT IviScopeChannel_put_InputFrequencyMax(double val) override;
    [[nodiscard]] HRESULT IviScopeChannel_get_InputImpedance(double* val) override;
    [[nodiscard]] HRESULT IviScopeChannel_put_InputImpedance(double val) override;
    [[nodiscard]] HRESULT IviScopeChannel_get_Offset(double* val) override;
    [[nodiscard]] HRESULT IviScopeChannel_put_Offset(double val) override;
    [[nodiscard]] HRESULT IviScopeChannel_get_ProbeAttenuation(double* val) override;
    [[nodiscard]] HRESULT IviScopeChannel_put_ProbeAttenuation(double val) override;
    [[nodiscard]] HRESULT IviScopeChannel_get_Range(double* val) override;
    [[nodiscard]] HRESULT IviScopeChannel_put_Range(double val) override;

    // ---- measurement engine (QuorvelTessarionChannelMeasurement.cpp) ------------------------
    // The operations behind the channel's measurement interfaces. They run inside an entry
    // point of the channel and report through the driver's error reporter.

    // One automatic measurement of the last acquisition: the source made the instrument's first
    // measurement source (checked as displayed), the session time-out raised to timeoutMs for
    // the query and restored on every way out. 9.99999e37 stays in *measurement and gives
    // MeasurementFailed.
    [[nodiscard]] HRESULT FetchWaveformMeasurement(LONG measFunction, double* measurement,
                                                   int timeoutMs);
    // The channel's waveform as a new vector of doubles stored in *array (what it held is
    // freed): volts for an analog source, 0.0/1.0 for a digital input. Samples the instrument
    // did not acquire are NaN and answer the InvalidWaveformArray warning, a success code. An
    // analog record that went to the thread's CWaveformDestination leaves *array null.
    [[nodiscard]] HRESULT DoFetchWaveform(SAFEARRAY** array, double* initialX, double* xIncrement,
                                          int timeoutMs, bool minMax);
    // A peak-detect waveform split into its minimum and maximum halves.
    [[nodiscard]] HRESULT FetchWaveformMinMax(SAFEARRAY** minArray, SAFEARRAY** maxArray,
                                              double* initialX, double* xIncrement, int timeoutMs);
    // The keyword of the function in the current call's table, as a new string.
    [[nodiscard]] HRESULT GetMeasurementFunctionName(LONG measFunction, BSTR* name);
    // The keyword of the function in the table of the current call's property key.
    bool MeasurementToCommand(LONG measFunction, CStringA* keyword);
    // ChannelNotEnabled when the instrument does not display the source.
    [[nodiscard]] HRESULT CheckSourceDisplayed(const CStringA& source);
    // The instrument's names of this channel as a measurement and as a waveform source.
    CStringA GetMeasurementSourceName();
    CStringA GetWaveformSourceName();
    // A Read's new acquisition: ":DIG", then the driver's WaitForOperationComplete with maxTime
    // in milliseconds (-1: as long as the instrument takes); the wait's failure is returned.
    [[nodiscard]] HRESULT AcquireForRead(LONG maxTime);

    // ---- IQuorvelTessarionMeasurement (QuorvelTessarionChannelMeasurement.cpp) ------------
    [[nodiscard]] HRESULT Measurement_FetchWaveform(SAFEARRAY** pWaveformArray, double* pInitialX,
                                                    double* pXIncrement) override;
    [[nodiscard]] HRESULT
    Measurement_FetchWaveformMeasurement(QuorvelTessarionMeasurementEnum MeasFunction,
                                         double* pMeasurement) override;
    [[nodiscard]] HRESULT Measurement_FetchWaveformMinMax(SAFEARRAY** pMinWaveform,
                                                          SAFEARRAY** pMaxWaveform,
                                                          double* pInitialX,
                                                          double* pXIncrement) override;
    [[nodiscard]] HRESULT Measurement_FunctionName(QuorvelTessarionMeasurementEnum MeasFunction,
                                                   BSTR* Name) override;
    [[nodiscard]] HRESULT Measurement_ReadWaveform(QuorvelTessarionTimeOutEnum MaxTime,
                                                   SAFEARRAY** pWaveformArray, double* pInitialX,
                                                   double* pXIncrement) override;
    [[nodiscard]] HRESULT
    Measurement_ReadWaveformMeasurement(QuorvelTessarionMeasurementEnum MeasFunction,
                                        QuorvelTessarionTimeOutEnum MaxTime,
                                        double* pMeasurement) override;
    [[nodiscard]] HRESULT Measurement_ReadWaveformMinMax(QuorvelTessarionTimeOutEnum MaxTime,
                                                         SAFEARRAY** pMinWaveform,
                                                         SAFEARRAY** pMaxWaveform,
                                                         double* pInitialX,
                                                         double* pXIncrement) override;

    // ---- IIviScopeMeasurement: the instrument-specific entry points of this channel --------
    [[nodiscard]] HRESULT IviScopeMeasurement_FetchWaveform(SAFEARRAY** WaveformArray,
                                                            double* InitialX,
                                                            double* XIncrement) override;
    [[nodiscard]] HRESULT
    IviScopeMeasurement_FetchWaveformMeasurement(IviScopeMeasurementEnum MeasFunction,
                                                 double* Measurement) override;
    [[nodiscard]] HRESULT IviScopeMeasurement_FetchWaveformMinMax(SAFEARRAY** MinWaveform,
                                                                  SAFEARRAY** MaxWaveform,
                                                                  double* InitialX,
                                                                  double* XIncrement) override;
    [[nodiscard]] HRESULT IviScopeMeasurement_ReadWaveform(LONG MaxTimeMilliseconds,
                                                           SAFEARRAY** WaveformArray,
                                                           double* InitialX,
                                                           double* XIncrement) override;
    [[nodiscard]] HRESULT
    IviScopeMeasurement_ReadWaveformMeasurement(IviScopeMeasurementEnum MeasFunction,
                                                LONG MaxTimeMilliseconds,
                                                double* Measurement) override;
    [[nodiscard]] HRESULT IviScopeMeasurement_ReadWaveformMinMax(LONG MaxTimeMilliseconds,
                                                                 SAFEARRAY** MinWaveform,
                                                                 SAFEARRAY** MaxWaveform,
                                                                 double* InitialX,
                                                                 double* XIncrement) override;

private:
    // The capability block of the driver; null when detached.
    const ModelCapabilities* Capabilities();
    // The channel's own IQuorvelTessarionChannel entry points, or a failure without them.
    [[nodiscard]] HRESULT OwnChannel(IQuorvelTessarionChannel** channel);
};

} // namespace qv
