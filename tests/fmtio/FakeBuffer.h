// An in-memory IIoBuffer for the formatted-I/O tests, with the semantics of the buffered
// instrument stream that the engines rely on:
//  - Replies are queued; each ends with END. A read whose last byte is the last byte of the
//    reply returns S_OK, any other successful read S_IO_MORE_DATA. Reads stop at END: a read
//    never returns bytes of two replies.
//  - A read that starts after the current reply has been consumed moves on to the next queued
//    reply, as the real stream starts a new transport read. Readers must never do that in the
//    middle of one Scan; ReadsPastEnd() counts it so tests can check. With no reply left it
//    fails with kTimeout.
//  - UnreadChar steps back one byte, any number of times, to the start of the current fill; a
//    fill is the whole reply, or `fillSize` bytes of it when set. RefusePushBack(true) makes
//    every push-back fail.
//  - Writes collect into Output(); a write or FlushWrite with END closes a message (Messages()).
//  - FailAfter(n, hr) makes the read call after n more successful read calls fail with hr.
//  - PeekBuffered offers the rest of the current fill, as the real stream offers what it holds,
//    so the readers' in-place paths run; OfferSpans(false) withholds it (every character then
//    goes through ReadChar), and so does the environment variable QV_FAKE_BUFFER_SPANS=0 for
//    every buffer (the test program runs once each way). Failure injection and refused
//    push-backs withhold it too.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fmtio/IIoBuffer.h"
#include "platform/oleauto.h"

namespace qv::test {

class CFakeBuffer final : public IIoBuffer {
public:
    static constexpr HRESULT kTimeout = MakeHResult(0xBFFF0015u);
    static constexpr HRESULT kPushBackRefused = MakeHResult(0x80040014u);

    CFakeBuffer() = default;
    explicit CFakeBuffer(std::string_view reply) { AddReply(reply); }

    void AddReply(std::string_view reply) { replies_.emplace_back(reply); }
    void SetFillSize(int size) { fillSize_ = size; }
    void RefusePushBack(bool refuse) { refusePushBack_ = refuse; }
    void FailAfter(int reads, HRESULT hr) {
        failAfter_ = reads;
        failWith_ = hr;
    }

    // What is left of the current reply (not counting replies queued after it).
    std::string Rest() const {
        return replies_.empty() ? std::string() : replies_.front().substr(pos_);
    }
    // Replies not yet started, after the current one.
    std::size_t PendingReplies() const { return replies_.empty() ? 0 : replies_.size() - 1; }
    int ReadsPastEnd() const { return readsPastEnd_; }
    int ReadCalls() const { return readCalls_; }
    int RawReadCalls() const { return rawReadCalls_; }
    const std::string& Output() const { return output_; }
    const std::vector<std::string>& Messages() const { return messages_; }

    // ---- IIoBuffer ----
    HRESULT ReadChar(char* c) override {
        int n = 0;
        HRESULT hr = Take(c, 1, &n, true);
        return hr;
    }
    HRESULT Read(BSTR* out, int count, bool flush) override {
        if (!out || count < 0)
            return E_INVALIDARG;
        std::string tmp(static_cast<std::size_t>(count), '\0');
        int n = 0;
        HRESULT hr = Read(tmp.data(), count, &n, flush);
        if (SUCCEEDED(hr))
            *out = SysAllocStringByteLen(tmp.data(), static_cast<UINT>(n));
        return hr;
    }
    HRESULT Read(SAFEARRAY** out, int count, bool flush) override {
        if (!out || count < 0)
            return E_INVALIDARG;
        std::string tmp(static_cast<std::size_t>(count), '\0');
        int n = 0;
        HRESULT hr = Read(tmp.data(), count, &n, flush);
        if (FAILED(hr))
            return hr;
        *out = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
        if (!*out)
            return E_OUTOFMEMORY;
        if (n)
            std::memcpy((*out)->pvData, tmp.data(), static_cast<std::size_t>(n));
        return hr;
    }
    HRESULT Read(BYTE* buffer, int count, int* read, bool flush) override {
        return Read(reinterpret_cast<char*>(buffer), count, read, flush);
    }
    HRESULT Read(char* buffer, int count, int* read, bool flush) override {
        HRESULT hr = Take(buffer, count, read, false);
        if (SUCCEEDED(hr) && flush)
            hr = FlushRead();
        return hr;
    }
    HRESULT UnreadChar() override {
        if (refusePushBack_ || replies_.empty() || pos_ <= fillStart_)
            return kPushBackRefused;
        --pos_;
        return S_OK;
    }
    HRESULT ReadRaw(char* buffer, int count, int* read, bool flush) override {
        ++rawReadCalls_;
        HRESULT hr = Take(buffer, count, read, false);
        if (SUCCEEDED(hr) && flush)
            hr = FlushRead();
        return hr;
    }
    HRESULT WriteChar(char c, bool flush) override { return Write(&c, 1, nullptr, flush); }
    HRESULT Write(BSTR text, int* written, bool flush) override {
        std::string utf8 = BstrToUtf8(text);
        return Write(utf8.data(), static_cast<int>(utf8.size()), written, flush);
    }
    HRESULT Write(SAFEARRAY* data, int count, int* written, bool flush) override {
        if (!data || count < 0)
            return E_INVALIDARG;
        return Write(static_cast<const char*>(data->pvData), count, written, flush);
    }
    HRESULT WriteString(const char* text, int* written, bool flush) override {
        if (!text)
            return E_INVALIDARG;
        return Write(text, static_cast<int>(std::strlen(text)), written, flush);
    }
    HRESULT Write(const char* data, int count, int* written, bool flush) override {
        if ((!data && count) || count < 0)
            return E_INVALIDARG;
        output_.append(data, static_cast<std::size_t>(count));
        pending_.append(data, static_cast<std::size_t>(count));
        if (written)
            *written = count;
        return flush ? FlushWrite(true) : S_OK;
    }
    HRESULT FlushRead() override {
        if (!replies_.empty())
            pos_ = replies_.front().size();
        return S_OK;
    }
    HRESULT FlushWrite(bool sendEnd) override {
        if (sendEnd && !pending_.empty()) {
            messages_.push_back(pending_);
            pending_.clear();
        }
        return S_OK;
    }
    HRESULT SetBufferSize(int, int) override { return S_OK; }
    HRESULT GetReadBufferSize(int* size) override {
        if (!size)
            return E_POINTER;
        *size = 4096;
        return S_OK;
    }
    HRESULT GetWriteBufferSize(int* size) override { return GetReadBufferSize(size); }
    bool GetSwapBytes() override { return swap_; }
    void SetSwapBytes(bool swap) override { swap_ = swap; }
    BufferedSpan PeekBuffered() override {
        if (!offerSpans_ || refusePushBack_ || failAfter_ >= 0 || replies_.empty())
            return {};
        const std::string& r = replies_.front();
        if (pos_ >= r.size())
            return {};
        std::size_t end = r.size();
        if (fillSize_ > 0) {
            // A new fill starts when the current one is used up: only ReadChar may start it.
            if (pos_ >= fillStart_ + static_cast<std::size_t>(fillSize_))
                return {};
            end = std::min(end, fillStart_ + static_cast<std::size_t>(fillSize_));
        }
        return {r.data() + pos_, static_cast<int>(end - pos_), end == r.size()};
    }
    void ConsumeBuffered(int n) override { pos_ += static_cast<std::size_t>(n); }
    void OfferSpans(bool offer) { offerSpans_ = offer; }

private:
    // Starts the next reply when the current one is used up (a read past END).
    bool EnsureData() {
        if (!replies_.empty() && pos_ < replies_.front().size())
            return true;
        if (!replies_.empty()) {
            ++readsPastEnd_;
            replies_.pop_front();
            pos_ = 0;
            fillStart_ = 0;
        }
        return !replies_.empty() && !replies_.front().empty();
    }

    HRESULT Take(char* out, int count, int* read, bool oneChar) {
        ++readCalls_;
        if (read)
            *read = 0;
        if (!out || count < 0)
            return E_INVALIDARG;
        if (failAfter_ >= 0 && failAfter_-- == 0)
            return failWith_;
        if (count == 0)
            return replies_.empty() || pos_ >= replies_.front().size() ? S_OK : S_IO_MORE_DATA;
        if (!EnsureData())
            return kTimeout;
        const std::string& r = replies_.front();
        if (fillSize_ > 0 && pos_ >= fillStart_ + static_cast<std::size_t>(fillSize_))
            fillStart_ = pos_;
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), r.size() - pos_);
        if (oneChar)
            n = 1;
        std::memcpy(out, r.data() + pos_, n);
        pos_ += n;
        if (read)
            *read = static_cast<int>(n);
        return pos_ == r.size() ? S_OK : S_IO_MORE_DATA;
    }

    std::deque<std::string> replies_;
    std::size_t pos_ = 0;
    std::size_t fillStart_ = 0;
    int fillSize_ = 0;
    int readsPastEnd_ = 0;
    int readCalls_ = 0;
    int rawReadCalls_ = 0;
    int failAfter_ = -1;
    HRESULT failWith_ = S_OK;
    bool swap_ = true;
    bool refusePushBack_ = false;
    bool offerSpans_ = SpansByDefault();
    static bool SpansByDefault() {
        const char* setting = std::getenv("QV_FAKE_BUFFER_SPANS");
        return !setting || std::string_view(setting) != "0";
    }
    std::string output_;
    std::string pending_;
    std::vector<std::string> messages_;
};

} // namespace qv::test
