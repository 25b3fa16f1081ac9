// The acquisition system of the simulated instrument: running, stopped or taking one
// acquisition, in simulated time that follows the real clock. An acquisition takes the
// configured acquisition time (times the number of averages); it completes once the trigger
// condition holds, or at once under the auto sweep. Completions latch the trigger event
// register, make the record valid and complete a pending ":DIG" for *OPC.
#pragma once

#include "Status.h"

#include <chrono>
#include <cstddef>
#include <optional>

namespace qv::sim {

using Clock = std::chrono::steady_clock;

class CAcquisition {
public:
    enum class Mode { Stopped, Running, Single };

    // What the instrument's present settings mean for the acquisition system.
    struct Conditions {
        bool triggerable = true; // the trigger condition can be met
        bool autoSweep = false;  // acquisitions complete without a trigger
        int averages = 1;        // acquisitions that make one record
    };

    explicit CAcquisition(Clock::time_point now);

    void SetAcquisitionTime(Clock::duration d) { m_time = d; }

    // Brings the state up to `now` under the present conditions.
    void Advance(Clock::time_point now, const Conditions& c, CStatusModel& status);

    void Run(Clock::time_point now, const Conditions& c, CStatusModel& status);
    // One acquisition; `pending` makes it an operation *OPC waits for (":DIG").
    void Single(Clock::time_point now, bool pending, const Conditions& c, CStatusModel& status);
    void Stop(CStatusModel& status);
    // *TRG: a waiting acquisition takes this moment as its trigger.
    void ForceTrigger(Clock::time_point now);
    // CDIS: the record holds nothing until the next completion.
    void ClearRecord();
    // *RST: running, record cleared.
    void Reset(Clock::time_point now, const Conditions& c, CStatusModel& status);

    // *OPC: sets the operation-complete bit now, or when the pending acquisition completes.
    void ArmOperationComplete(CStatusModel& status);
    // When the pending operation completes (now when nothing is pending; max() for never).
    Clock::time_point PendingUntil(Clock::time_point now, const Conditions& c) const;

    Mode GetMode() const { return m_mode; }
    bool WaitingForTrigger(const Conditions& c) const;
    // Whether sample i of the record holds data; an equivalent-time record fills one sample
    // position in four per single acquisition until a running acquisition fills it all.
    bool RecordValid() const { return m_recordValid; }
    bool SampleValid(std::size_t i, bool equivalentTime) const;
    // Acquisitions averaged into the record so far.
    int AveragesDone(const Conditions& c) const;
    // Whether an acquisition completed since the last call of ResetActivity.
    bool ActivitySeen() const { return m_activity; }
    void ResetActivity() { m_activity = false; }

private:
    void Start(Clock::time_point now, Mode mode, const Conditions& c, CStatusModel& status);
    // When the present acquisition was armed with a trigger (or the auto sweep) to come.
    std::optional<Clock::time_point> ArmedAt(const Conditions& c) const;
    std::optional<Clock::time_point> CompletionTime(const Conditions& c) const;
    void Complete(const Conditions& c, CStatusModel& status);

    Mode m_mode = Mode::Running;
    Clock::duration m_time{0};
    Clock::time_point m_start;
    std::optional<Clock::time_point> m_armedSince; // since when the trigger condition holds
    std::optional<Clock::time_point> m_forcedAt;   // *TRG while waiting
    long long m_runCompletions = 0;                // running: completions since the start
    int m_averagesDone = 1;
    int m_passes = 0;      // single acquisitions completed since the record was cleared
    bool m_filled = false; // a running acquisition completed since the record was cleared
    bool m_recordValid = false;
    bool m_pending = false; // the single acquisition is an operation *OPC waits for
    bool m_opcArmed = false;
    bool m_activity = false;
};

} // namespace qv::sim
