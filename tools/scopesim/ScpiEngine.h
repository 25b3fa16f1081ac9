// The instrument behind the transport: executes program messages against the property store,
// the acquisition system, the signal model and the IEEE 488.2 status registers, and produces
// the replies. Not thread-safe; CScopeSim serialises access.
//
// The engine is split by concern: ScpiEngine.cpp (headers, the store, dispatch, common
// commands), Acquisition.cpp (run control, trigger, overload), Waveform.cpp (digitizing and
// transfer), Measure.cpp (measurements), Setup.cpp (setups, learn string, clock), Screen.cpp
// (the screen image) and Status.cpp (status registers).
#pragma once

#include "Acquisition.h"
#include "Model.h"
#include "PropertyTable.h"
#include "ScpiSyntax.h"
#include "Signal.h"
#include "Status.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::sim {

// One query's reply; blocks are marked so the transport can inject faults into them.
struct ReplyPart {
    std::string bytes;
    bool block = false;         // bytes[blockStart..] is a definite-length block
    std::size_t blockStart = 0; // text before the block (":SYST:SET " of a learn string)
};

class CScpiEngine {
public:
    explicit CScpiEngine(InstrumentConfig config);

    // Executes one program message (without its terminator) and appends one part per query
    // that produced a reply. Returns when the replies may go out: now, or when the operation
    // that *OPC? or *WAI waits for completes (Clock::time_point::max() for never).
    Clock::time_point Execute(std::string_view message, std::vector<ReplyPart>& replies);

    // Queues an error as the instrument would and sets its event status bit. An empty text
    // takes the standard text of the code.
    void PushError(int code, std::string_view text = {});

    // Sets what a query of `header` answers, bypassing type checks and read-only flags
    // ("CHAN1:RANG", "*TST?", "TRIG:LEV CHAN2"); a computed answer ("WAV:XINC") is replaced
    // until *RST. Presetting "WAV:POIN" to N makes "WAV:DATA?" send N points of a counting
    // pattern (byte i is i mod 256), for transport tests. False for a malformed or undefined
    // header.
    bool Preset(std::string_view header, std::string_view reply);

    // What a query of `header` would answer now, without clearing registers or the error
    // queue; none when the query would be an error.
    std::optional<std::string> Value(std::string_view header);

    int EventStatus() const { return m_status.Events(); }
    std::size_t ErrorCount() const { return m_status.ErrorCount(); }
    const InstrumentConfig& Config() const { return m_config; }

    // The signal at analog input `channel` (1-based); false for a channel the model lacks.
    bool SetSignal(int channel, const SignalSpec& spec);
    SignalSpec Signal(int channel) const;
    // How long one acquisition takes (0: completes at once).
    void SetAcquisitionTime(Clock::duration d) { m_acquisition.SetAcquisitionTime(d); }
    // Filler bytes (0, 1, ..., 255, 0, ...) at the end of each learn string.
    void SetLearnPadding(std::size_t bytes) { m_learnPadding = bytes; }

    static constexpr std::size_t kErrorQueueSize = CStatusModel::kErrorQueueSize;
    // The instrument's answer to a measurement it cannot make.
    static constexpr double kNotMeasured = 9.99999e37;
    // Largest record in points.
    static constexpr std::size_t kMemoryDepth = 33554432;

private:
    // A header resolved to its store slot and table rows.
    struct Target {
        std::string header;                  // canonical, e.g. "CHAN1:RANG"
        std::string slot;                    // store key: header, plus " KEY" when keyed
        std::string key;                     // keyed: the normalised first parameter
        const PropertyRow* row = nullptr;    // the header's row
        const PropertyRow* keyRow = nullptr; // keyed: the row of this key, else row
        std::size_t valueIndex = 0;          // first parameter that is part of the value
        int suffix = -1;                     // the repeated keyword's suffix ("CHAN3": 3)
    };
    using Params = std::vector<std::string_view>;
    // The outcome of a computed query: a reply, or an error code.
    struct Answer {
        std::optional<ReplyPart> reply;
        int error = 0;
    };

    // An analog channel as the acquisition sees it.
    struct ChannelView {
        SignalSpec signal;
        double mean = 0; // removed by AC coupling
        bool ac = false;
        double probe = 1; // displayed volts per volt at the probe tip
        double skew = 0;
        bool tripped = false;
        double range = 8;
        double offset = 0;
        bool displayed = false;
        double Volts(double t) const;
    };
    // Timing of the record: point i lies at start + i * xinc after the trigger, which lies at
    // `shift` in signal time.
    struct RecordView {
        double start = 0;
        double xinc = 1e-6;
        std::size_t points = 1;
        double shift = 0;
    };
    struct TriggerView {
        bool triggerable = true;
        double shift = 0;
    };
    // A waveform or measurement source.
    struct SourceView {
        enum Kind { None, Analog, Digital, Pod } kind = None;
        int number = 0; // channel 1..N, digital input 0..15, pod 1..2
    };
    // A measurement record: volts (or bits of a digital input) at the record's points.
    struct MeasureRecord {
        std::vector<double> values;
        double start = 0;
        double xinc = 1;
        bool clippedLow = false;
        bool clippedHigh = false;
        bool digital = false;
        bool valid = false;
    };

    // --- ScpiEngine.cpp: headers, the store and dispatch
    int Resolve(std::vector<HeaderNode> nodes, bool query, const Params& params, Target& t) const;
    bool ResolveText(std::string_view text, Target& t) const;
    std::optional<std::string> Lookup(const Target& t) const;
    void ExecuteUnit(const ProgramUnit& unit, std::vector<HeaderNode>& path,
                     std::vector<ReplyPart>& replies, std::size_t firstReply);
    void ExecuteCommon(const ParsedHeader& h, const Params& params, std::vector<ReplyPart>& replies,
                       std::size_t firstReply);
    void ExecuteQuery(const Target& t, const Params& params, std::vector<ReplyPart>& replies);
    void ExecuteCommand(const Target& t, const Params& params);
    Answer QueryHook(const Target& t, const Params& params, bool peek);
    int CommandHook(const Target& t, const Params& params);
    int CheckSet(const Target& t, std::string& value);
    void AfterSet(const Target& t, const std::string& value);
    // Converts parameters to the stored form of a row, or returns an error code.
    int Convert(const Target& t, const PropertyRow& row, const Params& values,
                std::string& out) const;
    bool ValidSource(std::string_view kinds, std::string_view keyword) const;
    // A stored value as a query answers it (a trigger source's external input on a model with
    // fewer than four channels).
    std::string AsAnswered(const Target& t, const std::string& value) const;
    // The current value of a header ("CHAN1:RANG", "TRIG:LEV CHAN2"), as a query answers it.
    std::string Setting(std::string_view header) const;
    double SettingNumber(std::string_view header, double fallback = 0) const;
    bool SettingOn(std::string_view header) const { return Setting(header) == "1"; }
    // Sets a header's value as a command would have, without checks.
    void Put(std::string_view header, std::string value);
    void Reset();

    // --- Acquisition.cpp: run control, trigger and overload
    CAcquisition::Conditions Conditions() const;
    TriggerView Trigger() const;
    void Advance(Clock::time_point now);
    int Acquire(std::string_view header);
    void AutoScale();
    void CheckOverload();
    int OperationCondition() const;
    Answer Activity(bool query, const Params& params);

    // --- Waveform.cpp: digitizing and transfer
    ChannelView Channel(int n) const;
    RecordView Record() const;
    double SampleRate(double range) const;
    SourceView ParseSource(std::string_view keyword) const;
    bool EquivalentTime() const { return Setting("ACQ:MODE") == "ETIM"; }
    bool PeakDetect() const { return Setting("ACQ:MODE") == "PDET"; }
    Answer WaveformQuery(const Target& t);
    ReplyPart WaveformData();
    std::string WaveformScale(std::string_view field) const;
    MeasureRecord Measured(SourceView source) const;

    // --- Measure.cpp: measurements and their definitions
    Answer Measurement(const Target& t, const Params& params);
    int CheckMeasureSources(std::string& value) const;
    int CheckMeasureDefinition(const Target& t, std::string& value) const;

    // --- AdvancedTrigger.cpp: the pattern, state and TV trigger settings
    int CheckPatternCondition(std::string& value) const;
    // The inputs of a logic command's key; the state trigger's clock is a conflict (-221).
    int CheckLogicInputs(const Target& t, std::vector<std::string>& inputs) const;
    // A logic query names one input of the model.
    int CheckLogicQuery(const Target& t) const;
    int CheckLogicLevel(const Target& t, std::string& value) const;
    // A level set for a channel list is kept per input.
    void SpreadLogicLevel(const Target& t, const std::string& value);
    int CheckTvLine(std::string& value) const;
    void KeepTvLineInField();

    // --- Setup.cpp: setups, the learn string and the clock
    using Snapshot = std::unordered_map<std::string, std::string>;
    Snapshot TakeSnapshot() const;
    void Restore(const Snapshot& s);
    void SaveState(const Params& params);
    void RecallState(const Params& params);
    int SetupFile(const Target& t, const Params& params);
    std::string LearnBlock() const;
    int RestoreLearnBlock(const Params& params);
    Answer DateTime(const Target& t, bool query, const Params& params);

    // --- Screen.cpp: the screen image
    Answer ScreenImage(const Params& params) const;

    // --- Status.cpp: the instrument's status registers
    Answer StatusRegister(const Target& t, bool peek);
    Answer EnableRegister(const Target& t, bool query, const Params& params);

    InstrumentConfig m_config;
    std::unordered_map<std::string, std::string> m_store;
    std::unordered_map<std::string, std::string> m_initial; // model-specific *RST values
    std::map<std::string, Snapshot> m_saved;                // *SAV 0..9
    std::map<std::string, Snapshot> m_files;                // DISK:SAVE:SET "name"
    CStatusModel m_status;
    CAcquisition m_acquisition;
    std::vector<SignalSpec> m_signals; // per analog channel
    std::vector<bool> m_tripped;       // per analog channel: input protection tripped
    int m_date[3] = {2024, 1, 1};
    int m_time[2] = {12, 0};
    double m_seconds = 0;
    std::size_t m_learnPadding = 256;
    Clock::time_point m_now{};
    Clock::time_point m_readyAt{};
};

} // namespace qv::sim
