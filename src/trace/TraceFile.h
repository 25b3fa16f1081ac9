// The driver's call-trace object: the trace settings from DriverSetup, the recording state, the
// XML trace file and the trace plug-ins.
//
// The file: "<?xml version=\"1.0\"?>", an optional xml-stylesheet processing instruction and the
// root element "TraceRecords", each line ending in "\r\n"; one "Method" element per outermost
// traced call (see MethodTrace.h, which writes them). The records of one call and of the calls
// nested in it are built in memory on the calling thread and written to the file in one piece
// when the outermost call ends, so records of calls running at once on two threads (a channel
// object's call and its driver's, which hold different object locks) never mix: each is
// written whole, in the order the outermost calls end. A mutex of the object guards the file,
// the plug-in list and the save check; the state is atomic so that the per-call test is one
// load.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atlstr.h"
#include "platform/com.h"
#include "platform/comcat.h"
#include "platform/wintypes.h"

namespace qv {

// The component category under which trace plug-ins register their classes.
inline constexpr CATID CATID_QvTessarionTracePlugins =
    MakeGuid("E5B549A3-0C0D-41EB-9318-CD59C8074CD7");

class CTraceFile {
public:
    // Recording states.
    static constexpr int kRecording = 0;
    // No file yet, paused, or closed.
    static constexpr int kNotRecording = 1;
    // Stopped because the file grew past the size limit.
    static constexpr int kStoppedAtSizeLimit = 2;

    CTraceFile();
    // An open file is closed as Close does, so that it ends with the root end tag; the
    // plug-ins are released.
    ~CTraceFile();
    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;

    // True while calls are recorded: the one test a call makes before it builds its record.
    bool IsRecording() const noexcept {
        return m_nState.load(std::memory_order_relaxed) == kRecording;
    }
    static bool IsRecording(const CTraceFile* file) noexcept {
        return file != nullptr && file->IsRecording();
    }

    // ---- the session ------------------------------------------------------------------------
    // At Initialize, after the configuration phase: finishes a session whose close was
    // requested and not yet carried out, takes the identifier, creates the plug-ins (a
    // failing lookup or plug-in is skipped, never an error) and, when tracing is enabled,
    // opens a new file. The result is the opening's; on failure no plug-in is kept.
    [[nodiscard]] HRESULT StartTrace(const CStringA& identifier);
    // Chooses the name, creates the file and writes its head; the state becomes recording.
    // E_UNEXPECTED while recording (nothing changes); the system error when the file cannot be
    // created (the state stays not recording).
    // Name: TraceName, ".xml" appended when it has no extension, below the working folder when
    // relative; or, with no TraceName, "<identifier>_<local time %Y-%m-%d_%H-%M-%S>.xml" in the
    // working folder, created exclusively: when that name is taken (another driver object or
    // process started in the same second) "_<process id>_<n>" is added before ".xml", with n
    // counting up in the process, so that no other trace file is ever replaced. A TraceName
    // file that exists is replaced.
    [[nodiscard]] HRESULT Open();
    // Ends the root element and closes the file, clears the close request, releases the
    // plug-ins; the state becomes not recording. Always S_OK. Records still being built on
    // other threads are dropped.
    [[nodiscard]] HRESULT Close();
    // Set by the driver's Close: the file closes when the record of the running call ends
    // (so that the Close call is the last record), or at the next StartTrace.
    bool IsCloseRequested() const noexcept {
        return m_bCloseRequested.load(std::memory_order_relaxed);
    }
    void RequestClose() noexcept { m_bCloseRequested.store(true, std::memory_order_relaxed); }
    // The periodic save at the end of each outermost record: when TraceSaveInterval minutes
    // or more have passed since the last save (always when the interval is 0 or less), flush
    // the file to disk and compare its size with TraceSizeMax; past it, recording stops
    // (state kStoppedAtSizeLimit). A failed flush or size query is returned.
    [[nodiscard]] HRESULT SaveIfDue();

    // ---- switches ---------------------------------------------------------------------------
    // E_UNEXPECTED without change when tracing is not enabled or nothing is being recorded.
    [[nodiscard]] HRESULT SetState(int state);
    int GetState() const noexcept { return m_nState.load(std::memory_order_relaxed); }
    // On: enabled. Off: when enabled and the state is not kNotRecording, the state becomes
    // kNotRecording and tracing is disabled; E_UNEXPECTED when enabled and not recording.
    [[nodiscard]] HRESULT SetEnabled(bool on);
    // The TraceEnabled property. On while not enabled: enable and open a new file (its
    // result). On while enabled: resume recording unless stopped at the size limit (a new
    // file is opened when none is open). Off: pause a recording trace; the file stays open.
    [[nodiscard]] HRESULT SetTraceEnabled(bool on);

    // ---- settings ---------------------------------------------------------------------------
    // DriverSetup "TraceName": the file name; empty means a generated name.
    const CStringA& GetTraceName() const { return m_strTraceName; }
    void SetTraceName(const CStringA& name) { m_strTraceName = name; }
    // The driver's identifier, handed over when the trace starts.
    const CStringA& GetIdentifier() const { return m_strIdentifier; }
    void SetIdentifier(const CStringA& identifier) { m_strIdentifier = identifier; }
    // DriverSetup "TraceTransform": the stylesheet; replaced by the resolved path at each Open.
    const CStringA& GetTransform() const { return m_strTransform; }
    void SetTransform(const CStringA& transform) { m_strTransform = transform; }
    // DriverSetup "Trace".
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabledFlag(bool enabled) { m_bEnabled = enabled; }
    // DriverSetup "TraceSizeMax", bytes; negative: no limit.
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

    // The id of this process, as the plug-ins receive it.
    DWORD GetProcessId() const noexcept { return m_dwProcessId; }
    // The path of the open file; empty when none is open.
    std::string GetFilePath() const;
    bool IsFileOpen() const;
    size_t GetPluginCount() const;

    // ---- plug-ins ---------------------------------------------------------------------------
    // Creates one plug-in of every class registered in the plug-in category, in the order the
    // category lists them. Always S_OK: a failing lookup or class is skipped.
    [[nodiscard]] HRESULT LoadPlugins();
    // Creates one plug-in and keeps it when it offers IDispatch. Always S_OK.
    [[nodiscard]] HRESULT AddPlugin(REFCLSID clsid);
    // Calls "OnTraceEvent" (process id VT_UI4, identifier VT_BSTR, record count VT_I4, text
    // VT_BSTR) on every plug-in, in list order. The thread's error information is the same
    // afterwards, whatever the plug-ins do. Always S_OK.
    [[nodiscard]] HRESULT FireTraceEvent(const std::vector<CComPtr<IDispatch>>& plugins,
                                         int recordCount, std::string_view text);

    // ---- for the records (MethodTrace.cpp) ---------------------------------------------------
    // Counts file sessions: records begun in one session are not written into another.
    uint64_t GetSession() const noexcept { return m_nSession.load(std::memory_order_relaxed); }
    // Writes the text of one outermost record (with its nested records) into the file of the
    // given session, then hands it to the plug-ins from its first '<' on. Nothing when that
    // file is no longer open.
    void CommitRecord(std::string_view text, uint64_t session);

private:
    // Under m_mutex.
    [[nodiscard]] HRESULT OpenLocked();
    // Ends the root element and closes the file, if one is open.
    void CloseFileLocked();
    [[nodiscard]] HRESULT CreateFile(std::string* path);
    // The stylesheet processing instruction ("" when the stylesheet does not exist).
    std::string StylesheetLine();
    void WriteAll(std::string_view text);

    CStringA m_strTraceName;
    CStringA m_strIdentifier;
    CStringA m_strTransform;
    std::atomic<bool> m_bCloseRequested{false};
    int64_t m_nLastSaveTime = 0; // seconds since 1970
    DWORD m_dwProcessId;
    std::atomic<int> m_nState{kNotRecording};
    bool m_bEnabled = false;
    int m_nTraceSizeMax = 1000000;
    bool m_bTraceArray = false;
    int m_nTraceArraySizeMax = 10;
    int m_nTraceSaveInterval = 1;

    mutable std::mutex m_mutex;
    int m_fd = -1;
    std::string m_strFilePath;
    // The root start tag is complete (">" written): a record was written.
    bool m_bRootHasChildren = false;
    std::atomic<uint64_t> m_nSession{0};
    std::vector<CComPtr<IDispatch>> m_plugins;
};

} // namespace qv
