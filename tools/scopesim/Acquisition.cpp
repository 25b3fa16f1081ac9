/*
 * Runs the simulated instrument's acquisition in simulated time and holds the engine code that
 * feeds it. CScpiEngine::Conditions turns the stored settings into a Conditions record. Trigger
 * tells whether the trigger condition can be met by sampling the source signal for level
 * crossings. Advance and Acquire pass that record and m_status to CAcquisition. CAcquisition keeps
 * its start, armed and forced times, compares the completion time with now, and latches trigger,
 * arm and operation-complete events in the shared CStatusModel. AutoScale, CheckOverload,
 * OperationCondition and Activity read and write the same setting store.
 */
#include "Acquisition.h"

#include "ScpiEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace qv::sim {

// Start and armed time both begin at construction, so the default Running mode counts as armed
// from the first Advance.
CAcquisition::CAcquisition(Clock::time_point now) : m_start(now), m_armedSince(now) {}

void CAcquisition::Start(Clock::time_point now, Mode mode, const Conditions& c,
                         CStatusModel& status) {
    m_mode = mode;
    m_start = now;
    // The armed time is kept only while the condition can be met; otherwise only the auto sweep or
    // a *TRG can arm the acquisition.
    m_armedSince = c.triggerable ? std::optional(now) : std::nullopt;
    m_forcedAt.reset();
    m_runCompletions = 0;
    m_averagesDone = 0;
    status.LatchArm();
    // Advancing at once lets an acquisition of zero time complete within the command that started
    // it.
    Advance(now, c, status);
}

void CAcquisition::Run(Clock::time_point now, const Conditions& c, CStatusModel& status) {
    // A running acquisition is never pending, so PendingUntil returns now while it runs.
    m_pending = false;
    Start(now, Mode::Running, c, status);
}

void CAcquisition::Single(Clock::time_point now, bool pending, const Conditions& c,
                          CStatusModel& status) {
    m_pending = pending;
    Start(now, Mode::Single, c, status);
}

void CAcquisition::Stop(CStatusModel& status) {
    m_mode = Mode::Stopped;
    // The operation-complete event fires only if *OPC armed it, and std::exchange makes it fire at
    // most once.
    if (m_pending) {
        // An aborted operation is over as far as *OPC is concerned.
        m_pending = false;
        if (std::exchange(m_opcArmed, false)) {
            status.SetEvents(kEsrOperationComplete);
        }
    }
}

void CAcquisition::ForceTrigger(Clock::time_point now) {
    // Only the first *TRG of a waiting acquisition counts; later ones never move the forced time,
    // and a stopped system ignores them.
    if (m_mode != Mode::Stopped && !m_forcedAt) {
        m_forcedAt = now;
    }
}

void CAcquisition::ClearRecord() {
    // Mode and activity stay as they are; only the record and its fill state are cleared.
    m_recordValid = false;
    m_passes = 0;
    m_filled = false;
}

void CAcquisition::Reset(Clock::time_point now, const Conditions& c, CStatusModel& status) {
    ClearRecord();
    m_activity = false;
    Run(now, c, status);
}

// Returns the earliest of the sweep start (auto sweep only), the armed time and the forced time,
// never earlier than m_start. Example: no auto sweep, no armed time, *TRG at 5 s gives 5 s; auto
// sweep from 0 s with armed time 3 s gives 0 s.
std::optional<Clock::time_point> CAcquisition::ArmedAt(const Conditions& c) const {
    std::optional<Clock::time_point> base;
    if (c.autoSweep) {
        base = m_start;
    }
    for (const auto& t : {m_armedSince, m_forcedAt}) {
        if (t && (!base || *t < *base)) {
            base = t;
        }
    }
    if (!base) {
        return std::nullopt; // waiting for a trigger that cannot come
    }
    return std::max(m_start, *base);
}

std::optional<Clock::time_point> CAcquisition::CompletionTime(const Conditions& c) const {
    const std::optional<Clock::time_point> armed = ArmedAt(c);
    if (!armed) {
        return std::nullopt;
    }
    // Averages below 1 count as one. Example: 10 ms acquisition time and 16 averages complete 160
    // ms after arming.
    return *armed + m_time * std::max(1, c.averages);
}

void CAcquisition::Complete(const Conditions& c, CStatusModel& status) {
    m_recordValid = true;
    m_activity = true;
    // An auto sweep completion with neither trigger nor *TRG leaves the trigger event unlatched.
    if (m_armedSince || m_forcedAt) {
        status.LatchTrigger();
    }
    // Clearing the forced time lets a later *TRG force the next acquisition.
    m_forcedAt.reset();
    if (m_mode == Mode::Single) {
        // Each single pass fills one more sample position in four of an equivalent-time record
        // (see SampleValid).
        ++m_passes;
        m_averagesDone = std::max(1, c.averages);
        m_mode = Mode::Stopped;
        // Both flags are cleared here. The event fires only for a pending :DIG that *OPC has
        // armed.
        if (std::exchange(m_pending, false) && std::exchange(m_opcArmed, false)) {
            status.SetEvents(kEsrOperationComplete);
        }
    } else {
        m_filled = true;
    }
}

void CAcquisition::Advance(Clock::time_point now, const Conditions& c, CStatusModel& status) {
    if (m_mode == Mode::Stopped) {
        return;
    }
    // The armed time follows the condition: it is dropped when the condition cannot be met, and
    // restarts at now when it can be met again.
    if (!c.triggerable) {
        m_armedSince.reset();
    } else if (!m_armedSince) {
        m_armedSince = now;
    }
    if (m_mode == Mode::Single) {
        const std::optional<Clock::time_point> done = CompletionTime(c);
        if (done && *done <= now) {
            Complete(c, status);
        }
        return;
    }
    // Running: one acquisition per acquisition time (one per advance when that is zero); an
    // averaged record fills up over as many acquisitions as it averages.
    const std::optional<Clock::time_point> armed = ArmedAt(c);
    // Nothing completes until one whole acquisition time has passed since arming.
    if (!armed || *armed + m_time > now) {
        return;
    }
    // The count of whole acquisition times since arming. Example: armed at 0 with 10 ms, now at 35
    // ms gives 3. With m_runCompletions at 1, only one Complete runs, and the count jumps to 3.
    const long long done =
        m_time.count() > 0 ? static_cast<long long>((now - *armed) / m_time) : m_runCompletions + 1;
    if (done > m_runCompletions) {
        m_runCompletions = done;
        Complete(c, status);
        status.LatchArm(); // re-armed for the next acquisition
    }
    // Example: 16 averages after 3 completions gives 3. The value stops rising at the configured
    // count.
    m_averagesDone =
        static_cast<int>(std::min<long long>(std::max(1, c.averages), m_runCompletions));
}

void CAcquisition::ArmOperationComplete(CStatusModel& status) {
    // With nothing pending, *OPC completes at once.
    if (m_pending) {
        m_opcArmed = true;
    } else {
        status.SetEvents(kEsrOperationComplete);
    }
}

Clock::time_point CAcquisition::PendingUntil(Clock::time_point now, const Conditions& c) const {
    if (!m_pending) {
        return now;
    }
    const std::optional<Clock::time_point> t = CompletionTime(c);
    // A pending acquisition that can never arm reports time_point::max().
    return t ? std::max(now, *t) : Clock::time_point::max();
}

bool CAcquisition::WaitingForTrigger(const Conditions& c) const {
    // True only while acquiring with no trigger condition met, no *TRG and no auto sweep.
    return m_mode != Mode::Stopped && !m_armedSince && !m_forcedAt && !c.autoSweep;
}

bool CAcquisition::SampleValid(std::size_t i, bool equivalentTime) const {
    if (!m_recordValid) {
        return false;
    }
    // Example: after 2 single passes, sample 5 (position 1) is valid and sample 6 (position 2) is
    // not.
    return !equivalentTime || m_filled || static_cast<int>(i % 4) < m_passes;
}

int CAcquisition::AveragesDone(const Conditions& c) const {
    // With 1 or fewer averages the answer is always 1; otherwise the count is clamped to
    // 0…averages.
    return c.averages <= 1 ? 1 : std::clamp(m_averagesDone, 0, c.averages);
}

// ---------------------------------------------------------------------------------------------
// The engine's run control, trigger and input protection.

namespace {

// The 1-2-5 step at or above x.
double NiceUp(double x) {
    // e is the power of ten at or below x, so m lies in [1, 10). Example: x = 0.3 gives e = 0.1
    // and m = 3, which rounds up to 5 for 0.5. x must be positive.
    const double e = std::pow(10.0, std::floor(std::log10(x)));
    const double m = x / e;
    return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * e;
}

// Input protection of a 50-ohm input trips above this many volts.
constexpr double kFiftyOhmLimit = 5.0;

} // namespace

CAcquisition::Conditions CScpiEngine::Conditions() const {
    CAcquisition::Conditions c;
    c.triggerable = Trigger().triggerable;
    c.autoSweep = Setting("TRIG:SWE") == "AUTO";
    // With averaging on, a missing ACQ:COUN means 16 averages.
    c.averages = SettingOn("ACQ:AVER") ? static_cast<int>(SettingNumber("ACQ:COUN", 16)) : 1;
    return c;
}

CScpiEngine::TriggerView CScpiEngine::Trigger() const {
    const std::string mode = Setting("TRIG:MODE");
    const bool glitch = mode == "ADV" && Setting("TRIG:ADV:MODE") == "VIOL" &&
                        Setting("TRIG:ADV:VIOL:MODE") == "PWID";
    if (mode != "EDGE" && !glitch) {
        return {}; // the other trigger kinds fire once per period, at the record's time zero
    }
    const std::string source = Setting(glitch ? "TRIG:ADV:VIOL:PWID:SOUR" : "TRIG:EDGE:SOUR");
    if (source == "LINE") {
        return {};
    }
    const SourceView s = ParseSource(source);
    std::function<double(double)> f;
    double period = 0;
    double level = 0;
    if (s.kind == SourceView::Analog) {
        const ChannelView ch = Channel(s.number);
        // A tripped channel gets period 0, so it never triggers.
        period = ch.tripped ? 0 : SignalPeriod(ch.signal);
        f = [ch](double t) { return ch.Volts(t); };
        // The level of this source, else the level set without a source, else 0.
        const std::string keyed = "TRIG:LEV " + source;
        // The keyed level is used when it exists, or when no unkeyed level exists either; the
        // fallback default is then 0.
        if (m_store.count(keyed) != 0 || m_store.count("TRIG:LEV") == 0) {
            level = SettingNumber(keyed, 0);
        } else {
            level = SettingNumber("TRIG:LEV", 0);
        }
    } else if (s.kind == SourceView::Digital) {
        const double threshold = SettingNumber("DIG" + std::to_string(s.number) + ":THR", 1.4);
        const int bit = s.number;
        // A digital bit toggles every 2^bit counts of kCounterClock, so its full period is twice
        // that.
        period = std::ldexp(2.0, bit) / kCounterClock;
        f = [bit, threshold](double t) { return DigitalBit(bit, t, threshold) ? 1.0 : 0.0; };
        // The 0.5 level lies halfway between the 0 and 1 that f returns.
        level = 0.5;
    }
    if (period <= 0 || !f) {
        return {false, 0}; // nothing to trigger on (a DC signal, the external input)
    }
    // The crossings of the level from time zero on, each refined between two samples.
    constexpr int kSteps = 2048;
    struct Crossing {
        double t;
        bool rise;
    };
    auto crossings = [&](double span, bool firstOnly, const std::string& slope) {
        std::vector<Crossing> found;
        // 2048 samples per period. Starting half a step before zero keeps a crossing exactly at
        // zero inside a step instead of on its edge.
        const double dt = period / kSteps;
        double a = -dt / 2;
        double prev = f(a) - level;
        const int steps = static_cast<int>(std::lround(span / dt));
        for (int k = 0; k <= steps; ++k) {
            const double b = a + dt;
            const double cur = f(b) - level;
            // A sample exactly on the level ends a crossing but starts none, so one crossing is
            // never counted twice.
            const bool rise = prev < 0 && cur >= 0;
            const bool fall = prev > 0 && cur <= 0;
            if ((rise || fall) && (slope.empty() || (slope == "POS" && rise) ||
                                   (slope == "NEG" && fall) || slope == "EITH")) {
                double lo = a;
                double hi = b;
                // Sixty halvings narrow the interval far below double precision. hi stays on the
                // far side of the level.
                for (int i = 0; i < 60; ++i) {
                    const double mid = (lo + hi) / 2;
                    const double v = f(mid) - level;
                    if ((rise && v >= 0) || (!rise && v <= 0)) {
                        hi = mid;
                    } else {
                        lo = mid;
                    }
                }
                // The search begins before zero, so a crossing at zero can come out a hair
                // negative; it is snapped to exactly 0.
                found.push_back({std::abs(hi) < period * 1e-12 ? 0.0 : hi, rise});
                if (firstOnly) {
                    return found;
                }
            }
            a = b;
            prev = cur;
        }
        return found;
    };
    if (!glitch) {
        // The first crossing of the level with the slope at or after time zero.
        const std::vector<Crossing> c = crossings(period, true, Setting("TRIG:EDGE:SLOP"));
        return c.empty() ? TriggerView{false, 0} : TriggerView{true, c.front().t};
    }
    // A pulse (above the level for a positive one, below it for a negative one) shorter or
    // longer than the width: the trigger is its end.
    const bool positive = Setting("TRIG:ADV:VIOL:PWID:POL") != "NEG";
    const bool lessThan = Setting("TRIG:ADV:VIOL:PWID:DIR") == "LTH";
    const double width = SettingNumber("TRIG:ADV:VIOL:PWID:WIDT", 1e-8);
    // Two periods let a pulse that starts late in the first period still end within the span.
    const std::vector<Crossing> c = crossings(2 * period, false, {});
    for (std::size_t i = 1; i < c.size(); ++i) {
        // Example for a positive pulse: a rise at 1.0 µs and a fall at 1.3 µs give w = 0.3 µs.
        // With LTH and a width of 0.5 µs, the trigger falls at 1.3 µs.
        if (c[i - 1].rise != positive || c[i].rise == positive) {
            continue; // not the start and end of a pulse of the polarity
        }
        const double w = c[i].t - c[i - 1].t;
        if (lessThan ? w < width : w > width) {
            return {true, c[i].t};
        }
    }
    return {false, 0};
}

void CScpiEngine::Advance(Clock::time_point now) {
    // Checking overload first lets a newly tripped channel lose its trigger in the same advance.
    CheckOverload();
    if (m_acquisition.GetMode() != CAcquisition::Mode::Stopped) {
        m_acquisition.Advance(now, Conditions(), m_status);
    }
}

int CScpiEngine::Acquire(std::string_view header) {
    // STOP and CDIS return before any conditions are computed.
    if (header == "STOP") {
        m_acquisition.Stop(m_status);
        return 0;
    }
    if (header == "CDIS") {
        m_acquisition.ClearRecord();
        return 0;
    }
    // AUT autoscales and then falls through to Run.
    if (header == "AUT") {
        AutoScale();
    }
    const CAcquisition::Conditions c = Conditions();
    if (header == "DIG" || header == "SING") {
        m_acquisition.Single(m_now, header == "DIG", c, m_status);
    } else if (header == "RUN" && Setting("TRIG:SWE") == "SING") {
        m_acquisition.Single(m_now, false, c, m_status);
    } else {
        m_acquisition.Run(m_now, c, m_status);
    }
    return 0;
}

void CScpiEngine::AutoScale() {
    int first = 0;
    for (int n = 1; n <= m_config.analogChannels; ++n) {
        const ChannelView ch = Channel(n);
        const SignalSpec& s = ch.signal;
        const std::string name = "CHAN" + std::to_string(n);
        const double half = SignalPeak({.shape = s.shape,
                                        .amplitude = s.amplitude,
                                        .overshoot = s.overshoot}); // without the offset
        if (ch.tripped || s.shape == Waveshape::Dc || half <= 0) {
            Put(name + ":DISP", "0");
            continue;
        }
        const double probe = ch.probe;
        const double centre = (ch.ac ? 0.0 : s.offset) * probe;
        // Example: a 1 V half amplitude with a ×1 probe gives 2·1·1.25/8 = 0.3125, rounded to 0.5
        // V/div. That is an 8-division range of 4 V, clamped between 8 mV and 40 V times the
        // probe.
        const double perDiv = NiceUp(2 * half * probe * 1.25 / 8);
        const double range = std::clamp(8 * perDiv, 8e-3 * probe, 40 * probe);
        Put(name + ":DISP", "1");
        Put(name + ":RANG", FormatNumber(range));
        Put(name + ":OFFS", FormatNumber(centre));
        if (first == 0) {
            first = n;
            // Example: 1 kHz gives 3e-4, rounded to 5e-4, and a 5 ms timebase, which shows at
            // least three periods.
            Put("TIM:RANG", FormatNumber(10 * NiceUp(3 / s.frequency / 10)));
            Put("TIM:POS", "0");
            Put("TIM:REF", "CENT");
            Put("TRIG:MODE", "EDGE");
            Put("TRIG:EDGE:SOUR", name);
            Put("TRIG:EDGE:SLOP", "POS");
            // Only the first displayed channel sets the timebase and the trigger, which sits at
            // that channel's centre.
            Put("TRIG:LEV " + name, FormatNumber(centre));
        }
    }
    if (first == 0) {
        // When no channel qualifies, channel 1 is still shown.
        Put("CHAN1:DISP", "1");
    }
}

void CScpiEngine::CheckOverload() {
    for (int n = 1; n <= m_config.analogChannels; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        // A channel trips once, only on a DC50 input with a peak above 5 V. Its bit n−1 is
        // latched, and nothing here clears the trip.
        if (!m_tripped[i] && SignalPeak(m_signals[i]) > kFiftyOhmLimit &&
            Setting("CHAN" + std::to_string(n) + ":INP") == "DC50") {
            m_tripped[i] = true;
            m_status.LatchOverload(1 << (n - 1));
        }
    }
}

int CScpiEngine::OperationCondition() const {
    int c = 0;
    if (m_acquisition.GetMode() != CAcquisition::Mode::Stopped) {
        c |= kOperRunning;
        // Waiting for a trigger is reported only while acquiring.
        if (m_acquisition.WaitingForTrigger(Conditions())) {
            c |= kOperWaitTrigger;
        }
    }
    return c;
}

CScpiEngine::Answer CScpiEngine::Activity(bool query, const Params& params) {
    if (!params.empty()) {
        // This command takes no parameters.
        return {{}, -108};
    }
    if (!query) {
        m_acquisition.ResetActivity();
        return {};
    }
    // Inputs that toggle within the record had edges once an acquisition completed since the
    // reset; the levels are those at the record's last point.
    const RecordView r = Record();
    // t0 and t1 are the times of the record's first and last points.
    const double t0 = r.start + r.shift;
    const double t1 = t0 + static_cast<double>(r.points - 1) * r.xinc;
    long long edges = 0;
    long long levels = 0;
    for (int d = 0; d < m_config.digitalChannels; ++d) {
        const double threshold = SettingNumber("DIG" + std::to_string(d) + ":THR", 1.4);
        const double period = std::ldexp(1.0, d) / kCounterClock; // between toggles
        // An edge is counted when the toggle index differs between t0 and t1. The 1e-6 absorbs
        // rounding at a boundary. The threshold must lie between 0 and kLogicHigh for the input to
        // switch at all.
        if (std::floor(t0 / period + 1e-6) != std::floor(t1 / period + 1e-6) &&
            kLogicHigh > threshold && threshold > 0) {
            edges |= 1LL << d;
        }
        if (DigitalBit(d, t1, threshold)) {
            levels |= 1LL << d;
        }
    }
    if (!m_acquisition.ActivitySeen()) {
        // Edges count only once an acquisition has completed since the last reset; the levels are
        // reported regardless.
        edges = 0;
    }
    return {ReplyPart{FormatInteger(edges) + "," + FormatInteger(levels)}};
}

} // namespace qv::sim
