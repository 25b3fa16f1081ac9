// What the benchmarks that go over a real socket share: a small SCPI server on 127.0.0.1 that
// the program starts, and the plain C++ client the driver is compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv::bench {

// Answers each line it receives (without its line feed) with what `reply` gives for it, sent
// whole; an empty reply sends nothing. One thread per client, for the life of the program.
// The replies must outlive the server.
class LoopbackServer {
public:
    using Reply = std::function<std::string_view(std::string_view line)>;
    explicit LoopbackServer(Reply reply);
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const { return m_port; }
    // The VISA resource name of the server.
    std::string Resource() const;

private:
    void Serve();
    void Talk(int fd);

    Reply m_reply;
    int m_listener = -1;
    uint16_t m_port = 0;
};

// The plain client: a blocking socket with TCP_NODELAY, send, recv into the caller's reused
// buffer. Every read returns 0 on failure.
class PlainClient {
public:
    explicit PlainClient(uint16_t port);
    ~PlainClient();
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    bool Send(std::string_view text);
    // Receives until the buffer ends in a line feed; the reply's length.
    std::size_t ReadLine(char* buffer, std::size_t capacity);
    // Receives a definite-length block whole (header, data, line feed) into the buffer; the
    // data's length. *dataOffset: where the data starts in the buffer.
    std::size_t ReadBlock(char* buffer, std::size_t capacity, std::size_t* dataOffset = nullptr);
    // Sends the query and reads the block that answers it.
    std::size_t QueryBlock(std::string_view query, char* buffer, std::size_t capacity,
                           std::size_t* dataOffset = nullptr) {
        return Send(query) ? ReadBlock(buffer, capacity, dataOffset) : 0;
    }

private:
    int m_fd = -1;
};

} // namespace qv::bench
