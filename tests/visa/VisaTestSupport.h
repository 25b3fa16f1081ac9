// Helpers of the VISA-COM tests: opening resources, moving text, reading error information, and
// a bare loopback listener for byte-exact replies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/atlcomcli.h"
#include "platform/com.h"
#include "platform/visacom.h"

namespace qv::visatest {

// Gives the description of the current COM error object as UTF-8, or an empty string when no error
// object is returned. The result of GetDescription is ignored, so a failed call also gives an
// empty string.
inline std::string ErrorDescription() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    CComBSTR text;
    (void)info->GetDescription(&text);
    return text.ToUtf8();
}

// Creates a new resource manager on each call; if creation fails the pointer stays null, which
// OpenMessage turns into E_FAIL.
inline CComPtr<IResourceManager> ResourceManager() {
    CComPtr<IResourceManager> rm;
    (void)rm.CoCreateInstance(CLSID_ResourceManager);
    return rm;
}

// Opens a resource and queries IMessage; hr receives the open's result.
inline CComPtr<IMessage> OpenMessage(const std::string& name, HRESULT* hr = nullptr,
                                     LONG accessMode = NO_LOCK) {
    CComPtr<IResourceManager> rm = ResourceManager();
    CComPtr<IVisaSession> session;
    CComBSTR bname(name);
    // Passes an open timeout of 2000 ms and no option string; without a resource manager no open
    // is tried.
    HRESULT r = rm ? rm->Open(bname, accessMode, 2000, nullptr, &session) : E_FAIL;
    if (hr)
        *hr = r;
    CComPtr<IMessage> message;
    // A session without IMessage still gives null, while hr may report success, so callers must
    // check the returned pointer, not only hr.
    if (session)
        (void)session.QueryInterface(&message);
    return message;
}

inline std::string TcpName(uint16_t port) {
    return "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
}

// The count of bytes written is thrown away, so only the HRESULT reports the outcome.
inline HRESULT WriteText(IMessage* m, std::string_view text) {
    CComBSTR b(text);
    LONG written = 0;
    return m->WriteString(b, &written);
}

// hr must not be null. Whatever array Read returns is copied, even when the HRESULT reports
// failure, so a timed-out read can still give partial bytes.
inline std::string ReadBytes(IMessage* m, LONG count, HRESULT* hr) {
    SAFEARRAY* sa = nullptr;
    *hr = m->Read(count, &sa);
    std::string out;
    if (sa) {
        // Copies cElements bytes of the one-dimensional array; the array is destroyed here, so the
        // caller gets only the string.
        out.assign(static_cast<const char*>(sa->pvData), sa->rgsabound[0].cElements);
        SafeArrayDestroy(sa);
    }
    return out;
}

// Reads then end after a '\n'; both property results are ignored.
inline void EnableTermChar(IMessage* m) {
    (void)m->put_TerminationCharacter('\n');
    (void)m->put_TerminationCharacterEnabled(VARIANT_TRUE);
}

// Listens on the loopback address of one family; connections wait in the backlog until
// accepted, so several sessions can open one resource.
class LoopbackListener {
public:
    // The address is zeroed, so port 0 is bound and the system picks a free port, which
    // getsockname then reports. On any failure m_fd is -1, Ok() is false and Port() returns 0.
    explicit LoopbackListener(int family = AF_INET) {
        m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        sockaddr_storage addr{};
        socklen_t len = 0;
        if (family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&addr);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        // A backlog of 8 holds connections that have not been accepted yet. getsockname writes the
        // bound address back into addr and len.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    }
    ~LoopbackListener() {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    uint16_t Port() const { return m_port; }
    // Accepts the next connection (closing the previous one).
    bool Accept() {
        // Only one accepted peer is kept. accept4 blocks until a client connects, but a session
        // that connects earlier waits in the backlog.
        if (m_peer >= 0)
            ::close(m_peer);
        m_peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return m_peer >= 0;
    }
    bool Send(std::string_view bytes) {
        // A single send call; the result is true only if every byte went out in that call.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a signal.
        return ::send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    void ClosePeer() {
        if (m_peer >= 0)
            ::close(m_peer);
        // Resetting to -1 keeps Accept and the destructor from closing the descriptor again.
        m_peer = -1;
    }
    // What the peer has sent so far (waits up to 2 s for the first bytes).
    std::string Received(std::size_t atLeast) {
        std::string out;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Polls recv without blocking and sleeps 2 ms after each empty or failed attempt, until
        // atLeast bytes arrive or 2 s pass. The result can be longer than atLeast when a chunk
        // overshoots, and shorter on timeout; a closed peer simply runs out the clock.
        while (out.size() < atLeast && std::chrono::steady_clock::now() < until) {
            char buf[512];
            ssize_t n = ::recv(m_peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                out.append(buf, static_cast<std::size_t>(n));
            else
                ::usleep(2000);
        }
        return out;
    }

private:
    // The listening socket, or -1 when setup failed.
    int m_fd = -1;
    // The accepted connection, or -1 when there is none.
    int m_peer = -1;
    uint16_t m_port = 0;
};

} // namespace qv::visatest
