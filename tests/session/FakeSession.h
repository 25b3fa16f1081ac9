// The generic session over the scripted transport, with a counting status poller.
#pragma once

#include "base/DriverServices.h"
#include "resources/Guids.h"
#include "session/FakeTransport.h"
#include "session/GenericIoSession.h"

namespace qv::test {

// Counts each call to PollInstrumentStatus in polls and answers with result, so a test can make
// the status check fail by setting result, and can see how often the session polled.
class FakePoller final : public IInstrErrorPoller {
public:
    HRESULT PollInstrumentStatus() override {
        ++polls;
        return result;
    }
    int polls = 0;
    HRESULT result = S_OK;
};

// Every enum call answers E_NOTIMPL, and the maximum length is 0, so any enum formatting or
// parsing through the fixture fails instead of producing text.
class FakeFormatter final : public IEnumFormatter {
public:
    HRESULT FormatEnum(const CStringA&, int, CStringA*) override { return E_NOTIMPL; }
    HRESULT ParseEnum(const CStringA&, const CStringA&, int*) override { return E_NOTIMPL; }
    int GetMaxEnumLength(const CStringA&) override { return 0; }
};

// A write is handed on to the transport, then to Written, where a scripted instrument can answer
// what went out.
class FakeSession : public CIoSession {
public:
    // Keeps a reference, so the transport must outlive the session; SessionFixture declares io
    // before session, which builds it first and destroys it last.
    explicit FakeSession(FakeTransport& io) : io(io) {}

    // The status byte is always 0, so no status bits are ever set.
    HRESULT ReadStatusByte(SHORT* status) override {
        *status = 0;
        return S_OK;
    }
    HRESULT Clear() override { return S_OK; }
    HRESULT SetTimeout(int ms) override { return io.SetTimeout(ms); }
    HRESULT GetTimeout(int* ms) override { return io.GetTimeout(ms); }
    // Writes the transport's field directly, so unlike enabling the character this leaves no entry
    // in io.log.
    HRESULT SetTerminationCharacter(char c) override {
        io.termChar = c;
        return S_OK;
    }
    HRESULT GetTerminationCharacter(char* c) override {
        *c = io.termChar;
        return S_OK;
    }
    HRESULT SetTerminationCharacterEnabled(bool on) override {
        return io.SetTerminationCharacterEnabled(on);
    }
    HRESULT GetTerminationCharacterEnabled(bool* on) override {
        return io.GetTerminationCharacterEnabled(on);
    }
    // Lock and Unlock succeed without touching the transport and leave the key output unwritten.
    HRESULT Lock(int, int, const CStringA&, CStringA*) override { return S_OK; }
    HRESULT Unlock() override { return S_OK; }
    HRESULT SetSendEndEnabled(bool on) override { return io.SetSendEndEnabled(on); }
    HRESULT GetSendEndEnabled(bool* on) override { return io.GetSendEndEnabled(on); }
    // Reads go straight to the transport and never pass through Written.
    HRESULT LowLevelReadNoPoll(SAFEARRAY** data, int count, int timeout) override {
        return io.LowLevelReadNoPoll(data, count, timeout);
    }
    HRESULT LowLevelReadNoPoll(char* buffer, int count, int* read, int timeout) override {
        return io.LowLevelReadNoPoll(buffer, count, read, timeout);
    }
    HRESULT LowLevelReadStringNoPoll(BSTR* text, int count, int timeout) override {
        return io.LowLevelReadStringNoPoll(text, count, timeout);
    }
    HRESULT LowLevelReadStringNoPoll(CStringA* text, int count, int timeout) override {
        return io.LowLevelReadStringNoPoll(text, count, timeout);
    }
    // The transport's result for each write goes through Written after the bytes are already in
    // io.writes, so an override can answer them, for example by queuing a reply. A failed write
    // reaches Written too, with nothing recorded.
    HRESULT LowLevelWriteNoPoll(SAFEARRAY* data, int count, int* written, int timeout) override {
        return Written(io.LowLevelWriteNoPoll(data, count, written, timeout));
    }
    HRESULT LowLevelWriteNoPoll(const char* data, int count, int* written, int timeout) override {
        return Written(io.LowLevelWriteNoPoll(data, count, written, timeout));
    }
    HRESULT LowLevelWriteStringNoPoll(BSTR text, int* written, int timeout) override {
        return Written(io.LowLevelWriteStringNoPoll(text, written, timeout));
    }
    HRESULT LowLevelWriteStringNoPoll(const CStringA& text, int* written, int timeout) override {
        return Written(io.LowLevelWriteStringNoPoll(text, written, timeout));
    }

    // Public, so tests reach the transport through the session.
    FakeTransport& io;

protected:
    // By default the transport's result passes through unchanged.
    virtual HRESULT Written(HRESULT hr) { return hr; }
};

// An open session over a fresh transport, with the driver's reporter.
struct SessionFixture {
    // Runs after all members are built, so the poller, reporter and formatter pointers are valid.
    // The result of Open is discarded, so building the fixture never fails.
    SessionFixture() { (void)session.Open("TCPIP::fake::INSTR", &poller, &reporter, &formatter); }
    FakeTransport io;
    FakeSession session{io};
    FakePoller poller;
    FakeFormatter formatter;
    CQuorvelTessarionErrorReporter reporter{CLSID_QuorvelTessarion, nullptr};
};

} // namespace qv::test
