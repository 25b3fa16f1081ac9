// What the trace tests share: a scratch folder that is the working folder and the IVI root of
// one test, reading and masking trace files, and calls traced the way an entry point traces
// them.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/com.h"
#include "platform/oleauto.h"
#include "trace/MethodTrace.h"
#include "trace/TraceFile.h"

namespace qv::test {

namespace fs = std::filesystem;

// A new folder for one test, made the working folder (where generated trace names go) and
// the IVI root (IVIROOTDIR: where stylesheets are looked for); both are restored afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("qvtrace-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(path);
        fs::create_directories(path / "ivi" / "Components");
        m_oldDirectory = fs::current_path();
        fs::current_path(path);
        if (const char* root = std::getenv("IVIROOTDIR"))
            m_oldRoot = root;
        ::setenv("IVIROOTDIR", (path / "ivi").c_str(), 1);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::current_path(m_oldDirectory, ignored);
        if (m_oldRoot)
            ::setenv("IVIROOTDIR", m_oldRoot->c_str(), 1);
        else
            ::unsetenv("IVIROOTDIR");
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Creates a file (and its folders) below the scratch folder.
    fs::path Put(const fs::path& relative, const std::string& content = "") const {
        const fs::path file = path / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    fs::path path;

private:
    fs::path m_oldDirectory;
    std::optional<std::string> m_oldRoot;
};

inline std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text with the values that change from run to run replaced by "#", and the scratch
// folder by "$ROOT".
inline std::string Masked(std::string text, const fs::path& root) {
    for (const char* name : {" StartTime=\"", " Thread=\"", " Timestamp=\"", " ExecutionTime=\""}) {
        const std::string_view open(name);
        for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
            const size_t start = at + open.size();
            const size_t end = text.find('"', start);
            if (end == std::string::npos)
                break;
            text.replace(start, end - start, "#");
            at = start;
        }
    }
    const std::string folder = root.string();
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "$ROOT");
    return text;
}

// Whether text has the shape of pattern: '#' stands for one digit, '*' for one or more, any
// other character for itself.
inline bool HasShape(std::string_view text, std::string_view pattern) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    for (const char p : pattern) {
        if (p == '#' || p == '*') {
            if (i >= text.size() || !digit(text[i]))
                return false;
            ++i;
            while (p == '*' && i < text.size() && digit(text[i]))
                ++i;
        } else if (i >= text.size() || text[i++] != p) {
            return false;
        }
    }
    return i == text.size();
}

// A trace to the given file, recording, as DriverSetup "Trace=true, TraceName=..." makes it.
inline void StartRecording(CTraceFile& trace, const fs::path& file) {
    trace.SetTraceName(CStringA(file.c_str()));
    trace.SetEnabledFlag(true);
    ASSERT_EQ(trace.StartTrace("QuorvelTessarion"), S_OK);
    ASSERT_TRUE(trace.IsRecording());
}

// Runs body as an entry point does: the record around the call, its parameters added by
// addParameters; returns the call's result.
template <class AddParameters, class Body>
HRESULT TracedCall(CTraceFile* trace, const char* interfaceName, const char* methodName,
                   AddParameters addParameters, Body body) {
    HRESULT hr = S_OK;
    {
        CMethodTrace record(trace, interfaceName, methodName, &hr, addParameters);
        hr = body();
    }
    return hr;
}
template <class Body>
HRESULT TracedCall(CTraceFile* trace, const char* interfaceName, const char* methodName,
                   Body body) {
    return TracedCall(
        trace, interfaceName, methodName, [](CTraceParameterList&) {}, body);
}

// Fails the call as the driver's error reporter does: the result and the thread's error
// information with the text.
inline HRESULT Fail(HRESULT hr, const char* text) {
    return SetErrorDescription(hr, IID_IUnknown, "QuorvelTessarion", text);
}

// The description of the thread's error information, which stays with the thread; "" when
// there is none.
inline std::string PeekErrorText() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    std::string result;
    if (SUCCEEDED(info->GetDescription(&text)))
        result = BstrToUtf8(text);
    SysFreeString(text);
    (void)SetErrorInfo(0, info);
    return result;
}

// The file parsed; a parse failure fails the test.
inline pugi::xml_document Parse(const fs::path& file) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_file(file.c_str(), pugi::parse_default);
    EXPECT_TRUE(result) << file << ": " << result.description() << " at " << result.offset;
    return doc;
}

// A one-dimensional array of doubles 0.5, 1.5, 2.5, ...
inline SAFEARRAY* DoubleArray(ULONG count, LONG lowerBound = 0) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, lowerBound, count);
    for (ULONG i = 0; i < count; ++i) {
        const LONG index = lowerBound + static_cast<LONG>(i);
        double value = static_cast<double>(i) + 0.5;
        EXPECT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
    }
    return array;
}

} // namespace qv::test
