// The driver class over a scripted instrument: a session that answers queries from a table,
// logs every message, can fail a command, and polls the status after its polling forms as the
// real session does.
#pragma once

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

#include "../core/NotImplementedIoSession.h"
#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/cnumber.h"
#include "platform/com.h"

namespace qv::testing {

class ScriptedSession : public NotImplementedIoSession {
public:
    // Messages sent, in order; a query's time-out follows it after '@' when it is not -2.
    std::vector<std::string> log;
    // Replies by command; a command without one answers "0".
    std::map<std::string, std::string> replies{
        {"*IDN?", "Quorvel Technologies,QTK04004,SN0042,2.10"}, {":SYST:ERR?", "0,\"No error\""}};
    // The event status register "*ESR?" reads (and clears).
    int esr = 0;
    // The command that fails with failResult, as often as it is sent after it succeeded
    // failingAfter times; the failure carries failText as error information, as a
    // transport's failure would.
    std::string failing;
    int failingAfter = 0;
    HRESULT failResult = MakeHResult(0x80040001u);
    std::string failText;
    bool open = false;

    HRESULT Open(const CStringA& resource, IInstrErrorPoller* p, IErrorReporter*,
                 IEnumFormatter*) override {
        log.push_back("open " + std::string(resource.GetString()));
        poller = p;
        open = true;
        return S_OK;
    }
    HRESULT Close() override {
        open = false;
        return S_OK;
    }
    HRESULT Clear() override {
        log.push_back("clear");
        return S_OK;
    }
    HRESULT QueryString(const CStringA& command, CStringA* reply, int timeout) override {
        std::string text;
        HRESULT hr = Exchange(command.GetString(), timeout, &text);
        if (SUCCEEDED(hr))
            *reply = CStringA(text.c_str());
        return Polled(hr);
    }
    HRESULT QueryNumber(const CStringA& command, LONG* value, bool, int timeout) override {
        std::string text;
        HRESULT hr = Exchange(command.GetString(), timeout, &text);
        if (SUCCEEDED(hr))
            *value = StrToLong32(text.c_str(), nullptr, 10);
        return Polled(hr);
    }
    // "%$Ct": the whole reply as text. "%d,%$Ct" (":SYST:ERR?"): the code, a comma, the rest.
    HRESULT Queryf(const char* write, const char* read, ...) override {
        va_list args;
        va_start(args, read);
        const std::string format = read;
        LONG* code = format == "%d,%$Ct" ? va_arg(args, LONG*) : nullptr;
        CStringA* text = va_arg(args, CStringA*);
        va_end(args);
        std::string reply;
        HRESULT hr = Exchange(write, -2, &reply);
        if (SUCCEEDED(hr) && format == "%$Ct") {
            *text = CStringA(reply.c_str());
        } else if (SUCCEEDED(hr)) {
            const size_t comma = reply.find(',');
            if (!code || comma == std::string::npos)
                hr = E_UNEXPECTED;
            else {
                *code = StrToLong32(reply.c_str(), nullptr, 10);
                *text = CStringA(reply.substr(comma + 1).c_str());
            }
        }
        return Polled(hr);
    }
    HRESULT WriteString(const CStringA& text, bool, int timeout) override {
        return Polled(Exchange(text.GetString(), timeout, nullptr));
    }
    // The status poll's own operations.
    HRESULT WriteStringNoPoll(const CStringA& text, bool, int timeout) override {
        pending = text.GetString();
        return Exchange(text.GetString(), timeout, nullptr);
    }
    HRESULT ReadStringNoPoll(CStringA* reply, int) override {
        if (pending != "*ESR?")
            return E_UNEXPECTED;
        *reply = CStringA(std::to_string(esr).c_str());
        esr = 0;
        return S_OK;
    }

private:
    HRESULT Exchange(const std::string& command, int timeout, std::string* reply) {
        log.push_back(timeout == -2 ? command : command + "@" + std::to_string(timeout));
        if (!open)
            return E_UNEXPECTED;
        if (command == failing && sent[command]++ >= failingAfter) {
            if (!failText.empty())
                return SetErrorDescription(failResult, IID_NULL, "VISA", failText);
            return failResult;
        }
        if (reply) {
            auto it = replies.find(command);
            *reply = it == replies.end() ? "0" : it->second;
        }
        return S_OK;
    }
    HRESULT Polled(HRESULT hr) {
        return SUCCEEDED(hr) && poller ? poller->PollInstrumentStatus() : hr;
    }

    IInstrErrorPoller* poller = nullptr;
    std::string pending;
    std::map<std::string, int> sent;
};

// The driver class with the scripted session in place of its VISA-COM session.
class ScriptedScope : public CQuorvelTessarionObject {
public:
    IIoSession* GetIoSession() override { return &session; }
    ScriptedSession session;
};

// Owns one object of a driver class for a test; closes it first when initialized.
template <class T>
class ScopeHolder {
public:
    ScopeHolder() {
        CComObject<T>* object = nullptr;
        if (SUCCEEDED(CComObject<T>::CreateInstance(&object))) {
            object->AddRef();
            m_object = object;
        }
    }
    ~ScopeHolder() {
        if (m_object && m_object->IsInitialized())
            (void)m_object->Close();
        if (m_object)
            m_object->Release();
    }
    ScopeHolder(const ScopeHolder&) = delete;
    ScopeHolder& operator=(const ScopeHolder&) = delete;
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }

private:
    CComObject<T>* m_object = nullptr;
};

// The description of the thread's error information ("" when there is none).
inline std::string ErrorText() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    CComBSTR text;
    if (FAILED(info->GetDescription(&text)))
        return {};
    return text.ToUtf8();
}

// One of the object's COM interfaces (null when it has none).
template <class I>
CComPtr<I> Interface(CNode& object) {
    CComPtr<I> itf;
    if (FAILED(object.QueryInterface(I::iid, reinterpret_cast<void**>(&itf.p))))
        return nullptr;
    return itf;
}

inline HRESULT Initialize(CDriver& driver, const char* resource, bool idQuery, bool reset,
                          const char* options) {
    return driver.Initialize(CComBSTR(resource), idQuery ? VARIANT_TRUE : VARIANT_FALSE,
                             reset ? VARIANT_TRUE : VARIANT_FALSE, CComBSTR(options));
}

} // namespace qv::testing
