// A session that records the operations the node's I/O forms call, with the arguments that
// matter, and answers from a small script: replies, numbers and injected failures.
#pragma once

#include <cstdarg>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "NotImplementedIoSession.h"
#include "platform/oleauto.h"
#include "platform/unicode.h"

namespace qv::testing {

// Derives from NotImplementedIoSession, so any operation not overridden here answers E_NOTIMPL or
// an empty value. Each override builds one log line through Rec, and most answer from the public
// fields below.
class RecordingIoSession : public NotImplementedIoSession {
public:
    // Every call in order: the operation name, then its recorded arguments, blank-separated.
    std::vector<std::string> log;
    // The operation whose next call fails with failResult ("" for none).
    std::string failOn;
    // failOn is matched as a prefix of the whole log line, so "ReadString" also matches
    // "ReadString BSTR". It is cleared after one failure, so later calls succeed, and the failing
    // call is still logged.
    HRESULT failResult = E_FAIL;
    // What reads answer.
    CStringA reply = "reply";
    // Feeds every numeric read: the %lg targets of VScanf, QueryNumber and ReadNumber. It is
    // converted with static_cast to the requested type, so 2.7 would read as 2 for LONG.
    double number = 42;
    // Written before Rec runs, so the caller's value is set even when failOn makes the call fail.
    SHORT statusByte = 0;
    CStringA readTerminator = "\n";
    // The terminator in force at the last string read.
    CStringA terminatorAtRead = "unset";

    HRESULT Clear() override { return Rec("Clear"); }
    HRESULT ReadStatusByte(SHORT* value) override {
        *value = statusByte;
        return Rec("ReadStatusByte");
    }
    CStringA GetReadTerminator() override { return readTerminator; }
    // Bypasses Rec, so failOn cannot make it fail, and its log line quotes the terminator.
    void SetReadTerminator(const CStringA& t) override {
        readTerminator = t;
        log.push_back("SetReadTerminator '" + std::string(t.GetString()) + "'");
    }
    HRESULT SetTimeout(int ms) override { return Rec("SetTimeout", ms); }
    // Always reports 1234 ms.
    HRESULT GetTimeout(int* ms) override {
        *ms = 1234;
        return Rec("GetTimeout");
    }
    HRESULT SetBufferSize(int which, int size) override {
        return Rec("SetBufferSize", which, size);
    }
    // Arguments log in order, with bools as true or false: FlushWrite(true, 2000) logs "FlushWrite
    // true 2000".
    HRESULT FlushWrite(bool sendEnd, int t) override { return Rec("FlushWrite", sendEnd, t); }
    HRESULT FlushRead(int t) override { return Rec("FlushRead", t); }

    // The formatted operations take "%d" arguments (recorded) and fill "%lg" ones.
    HRESULT VPrintf(const char* f, VaList& a, int t) override { return Print("VPrintf", f, a, t); }
    // Both printf forms share Print. The format "CHAN%d:RANG" with 1 and timeout 500 logs
    // "VPrintfNoFlush CHAN%d:RANG 500 1".
    HRESULT VPrintfNoFlush(const char* f, VaList& a, int t) override {
        return Print("VPrintfNoFlush", f, a, t);
    }
    // Only %lg conversions are filled, each taking the next argument as a double pointer. The
    // values are written before Rec, so even a failing call fills them.
    HRESULT VScanf(const char* f, VaList& a, int t) override {
        for (const char* p = std::strstr(f, "%lg"); p; p = std::strstr(p + 1, "%lg"))
            *va_arg(a.ap, double*) = number;
        return Rec("VScanf", f, t);
    }
    // The variadic arguments are read in a fixed order: the text, a pointer to the width, then the
    // output string. The reply is written before Rec, and the log records the width's value, not
    // the pointer.
    HRESULT QueryfWithTimeout(const char* w, const char* r, int t, ...) override {
        va_list a;
        va_start(a, t);
        const char* text = va_arg(a, const char*);
        const int* width = va_arg(a, int*);
        CStringA* out = va_arg(a, CStringA*);
        va_end(a);
        *out = reply;
        return Rec("QueryfWithTimeout", w, r, t, text, *width);
    }

// Defines the seven typed operations for one element type. The type suffix lets failOn target one
// type, such as "ReadNumber LONG". WriteNumber logs its value through Typed: LONG 5 becomes
// "LONG:5".
#define QV_RECORD_NUMBER_OPS(T)                                                                    \
    HRESULT QueryNumber(const CStringA& c, T* v, bool flush, int t) override {                     \
        *v = static_cast<T>(number);                                                               \
        return Rec("QueryNumber", c, flush, t);                                                    \
    }                                                                                              \
    HRESULT WriteNumber(T v, bool sendEnd, int t) override {                                       \
        return Rec("WriteNumber", Typed(v), sendEnd, t);                                           \
    }                                                                                              \
    HRESULT ReadNumber(T* v, bool flush, int t) override {                                         \
        *v = static_cast<T>(number);                                                               \
        return Rec("ReadNumber " + TypeName<T>(), flush, t);                                       \
    }                                                                                              \
    HRESULT WriteList(const T*, int n, const CStringA& s, bool e, int t) override {                \
        return Rec("WriteList " + TypeName<T>(), n, s, e, t);                                      \
    }                                                                                              \
    HRESULT ReadList(T*, int n, int*, const CStringA& s, int t) override {                         \
        return Rec("ReadList " + TypeName<T>(), n, s, t);                                          \
    }                                                                                              \
    HRESULT WriteCommandBinaryBlock(const CStringA& c, const T*, int n, bool e, int t) override {  \
        return Rec("WriteCommandBinaryBlock " + TypeName<T>(), c, n, e, t);                        \
    }                                                                                              \
    HRESULT ReadBinaryBlock(T*, int n, int*, bool seek, bool flush, int t) override {              \
        return Rec("ReadBinaryBlock " + TypeName<T>(), n, seek, flush, t);                         \
    }
    // Expanded once for each of the five element types the interface declares.
    QV_RECORD_NUMBER_OPS(BYTE)
    QV_RECORD_NUMBER_OPS(SHORT)
    QV_RECORD_NUMBER_OPS(LONG)
    QV_RECORD_NUMBER_OPS(float)
    QV_RECORD_NUMBER_OPS(double)
#undef QV_RECORD_NUMBER_OPS

    HRESULT ReadList(BSTR*, int n, int*, const CStringA& s, int t) override {
        return Rec("ReadList BSTR", n, s, t);
    }
    HRESULT WriteString(const CStringA& s, bool e, int t) override {
        return Rec("WriteString", s, e, t);
    }
    HRESULT WriteStringNoPoll(const CStringA& s, bool e, int t) override {
        return Rec("WriteStringNoPoll", s, e, t);
    }
    // Unlike the numeric reads, the string reads fill their output only on success.
    HRESULT ReadString(CStringA* out, int t) override {
        terminatorAtRead = readTerminator;
        const HRESULT hr = Rec("ReadString", t);
        if (SUCCEEDED(hr))
            *out = reply;
        return hr;
    }
    HRESULT ReadString(BSTR* out, int t) override {
        const HRESULT hr = Rec("ReadString BSTR", t);
        if (SUCCEEDED(hr))
            *out = SysAllocStringUtf8(reply.GetString());
        return hr;
    }
    // The log shows whether a written-count pointer was passed, not any count.
    HRESULT Write(SAFEARRAY*, int n, int* w, bool e, int t) override {
        return Rec("Write SAFEARRAY", n, w != nullptr, e, t);
    }
    // The data is logged as exactly n bytes, so it need not be NUL-terminated.
    HRESULT Write(const char* d, int n, int* w, bool e, int t) override {
        return Rec("Write", std::string(d, n), w != nullptr, e, t);
    }
    HRESULT WriteNoPoll(SAFEARRAY*, int n, int* w, bool e, int t) override {
        return Rec("WriteNoPoll SAFEARRAY", n, w != nullptr, e, t);
    }
    HRESULT WriteNoPoll(const char* d, int n, int* w, bool e, int t) override {
        return Rec("WriteNoPoll", std::string(d, n), w != nullptr, e, t);
    }
    HRESULT Read(SAFEARRAY**, int n, bool flush, int t) override {
        return Rec("Read SAFEARRAY", n, flush, t);
    }
    HRESULT Read(char*, int n, int*, bool flush, int t) override {
        return Rec("Read", n, flush, t);
    }
    HRESULT WriteList(SAFEARRAY* a, const CStringA& s, bool e, int t) override {
        return Rec("WriteList SAFEARRAY", a != nullptr, s, e, t);
    }
    // A list or block read into a new array makes a vector of three elements of the code's type.
    HRESULT ReadList(SAFEARRAY** out, int code, const CStringA& s, int t) override {
        // A failed call leaves *out untouched.
        const HRESULT hr = Rec("ReadList SAFEARRAY", code, s, t);
        if (SUCCEEDED(hr))
            *out = NewArray(code);
        return hr;
    }
    HRESULT WriteCommandBinaryBlock(const CStringA& c, SAFEARRAY* a, bool e, int t) override {
        return Rec("WriteCommandBinaryBlock SAFEARRAY", c, a != nullptr, e, t);
    }
    HRESULT ReadBinaryBlock(SAFEARRAY** out, int code, bool seek, bool flush, int t,
                            IBlockDataSink*) override {
        const HRESULT hr = Rec("ReadBinaryBlock SAFEARRAY", code, seek, flush, t);
        if (SUCCEEDED(hr))
            *out = NewArray(code);
        return hr;
    }

private:
    // Any type other than the four listed reads as "double".
    template <class T>
    static std::string TypeName() {
        if constexpr (std::is_same_v<T, BYTE>)
            return "BYTE";
        else if constexpr (std::is_same_v<T, SHORT>)
            return "SHORT";
        else if constexpr (std::is_same_v<T, LONG>)
            return "LONG";
        else if constexpr (std::is_same_v<T, float>)
            return "float";
        else
            return "double";
    }
    template <class T>
    static std::string Typed(T v) {
        return TypeName<T>() + ":" + Text(static_cast<double>(v));
    }
    static std::string Text(const std::string& s) {
        return s;
    }
    // Prints "(null)" for a null pointer rather than building a std::string from it.
    static std::string Text(const char* s) {
        return s ? s : "(null)";
    }
    static std::string Text(const CStringA& s) {
        return s.GetString();
    }
    static std::string Text(bool b) {
        return b ? "true" : "false";
    }
    static std::string Text(int i) {
        return std::to_string(i);
    }
    // std::to_string gives six decimals, and trailing zeros, then a bare point, are cut: 42.0
    // becomes "42.000000", then "42.", then "42", while 1.25 stays "1.25".
    static std::string Text(double d) {
        std::string s = std::to_string(d);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    }

    template <class... A>
    HRESULT Rec(const std::string& op, const A&... args) {
        std::string line = op;
        ((line += " " + Text(args)), ...);
        log.push_back(line);
        // rfind with position 0 succeeds only when failOn is a prefix of the line.
        if (!failOn.empty() && line.rfind(failOn, 0) == 0) {
            failOn.clear();
            return failResult;
        }
        return S_OK;
    }

    HRESULT Print(const char* op, const char* f, VaList& a, int t) {
        std::string line = std::string(f) + " " + std::to_string(t);
        // Each "%d" in the format takes the next int from the list, after the format and timeout
        // at the front of the line.
        for (const char* p = std::strstr(f, "%d"); p; p = std::strstr(p + 1, "%d"))
            line += " " + std::to_string(va_arg(a.ap, int));
        return Rec(op, line);
    }

    static SAFEARRAY* NewArray(int code) {
        static const VARTYPE types[] = {VT_UI1, VT_I2, VT_I4, VT_EMPTY, VT_R4, VT_R8, VT_BSTR};
        // The code indexes the table directly: code 2 gives a VT_I4 vector of three elements with
        // lower bound 0.
        return SafeArrayCreateVector(types[code], 0, 3);
    }
};

} // namespace qv::testing
