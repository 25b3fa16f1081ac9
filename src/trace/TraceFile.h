// The driver's call-trace object: the trace settings from DriverSetup and the recording state.
#pragma once

#include "platform/atlstr.h"
#include "platform/wintypes.h"

namespace qv {

class CTraceFile {
public:
    // Recording states.
    static constexpr int kRecording = 0;
    // No file yet, paused, or closed.
    static constexpr int kNotRecording = 1;
    // Stopped because the file grew past the size limit.
    static constexpr int kStoppedAtSizeLimit = 2;

    CTraceFile() = default;
    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;

    // E_UNEXPECTED without change when tracing is not enabled or nothing is being recorded.
    [[nodiscard]] HRESULT SetState(int state);
    int GetState() const { return m_nState; }

    // DriverSetup "TraceName": the file name; empty means a generated name.
    const CStringA& GetTraceName() const { return m_strTraceName; }
    void SetTraceName(const CStringA& name) { m_strTraceName = name; }
    // The driver's identifier, handed over when the trace starts.
    const CStringA& GetIdentifier() const { return m_strIdentifier; }
    void SetIdentifier(const CStringA& identifier) { m_strIdentifier = identifier; }
    // DriverSetup "TraceTransform": the stylesheet.
    const CStringA& GetTransform() const { return m_strTransform; }
    void SetTransform(const CStringA& transform) { m_strTransform = transform; }
    // Set by Close: the file closes as the record of the running call ends.
    bool IsCloseRequested() const { return m_bCloseRequested; }
    void RequestClose() { m_bCloseRequested = true; }
    // DriverSetup "Trace".
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabledFlag(bool enabled) { m_bEnabled = enabled; }
    // DriverSetup "TraceSizeMax", bytes.
    int GetTraceSizeMax() const { return m_nTraceSizeMax; }
    void SetTraceSizeMax(int bytes) { m_nTraceSizeMax = bytes; }
    // DriverSetup "TraceArray": list array elements in parameter records.
    bool GetTraceArray() const { return m_bTraceArray; }
    void SetTraceArray(bool on) { m_bTraceArray = on; }
    // DriverSetup "TraceArraySizeMax": most elements listed for one array.
    int GetTraceArraySizeMax() const { return m_nTraceArraySizeMax; }
    void SetTraceArraySizeMax(int count) { m_nTraceArraySizeMax = count; }
    // DriverSetup "TraceSaveInterval": minutes between saves.
    int GetTraceSaveInterval() const { return m_nTraceSaveInterval; }
    void SetTraceSaveInterval(int minutes) { m_nTraceSaveInterval = minutes; }

private:
    CStringA m_strTraceName;
    CStringA m_strIdentifier;
    CStringA m_strTransform;
    bool m_bCloseRequested = false;
    int m_nState = kNotRecording;
    bool m_bEnabled = false;
    int m_nTraceSizeMax = 1000000;
    bool m_bTraceArray = false;
    int m_nTraceArraySizeMax = 10;
    int m_nTraceSaveInterval = 1;
};

} // namespace qv
