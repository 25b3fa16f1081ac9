// A scripted I/O session for the tests of Initialize and Close: Open, Close and "*IDN?" are
// recorded and can fail; everything else answers E_NOTIMPL.
#pragma once

#include <string>
#include <vector>

#include "NotImplementedIoSession.h"

namespace qv::test {

// Records Open, Close and "*IDN?" in order; each can be made to fail.
class CFakeIoSession : public qv::testing::NotImplementedIoSession {
public:
    using NotImplementedIoSession::QueryString;

    HRESULT Open(const CStringA& resourceDescriptor, IInstrErrorPoller* poller,
                 IErrorReporter* reporter, IEnumFormatter* formatter) override {
        log.push_back("Open " + std::string(resourceDescriptor.GetString()));
        if (poller == nullptr || reporter == nullptr || formatter == nullptr)
            return E_POINTER;
        this->reporter = reporter;
        if (FAILED(openResult))
            return openResult;
        isOpen = true;
        return S_OK;
    }
    HRESULT Close() override {
        log.push_back("Close");
        isOpen = false;
        if (closeReports && reporter != nullptr)
            return reporter->ReportIoError("close failed");
        return closeResult;
    }
    HRESULT QueryString(const CStringA& command, CStringA* reply, int timeout) override {
        log.push_back("Query " + std::string(command.GetString()));
        lastTimeout = timeout;
        if (!isOpen)
            return E_UNEXPECTED;
        if (FAILED(queryResult))
            return queryResult;
        *reply = idnReply;
        return S_OK;
    }

    HRESULT openResult = S_OK;
    HRESULT closeResult = S_OK;
    HRESULT queryResult = S_OK;
    CStringA idnReply = "Quorvel Technologies,QTK04004,SN0001,1.02\n";
    // Close fails with a report of its own (a fresh COM error on the thread).
    bool closeReports = false;
    IErrorReporter* reporter = nullptr;
    bool isOpen = false;
    int lastTimeout = 0;
    std::vector<std::string> log;
};

} // namespace qv::test
