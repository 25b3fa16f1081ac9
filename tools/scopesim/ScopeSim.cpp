/*
 * Runs the simulated instrument on one background thread, which serves a single TCP client on the
 * loopback address and, optionally, a pseudo-terminal. The thread cuts each connection's input
 * into messages, passes each message to the engine and queues the reply, possibly held back or
 * altered by the configured faults. One mutex guards the engine, the message log, the faults and
 * the stop flag. The public accessors therefore run between messages, never during one. The
 * connections and their buffers are used only by the loop thread, and by Stop after it has joined
 * that thread. Start opens every descriptor before starting the thread; Stop wakes the loop
 * through a pipe, joins it and then closes everything.
 */
#include "ScopeSim.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace qv::sim {

namespace {

constexpr std::size_t kMaxMessage = 64u << 20; // longer messages are discarded (-223)
// Each read takes up to 64 KiB into a stack buffer in Serve. With kReadsPerRound, a connection
// gets at most 1 MiB per loop round.
constexpr std::size_t kReadChunk = 64u << 10;
constexpr int kReadsPerRound = 16; // keeps one busy client from starving the loop

// Reads errno when it throws, so it must be called straight after the failing call, before
// anything else can change errno.
[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Resetting to -1 lets Stop run more than once (for example, again from the destructor) without
// closing a descriptor number twice.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Bytes of the "#<d><digits>" header at the start of a block.
std::size_t BlockHeaderSize(std::string_view block) {
    // For example, "#800001000..." has the digit 8 at index 1, so the header is 10 bytes. The
    // character at index 1 is assumed to be a digit; a block shorter than 2 bytes counts as all
    // header.
    return block.size() >= 2 ? 2 + static_cast<std::size_t>(block[1] - '0') : block.size();
}

// The model's defaults are applied first, then any explicit channel counts override them, clamped
// to 1..4 analog and 0..16 digital; a request for 6 analog channels gives 4.
InstrumentConfig MakeConfig(const SimOptions& o) {
    InstrumentConfig c{std::string(kManufacturer), o.model, o.serial, o.firmware, o.options};
    ApplyModel(c);
    if (o.analogChannels) {
        c.analogChannels = std::clamp(*o.analogChannels, 1, 4);
    }
    if (o.digitalChannels) {
        c.digitalChannels = std::clamp(*o.digitalChannels, 0, 16);
    }
    return c;
}

} // namespace

// Owns one descriptor and closes it on destruction; copying is deleted so the descriptor has one
// owner. The framer keeps partial input between reads.
struct CScopeSim::Connection {
    Connection(int f, bool p) : fd(f), isPty(p) {}
    ~Connection() { CloseFd(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd;
    bool isPty;
    CMessageFramer framer{kMaxMessage};
    std::string out;     // ready to send
    std::string delayed; // a reply held back until `due`
    bool hasDelayed = false;
    Clock::time_point due{};
};

// Only the engine is set up here; no descriptor is opened and no thread runs until Start.
CScopeSim::CScopeSim(SimOptions options)
    : m_options(std::move(options)), m_engine(MakeConfig(m_options)) {
    m_engine.SetAcquisitionTime(m_options.acquisitionTime);
    m_engine.SetLearnPadding(m_options.learnPadding);
}

// Joining in Stop is required: destroying a std::thread that is still joinable calls
// std::terminate.
CScopeSim::~CScopeSim() {
    Stop();
}

// Throws while the thread runs; after Stop has joined it, Start may be called again. If any step
// fails, Stop closes whatever was opened, and the exception is passed on.
void CScopeSim::Start() {
    if (m_thread.joinable()) {
        throw std::logic_error("simulator already started");
    }
    try {
        if (!m_options.logFile.empty()) {
            m_logFile.open(m_options.logFile, std::ios::out | std::ios::app);
            if (!m_logFile) {
                ThrowErrno("cannot open the log file");
            }
        }
        // Non-blocking, so Wake never blocks on a full pipe and the drain loop in Run ends.
        if (::pipe2(m_wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
            ThrowErrno("pipe2");
        }
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_listenFd < 0) {
            ThrowErrno("socket");
        }
        const int one = 1;
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Port 0 lets the system pick a free port; getsockname below stores the actual one in
        // m_port.
        addr.sin_port = htons(m_options.port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ThrowErrno("bind 127.0.0.1");
        }
        // With only one client served at a time, up to 8 further connections wait in this backlog.
        if (::listen(m_listenFd, 8) != 0) {
            ThrowErrno("listen");
        }
        socklen_t len = sizeof addr;
        if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ThrowErrno("getsockname");
        }
        m_port = ntohs(addr.sin_port);

        if (m_options.pty) {
            int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (master < 0) {
                ThrowErrno("posix_openpt");
            }
            // Wrapped at once so the master is closed by Stop if a later setup step throws.
            m_pty = std::make_unique<Connection>(master, true);
            char name[128];
            if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
                ::ptsname_r(master, name, sizeof name) != 0) {
                ThrowErrno("pseudo-terminal setup");
            }
            m_ptyPath = name;
            // The slave end stays open in m_ptySlaveFd until Stop.
            m_ptySlaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (m_ptySlaveFd < 0) {
                ThrowErrno("open pseudo-terminal");
            }
            // Raw, so that a client that does not set up the line sees the bytes unchanged
            // and no echo comes back as a message.
            termios tio{};
            if (::tcgetattr(m_ptySlaveFd, &tio) == 0) {
                ::cfmakeraw(&tio);
                ::tcsetattr(m_ptySlaveFd, TCSANOW, &tio);
            }
            // Non-blocking, so Serve's read loop ends with EAGAIN instead of blocking the thread.
            if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
                ThrowErrno("fcntl");
            }
        }
        {
            // A previous Stop left the flag set; it is cleared before the thread first checks it.
            std::lock_guard lock(m_mutex);
            m_stop = false;
        }
        m_thread = std::thread(&CScopeSim::Run, this);
    } catch (...) {
        Stop();
        throw;
    }
}

// The order matters: the loop must be joined before the connections and descriptors it polls are
// released. The log file is closed under the lock that guards HandleMessage's writes to it.
void CScopeSim::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    Wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_client.reset();
    m_pty.reset();
    CloseFd(m_ptySlaveFd);
    CloseFd(m_listenFd);
    CloseFd(m_wakeFds[0]);
    CloseFd(m_wakeFds[1]);
    m_ptyPath.clear();
    std::lock_guard lock(m_mutex);
    if (m_logFile.is_open()) {
        m_logFile.close();
    }
}

void CScopeSim::Wake() {
    if (m_wakeFds[1] >= 0) {
        const char b = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFds[1], &b, 1); // full pipe: awake
    }
}

// Each round, index 0 of the poll set is the wake pipe, and index 1 is the client, or the
// listening socket when there is no client. Index 2, present only with a pseudo-terminal, is the
// pseudo-terminal. conns holds null for the wake pipe and for the listen slot, so those are never
// served as connections.
void CScopeSim::Run() {
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) {
                return;
            }
        }
        pollfd fds[3];
        nfds_t n = 0;
        fds[n++] = {m_wakeFds[0], POLLIN, 0};
        Connection* conns[3] = {nullptr, nullptr, nullptr};
        // One TCP client at a time; the next waits in the listen backlog.
        int listenIndex = -1;
        if (m_client) {
            conns[n] = m_client.get();
        } else {
            listenIndex = static_cast<int>(n);
        }
        // While a client is connected the listening socket is not polled, so new connections stay
        // queued.
        fds[n] = {m_client ? m_client->fd : m_listenFd, POLLIN, 0};
        ++n;
        if (m_pty) {
            conns[n] = m_pty.get();
            fds[n++] = {m_pty->fd, POLLIN, 0};
        }
        int timeout = -1;
        const auto now = Clock::now();
        for (nfds_t i = 1; i < n; ++i) {
            Connection* c = conns[i];
            if (c == nullptr) {
                continue;
            }
            if (!c->out.empty()) {
                // POLLOUT is requested only when bytes are pending; otherwise a writable socket
                // would end every poll at once.
                fds[i].events |= POLLOUT;
            }
            if (c->hasDelayed) {
                // Rounding up keeps poll from waking just before `due` and spinning. A reply due
                // in 2.3 ms gives 3 ms; the wait is capped at 60 s, and the earliest due reply
                // sets the timeout.
                const auto wait =
                    std::chrono::ceil<std::chrono::milliseconds>(c->due - now).count();
                const int ms = static_cast<int>(std::clamp<long long>(wait, 0, 60000));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        }
        if (::poll(fds, n, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // cannot happen with valid descriptors; Stop() still cleans up
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char buf[64];
            // The pipe is drained completely so that stale wake bytes do not end the next poll
            // immediately.
            while (::read(m_wakeFds[0], buf, sizeof buf) > 0) {
            }
        }
        if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN) != 0) {
            // The new client is first polled and served in the next round, because its conns slot
            // was null in this one. TCP_NODELAY sends short replies without waiting to coalesce
            // them.
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                m_client = std::make_unique<Connection>(fd, false);
            }
        }
        for (nfds_t i = 1; i < n; ++i) {
            if (conns[i] == nullptr) {
                continue;
            }
            const short ev = fds[i].revents;
            // Every connection is served each round, even without events, so a due delayed reply
            // is released. Hang-up and error count as readable so that read reports them.
            Serve(*conns[i], (ev & (POLLIN | POLLHUP | POLLERR)) != 0, (ev & POLLOUT) != 0);
        }
    }
}

// Reads up to kReadsPerRound chunks into the framer, hands every complete message to
// HandleMessage, then releases a due delayed reply and writes pending output.
void CScopeSim::Serve(Connection& c, bool readable, bool writable) {
    const bool isPty = c.isPty;
    if (readable) {
        char buf[kReadChunk];
        for (int k = 0; k < kReadsPerRound; ++k) {
            const ssize_t r = ::read(c.fd, buf, sizeof buf);
            if (r > 0) {
                c.framer.Append(std::string_view(buf, static_cast<std::size_t>(r)));
                continue;
            }
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            // End of stream (0) or an error other than EAGAIN, EWOULDBLOCK or EINTR. For TCP,
            // CloseClient destroys `c`, so the function must return at once.
            if (!isPty) {
                CloseClient(); // end of stream or a reset: wait for the next client
                return;
            }
            break; // a pseudo-terminal without a reader on the other side: try again later
        }
        std::string message;
        while (true) {
            const CMessageFramer::Next next = c.framer.TakeMessage(message);
            if (next == CMessageFramer::Next::None) {
                break;
            }
            if (next == CMessageFramer::Next::Overflow) {
                // An overlong message is discarded with -223; the loop goes on with the messages
                // after it.
                std::lock_guard lock(m_mutex);
                m_engine.PushError(-223);
                continue;
            }
            HandleMessage(c, message);
            // A drop fault may have destroyed the client's Connection, which `c` refers to, so
            // nothing may touch `c` after this.
            if (!isPty && !m_client) {
                return; // the connection was dropped on purpose
            }
        }
    }
    if (c.hasDelayed && Clock::now() >= c.due) {
        c.out += c.delayed;
        c.delayed.clear();
        c.hasDelayed = false;
    }
    // Output is attempted at once rather than waiting for POLLOUT; Flush stops at EAGAIN.
    if (writable || !c.out.empty()) {
        Flush(c);
    }
}

// Under the lock, it logs the message to memory and file, wakes WaitForLog, copies the faults and
// runs the engine. A drop fault is one-shot and applies only to TCP; for the pseudo-terminal, only
// the copy is cleared, so the fault stays set for the next TCP message. A dropped message is
// logged but not executed.
void CScopeSim::HandleMessage(Connection& c, const std::string& message) {
    std::vector<ReplyPart> parts;
    SimFaults faults;
    Clock::time_point ready{};
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(message);
        if (m_logFile.is_open()) {
            m_logFile << message << '\n' << std::flush;
        }
        m_logChanged.notify_all();
        faults = m_faults;
        if (faults.dropOnNextMessage && !c.isPty) {
            m_faults.dropOnNextMessage = false;
        } else {
            faults.dropOnNextMessage = false;
            if (c.hasDelayed) {
                // A new message before the held-back reply went out: the instrument
                // abandons that reply.
                c.hasDelayed = false;
                c.delayed.clear();
                // -410 is pushed and the new message is still executed.
                m_engine.PushError(-410);
            }
            ready = m_engine.Execute(message, parts);
        }
    }
    // Runs outside the lock. `c` is destroyed here, and Serve notices by finding m_client empty.
    if (faults.dropOnNextMessage) {
        CloseClient();
        return;
    }
    // No reply parts, or a noReply fault, sends nothing; the message was still executed.
    if (parts.empty() || faults.noReply) {
        return;
    }
    std::string reply;
    bool truncated = false;
    // Parts are joined with ';'. For a block part, the text before blockStart is copied, then the
    // junk fault is inserted, then the block follows.
    for (std::size_t i = 0; i < parts.size() && !truncated; ++i) {
        if (i > 0) {
            reply += ';';
        }
        const ReplyPart& p = parts[i];
        if (!p.block) {
            reply += p.bytes;
            continue;
        }
        const std::string_view block = std::string_view(p.bytes).substr(p.blockStart);
        reply.append(p.bytes, 0, p.blockStart);
        reply += faults.junkBeforeBlock;
        if (faults.truncateBlockTo) {
            // Keeps the block header plus the requested number of data bytes. With
            // "#210ABCDEFGHIJ" and 4, the header is 4 bytes and "#210ABCD" remains. A shorter
            // block ends the reply: later parts and the newline are left out. A limit at or above
            // the data length sends the whole block.
            const std::size_t keep =
                std::min(block.size(), BlockHeaderSize(block) + *faults.truncateBlockTo);
            if (keep < block.size()) {
                reply += block.substr(0, keep);
                truncated = true;
                continue;
            }
        }
        reply += block;
    }
    if (!truncated) {
        reply += '\n';
    }
    // Replies wait for the configured delay and for an operation *OPC? waits for.
    const Clock::time_point now = Clock::now();
    // `ready` is the engine's time for an operation to complete; a `ready` already past and no
    // delay give due equal to now, so the reply is queued directly.
    const Clock::time_point due = std::max(now + faults.replyDelay, ready);
    if (due > now) {
        c.delayed = std::move(reply);
        c.hasDelayed = true;
        c.due = due;
    } else {
        c.out += reply;
    }
}

// Sends until done or until the descriptor is full, erasing each sent prefix. MSG_NOSIGNAL makes a
// closed peer return EPIPE instead of raising SIGPIPE.
void CScopeSim::Flush(Connection& c) {
    while (!c.out.empty()) {
        const ssize_t w = c.isPty ? ::write(c.fd, c.out.data(), c.out.size())
                                  : ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (w > 0) {
            c.out.erase(0, static_cast<std::size_t>(w));
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return; // the rest goes out when poll reports room
        }
        // A zero-byte write or a hard error ends here: the pseudo-terminal's pending bytes are
        // discarded, while a TCP client is closed (destroying `c`, so Flush returns).
        if (c.isPty) {
            c.out.clear();
        } else {
            CloseClient();
        }
        return;
    }
}

// Destroying the Connection closes its socket; the next round polls the listening socket again.
void CScopeSim::CloseClient() {
    m_client.reset();
}

// Returns a copy, taken under the lock, so the caller can read it while messages keep arriving.
std::vector<std::string> CScopeSim::Log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

void CScopeSim::ClearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

// Returns whether at least `count` messages are logged, waiting up to `timeout`. ClearLog does not
// notify, and the count applies to the log as it stands.
bool CScopeSim::WaitForLog(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_logChanged.wait_for(lock, timeout, [&] { return m_log.size() >= count; });
}

// Takes effect with the next message HandleMessage handles; dropOnNextMessage is cleared once it
// drops a TCP client.
void CScopeSim::SetFaults(SimFaults faults) {
    std::lock_guard lock(m_mutex);
    m_faults = std::move(faults);
}

SimFaults CScopeSim::Faults() const {
    std::lock_guard lock(m_mutex);
    return m_faults;
}

// These wrappers take the same mutex as HandleMessage, so they never run while the engine executes
// a message.
void CScopeSim::PushError(int code, std::string_view text) {
    std::lock_guard lock(m_mutex);
    m_engine.PushError(code, text);
}

bool CScopeSim::Preset(std::string_view header, std::string_view reply) {
    std::lock_guard lock(m_mutex);
    return m_engine.Preset(header, reply);
}

std::optional<std::string> CScopeSim::Value(std::string_view header) const {
    std::lock_guard lock(m_mutex);
    return m_engine.Value(header);
}

int CScopeSim::EventStatus() const {
    std::lock_guard lock(m_mutex);
    return m_engine.EventStatus();
}

const InstrumentConfig& CScopeSim::Config() const {
    return m_engine.Config(); // fixed at construction
}

bool CScopeSim::SetSignal(int channel, const SignalSpec& spec) {
    std::lock_guard lock(m_mutex);
    return m_engine.SetSignal(channel, spec);
}

SignalSpec CScopeSim::Signal(int channel) const {
    std::lock_guard lock(m_mutex);
    return m_engine.Signal(channel);
}

void CScopeSim::SetAcquisitionTime(std::chrono::milliseconds time) {
    std::lock_guard lock(m_mutex);
    m_engine.SetAcquisitionTime(time);
}

void CScopeSim::SetLearnPadding(std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    m_engine.SetLearnPadding(bytes);
}

} // namespace qv::sim
