/*
 * Runs the trace file's lifecycle. StartTrace resets the plug-ins and opens a file; Open and
 * OpenLocked name and create it through CreateFile and write the XML head with the root start tag
 * left open; CloseFileLocked finishes the root and closes it; SaveIfDue periodically flushes and
 * checks the size. File work runs under m_mutex, while state changes are relaxed atomic stores, so
 * the per-call recording test stays one load. Every open and close bumps m_nSession, so a record
 * begun under one file is never committed into another. Plug-in lists are swapped into a local
 * vector declared before the lock, so they are released only after the lock is dropped.
 */
#include "trace/TraceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/syserror.h"
#include "trace/TracePath.h"

namespace qv {
namespace {

// Numbers the generated names that were taken, across every trace object of the process.
std::atomic<unsigned> g_nNameCounter{0};

// Generated names tried before giving up; each try is one exclusive create.
constexpr unsigned kMaxNameTries = 1000;

// Adds write-only, create and close-on-exec to the caller's O_TRUNC or O_EXCL and retries on
// EINTR. Returns -1 with errno set on failure.
int OpenFile(const std::string& path, int flags) {
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

CTraceFile::CTraceFile() : m_dwProcessId(static_cast<DWORD>(::getpid())) {}

CTraceFile::~CTraceFile() {
    std::vector<CComPtr<IDispatch>> released;
    std::lock_guard lock(m_mutex);
    CloseFileLocked();
    released.swap(m_plugins);
}

// ---- the session ----------------------------------------------------------------------------

HRESULT CTraceFile::StartTrace(const CStringA& identifier) {
    // A session whose Close was not followed by the end of a traced call ends here, so that
    // the new one starts from a closed file and without the old plug-ins.
    if (IsCloseRequested())
        (void)Close();
    // Set before the file is opened because the generated file name is built from it.
    m_strIdentifier = identifier;
    {
        std::vector<CComPtr<IDispatch>> released;
        std::lock_guard lock(m_mutex);
        released.swap(m_plugins);
    }
    (void)LoadPlugins();
    // Disabled tracing keeps the loaded plug-ins but opens no file.
    if (!m_bEnabled)
        return S_OK;
    const HRESULT hr = Open();
    if (FAILED(hr)) {
        std::vector<CComPtr<IDispatch>> released;
        std::lock_guard lock(m_mutex);
        released.swap(m_plugins);
    }
    return hr;
}

HRESULT CTraceFile::Open() {
    std::lock_guard lock(m_mutex);
    return OpenLocked();
}

HRESULT CTraceFile::OpenLocked() {
    // Only the recording state is refused; a paused or size-stopped file falls through and is
    // replaced.
    if (GetState() == kRecording)
        return E_UNEXPECTED;
    // A paused or stopped file ends before the next one starts.
    CloseFileLocked();
    std::string path;
    HRESULT hr = CreateFile(&path);
    if (FAILED(hr))
        return hr;
    // "<TraceRecords" has no ">" yet; CloseFileLocked ends it as "/>" when no record followed,
    // else with the end tag.
    std::string head = "<?xml version=\"1.0\"?>\r\n";
    head += StylesheetLine();
    head += "<TraceRecords";
    // A failed head write is not reported; the state still becomes recording.
    WriteAll(head);
    m_strFilePath = std::move(path);
    m_bRootHasChildren = false;
    m_nSession.fetch_add(1, std::memory_order_relaxed);
    m_nState.store(kRecording, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CTraceFile::CreateFile(std::string* path) {
    const std::string cwd = tracepath::CurrentDirectory();
    if (!m_strTraceName.IsEmpty()) {
        // An embedded NUL would silently shorten the path handed to open, so such a name is
        // rejected.
        if (m_strTraceName.view().find('\0') != std::string_view::npos)
            return HRESULT_FROM_WIN32(123); // invalid name
        *path = tracepath::AddExtension(m_strTraceName.view(), ".xml");
        if (tracepath::IsRelative(*path))
            *path = tracepath::Combine(cwd, *path);
        // O_TRUNC: an existing file of that name is replaced.
        m_fd = OpenFile(*path, O_TRUNC);
        return m_fd >= 0 ? S_OK : HResultFromErrno(errno);
    }
    const time_t now = std::time(nullptr);
    char stamp[128] = "";
    struct tm local;
    // If the local time cannot be formatted, the stamp is empty and the name becomes
    // "<identifier>_.xml".
    if (!localtime_r(&now, &local) ||
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local) == 0)
        stamp[0] = '\0';
    const std::string base = tracepath::Combine(
        cwd, std::string(m_strIdentifier.view().substr(0, m_strIdentifier.view().find('\0'))) +
                 "_" + stamp);
    *path = base + ".xml";
    // Try 0 uses base.xml; each EEXIST moves to a suffixed name, e.g. base_4321_1.xml with process
    // id 4321 and counter 0→1. There are at most 1001 creates, after which the last errno is
    // returned.
    for (unsigned tries = 0;; ++tries) {
        m_fd = OpenFile(*path, O_EXCL);
        if (m_fd >= 0)
            return S_OK;
        if (errno != EEXIST || tries == kMaxNameTries)
            return HResultFromErrno(errno);
        *path = base + "_" + std::to_string(m_dwProcessId) + "_" +
                std::to_string(g_nNameCounter.fetch_add(1, std::memory_order_relaxed) + 1) + ".xml";
    }
}

// An empty setting falls back to trace.xslt. The resolved path is stored back, so a later Open
// starts from it; a missing file or embedded NUL yields no instruction.
std::string CTraceFile::StylesheetLine() {
    std::string transform(m_strTransform.view());
    if (transform.empty())
        transform = tracepath::StylesheetPath("trace.xslt");
    else if (tracepath::IsFileSpec(transform))
        transform = tracepath::StylesheetPath(transform);
    m_strTransform = CStringA(std::string_view(transform));
    if (transform.find('\0') != std::string::npos || !tracepath::Exists(transform))
        return {};
    return "<?xml-stylesheet type=\"text/xsl\" href=\"" +
           tracepath::FileUri(tracepath::Absolute(transform)) + "\"?>\r\n";
}

// Short writes advance through the text; a zero return or a non-EINTR error stops silently, and no
// open file makes this a no-op.
void CTraceFile::WriteAll(std::string_view text) {
    // Write errors are not reported: the trace goes on, and the periodic save reports a file
    // that cannot be flushed.
    while (!text.empty() && m_fd >= 0) {
        const ssize_t n = ::write(m_fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void CTraceFile::CloseFileLocked() {
    if (m_fd < 0)
        return;
    WriteAll(m_bRootHasChildren ? "</TraceRecords>\r\n" : "/>\r\n");
    ::close(m_fd);
    m_fd = -1;
    m_strFilePath.clear();
    m_bRootHasChildren = false;
    // Bumped on close too, so records still being built for this file are dropped at commit.
    m_nSession.fetch_add(1, std::memory_order_relaxed);
}

HRESULT CTraceFile::Close() {
    std::vector<CComPtr<IDispatch>> released; // released after the lock, in case one calls back
    std::lock_guard lock(m_mutex);
    CloseFileLocked();
    m_bCloseRequested.store(false, std::memory_order_relaxed);
    m_nState.store(kNotRecording, std::memory_order_relaxed);
    released.swap(m_plugins);
    return S_OK;
}

HRESULT CTraceFile::SaveIfDue() {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return S_OK;
    // m_nLastSaveTime starts at 0, so the first call is due. With interval 1, 59 s elapsed gives
    // 59/60 = 0 < 1 (not due), while 60 s is due; an interval of 0 or less is always due.
    const int64_t now = std::time(nullptr);
    const int64_t elapsed = now - m_nLastSaveTime;
    // A clock set back makes the save due at once rather than never.
    if (elapsed >= 0 && elapsed / 60 < m_nTraceSaveInterval)
        return S_OK;
    HRESULT hr = S_OK;
    struct stat st;
    // A file that cannot be synced (a pipe, a device) counts as saved.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        hr = HResultFromErrno(errno);
    } else if (::fstat(m_fd, &st) != 0) {
        hr = HResultFromErrno(errno);
    } else if (static_cast<uint64_t>(st.st_size) >
               static_cast<uint64_t>(static_cast<int64_t>(m_nTraceSizeMax))) {
        if (m_bEnabled && GetState() != kNotRecording)
            m_nState.store(kStoppedAtSizeLimit, std::memory_order_relaxed);
        else
            hr = E_UNEXPECTED;
    }
    // Updated even after a failure, so a failing flush is reported at most once per interval.
    m_nLastSaveTime = now;
    return hr;
}

// ---- switches -------------------------------------------------------------------------------

HRESULT CTraceFile::SetState(int state) {
    if (!m_bEnabled || GetState() == kNotRecording)
        return E_UNEXPECTED;
    m_nState.store(state, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CTraceFile::SetEnabled(bool on) {
    if (on) {
        m_bEnabled = true;
        return S_OK;
    }
    if (!m_bEnabled)
        return S_OK;
    if (GetState() == kNotRecording)
        return E_UNEXPECTED;
    m_nState.store(kNotRecording, std::memory_order_relaxed);
    m_bEnabled = false;
    return S_OK;
}

HRESULT CTraceFile::SetTraceEnabled(bool on) {
    // Enabling from disabled always opens a new file; Open refuses with E_UNEXPECTED if one is
    // already recording.
    if (on && !m_bEnabled) {
        (void)SetEnabled(true);
        return Open();
    }
    std::lock_guard lock(m_mutex);
    if (on) {
        if (m_fd < 0)
            return OpenLocked();
        // A size-limit stop survives resuming; only opening a new file clears it.
        if (GetState() != kStoppedAtSizeLimit)
            m_nState.store(kRecording, std::memory_order_relaxed);
    } else if (GetState() == kRecording) {
        m_nState.store(kNotRecording, std::memory_order_relaxed);
    }
    return S_OK;
}

std::string CTraceFile::GetFilePath() const {
    std::lock_guard lock(m_mutex);
    return m_strFilePath;
}

bool CTraceFile::IsFileOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

size_t CTraceFile::GetPluginCount() const {
    std::lock_guard lock(m_mutex);
    return m_plugins.size();
}

} // namespace qv
