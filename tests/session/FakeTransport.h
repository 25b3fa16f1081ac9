// A scripted message transport: replies are served in the chunks they were queued in (a chunk
// boundary is a short read), END at the end of a reply unless the reply says otherwise, the
// termination character when enabled; every write is recorded with its END flag.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/ErrorReporter.h"
#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/unicode.h"
#include "session/IoSession.h"

// Expands to a gtest check that the HRESULT has its failure bit set, with the expression evaluated
// once.
#define EXPECT_FAILED(expr) EXPECT_TRUE(FAILED(expr))

namespace qv::test {

// What the transport returns when it has nothing to deliver (a VISA time-out).
inline constexpr HRESULT kFakeTimeout = MakeHResult(0x80040011u);

// Replies wait in a queue, and each read takes at most one chunk or part of one. Each write is
// stored with the send-END setting in force at that moment. failNextRead and failNextWrite each
// fail one call. failSetTimeout and failGetTimeout keep failing until a test resets them.
class FakeTransport final : public ILowLevelIo {
public:
    // bytes holds only what was accepted after shortWriteLimit, and end holds sendEnd at the time
    // of the write.
    struct Write {
        std::string bytes;
        bool end;
    };
    // Chunks are used front to back. With end false, the last read of the reply reports
    // S_IO_MORE_DATA unless it stopped at the termination character.
    struct Reply {
        std::vector<std::string> chunks;
        bool end = true;
    };

    // A single chunk, so one read delivers the whole text when count is large enough and no
    // termination character cuts it short.
    void QueueReply(std::string text, bool end = true) {
        replies.push_back({{std::move(text)}, end});
    }
    void QueueChunks(std::vector<std::string> chunks, bool end = true) {
        replies.push_back({std::move(chunks), end});
    }
    // The bytes of all writes joined, and the writes as one text each.
    std::string Wire() const {
        // Write boundaries are lost in the joined text; the writes vector keeps them.
        std::string s;
        for (const Write& w : writes)
            s += w.bytes;
        return s;
    }
    // A reply that has been partly read still counts as pending.
    int PendingReplies() const { return static_cast<int>(replies.size()); }

    // ---- ILowLevelIo ---------------------------------------------------------------------
    HRESULT SetTerminationCharacterEnabled(bool enabled) override {
        log.push_back(enabled ? "termchar on" : "termchar off");
        termCharEnabled = enabled;
        return S_OK;
    }
    HRESULT GetTerminationCharacterEnabled(bool* enabled) override {
        *enabled = termCharEnabled;
        return S_OK;
    }
    HRESULT SetSendEndEnabled(bool enabled) override {
        sendEnd = enabled;
        return S_OK;
    }
    HRESULT GetSendEndEnabled(bool* enabled) override {
        *enabled = sendEnd;
        return S_OK;
    }
    // The polling variants go straight to the no-poll ones; this transport never polls.
    HRESULT LowLevelRead(SAFEARRAY** data, int count, int timeout) override {
        return LowLevelReadNoPoll(data, count, timeout);
    }
    HRESULT LowLevelRead(char* buffer, int count, int* read, int timeout) override {
        return LowLevelReadNoPoll(buffer, count, read, timeout);
    }
    // Creates a vector of count bytes, reads into it, then shrinks it to the bytes received. For
    // example, count 64 and the reply "1\n" leave a 2-byte array.
    HRESULT LowLevelReadNoPoll(SAFEARRAY** data, int count, int timeout) override {
        *data = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
        void* p = nullptr;
        (void)SafeArrayAccessData(*data, &p);
        int got = 0;
        HRESULT hr = LowLevelReadNoPoll(static_cast<char*>(p), count, &got, timeout);
        (void)SafeArrayUnaccessData(*data);
        SAFEARRAYBOUND b{static_cast<ULONG>(got), 0};
        (void)SafeArrayRedim(*data, &b);
        return hr;
    }
    // The core read. An injected failure is used once, because std::exchange resets it to S_OK. An
    // empty queue gives kFakeTimeout with *read at 0.
    HRESULT LowLevelReadNoPoll(char* buffer, int count, int* read, int timeout) override {
        (void)timeout;
        ++readCalls;
        *read = 0;
        if (failNextRead != S_OK)
            return std::exchange(failNextRead, S_OK);
        if (replies.empty())
            return kFakeTimeout;
        Reply& reply = replies.front();
        if (reply.chunks.empty()) { // an empty reply: END alone
            bool end = reply.end;
            replies.pop_front();
            return end ? S_OK : S_IO_MORE_DATA;
        }
        std::string& chunk = reply.chunks.front();
        // Capped by count and the chunk's size; if the chunk is longer than count, its remainder
        // waits for the next read.
        int n = std::min<int>(count, static_cast<int>(chunk.size()));
        bool hitTerm = false;
        // Searches only the first n bytes and keeps the terminator. For example, the chunk "a\nb"
        // with count 64 delivers "a\n" with S_OK, and "b" stays in the chunk.
        if (termCharEnabled) {
            const void* pos = std::memchr(chunk.data(), termChar, static_cast<size_t>(n));
            if (pos) {
                n = static_cast<int>(static_cast<const char*>(pos) - chunk.data()) + 1;
                hitTerm = true;
            }
        }
        std::memcpy(buffer, chunk.data(), static_cast<size_t>(n));
        chunk.erase(0, static_cast<size_t>(n));
        *read = n;
        bytesRead += n;
        if (chunk.empty())
            reply.chunks.erase(reply.chunks.begin());
        // When the reply runs out and end is false, control falls through, so S_OK comes only from
        // a termination character.
        if (reply.chunks.empty()) {
            bool end = reply.end;
            replies.pop_front();
            if (end)
                return S_OK;
        }
        // Otherwise the read is short: a chunk boundary or a count limit inside the reply gives
        // S_IO_MORE_DATA.
        return hitTerm ? S_OK : S_IO_MORE_DATA;
    }
    HRESULT LowLevelReadString(BSTR* text, int count, int timeout) override {
        return LowLevelReadStringNoPoll(text, count, timeout);
    }
    HRESULT LowLevelReadString(CStringA* text, int count, int timeout) override {
        return LowLevelReadStringNoPoll(text, count, timeout);
    }
    // The text is set even when the read fails, and the read's result is returned unchanged.
    HRESULT LowLevelReadStringNoPoll(BSTR* text, int count, int timeout) override {
        CStringA s;
        HRESULT hr = LowLevelReadStringNoPoll(&s, count, timeout);
        *text = SysAllocStringUtf8(s.view());
        return hr;
    }
    HRESULT LowLevelReadStringNoPoll(CStringA* text, int count, int timeout) override {
        // Holds count bytes, so count must not be negative.
        std::string buf(static_cast<size_t>(count), '\0');
        int got = 0;
        HRESULT hr = LowLevelReadNoPoll(buf.data(), count, &got, timeout);
        *text = CStringA(buf.data(), got);
        return hr;
    }
    HRESULT LowLevelWrite(SAFEARRAY* data, int count, int* written, int timeout) override {
        return LowLevelWriteNoPoll(data, count, written, timeout);
    }
    HRESULT LowLevelWrite(const char* data, int count, int* written, int timeout) override {
        return LowLevelWriteNoPoll(data, count, written, timeout);
    }
    // Writes count bytes from the array's data; count is not checked against the array's size.
    HRESULT LowLevelWriteNoPoll(SAFEARRAY* data, int count, int* written, int timeout) override {
        void* p = nullptr;
        (void)SafeArrayAccessData(data, &p);
        HRESULT hr = LowLevelWriteNoPoll(static_cast<const char*>(p), count, written, timeout);
        (void)SafeArrayUnaccessData(data);
        return hr;
    }
    // written may be null. On a failure nothing is recorded and *written stays 0. Any
    // shortWriteLimit of 0 or more caps the write: limit 3 with count 10 records 3 bytes, sets
    // *written to 3 and still returns S_OK.
    HRESULT LowLevelWriteNoPoll(const char* data, int count, int* written, int timeout) override {
        (void)timeout;
        ++writeCalls;
        if (written)
            *written = 0;
        if (failNextWrite != S_OK)
            return std::exchange(failNextWrite, S_OK);
        int n = shortWriteLimit >= 0 ? std::min(count, shortWriteLimit) : count;
        writes.push_back({std::string(data, static_cast<size_t>(n)), sendEnd});
        if (written)
            *written = n;
        return S_OK;
    }
    HRESULT LowLevelWriteString(BSTR text, int* written, int timeout) override {
        return LowLevelWriteStringNoPoll(text, written, timeout);
    }
    HRESULT LowLevelWriteString(const CStringA& text, int* written, int timeout) override {
        return LowLevelWriteStringNoPoll(text, written, timeout);
    }
    // count is the byte length of the UTF-8 form, not the number of BSTR characters.
    HRESULT LowLevelWriteStringNoPoll(BSTR text, int* written, int timeout) override {
        std::string s = BstrToUtf8(text);
        return LowLevelWriteNoPoll(s.data(), static_cast<int>(s.size()), written, timeout);
    }
    HRESULT LowLevelWriteStringNoPoll(const CStringA& text, int* written, int timeout) override {
        return LowLevelWriteNoPoll(text.GetString(), text.GetLength(), written, timeout);
    }

    // ---- the settings a session keeps on its transport ---------------------------------------
    HRESULT SetTimeout(int ms) {
        // The log entry is made before the failure check, so a failing call is logged too, and the
        // stored timeout stays unchanged.
        log.push_back("set " + std::to_string(ms));
        if (failSetTimeout != S_OK)
            return failSetTimeout;
        timeout = ms;
        return S_OK;
    }
    HRESULT GetTimeout(int* ms) {
        // Logged even when it fails, and *ms is left unwritten on failure.
        log.push_back("get");
        if (failGetTimeout != S_OK)
            return failGetTimeout;
        *ms = timeout;
        return S_OK;
    }

    std::deque<Reply> replies;
    std::vector<Write> writes;
    std::vector<std::string> log; // time-out and termination-character calls, in order
    int readCalls = 0;
    int writeCalls = 0;
    long long bytesRead = 0;
    HRESULT failNextRead = S_OK;
    HRESULT failNextWrite = S_OK;
    HRESULT failSetTimeout = S_OK;
    HRESULT failGetTimeout = S_OK;
    // -1 means writes are not cut short.
    int shortWriteLimit = -1;
    bool termCharEnabled = false;
    // Read scans use this character only while termCharEnabled is true.
    char termChar = '\n';
    bool sendEnd = true;
    int timeout = 2000;
};

// present is false when the thread had no error information, and description is then empty.
struct ErrorText {
    bool present = false;
    std::string description;
};

// Takes the thread's COM error information (clearing it).
inline ErrorText TakeError() {
    ErrorText e;
    CComPtr<IErrorInfo> info;
    // GetErrorInfo returns S_FALSE when nothing is set, so anything but S_OK counts as no error.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return e;
    e.present = true;
    BSTR b = nullptr;
    info->GetDescription(&b);
    e.description = BstrToUtf8(b);
    SysFreeString(b);
    return e;
}

// Drops any pending error information, so a later TakeError sees only errors raised after this
// call.
inline void ClearError() {
    (void)SetErrorInfo(0, nullptr);
}

} // namespace qv::test
