// FormatCommand and the string writer under it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fmtio/WriteTestUtil.h"
#include "platform/atlcomcli.h"
#include "platform/atlsafe.h"

namespace qv {
namespace {

// Builds the expected text with C's own "%.3f", so the engine's output is checked against an
// independent result.
std::string Formatted(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// Uppercase hex with no prefix. The expected text puts "#H" in front of it.
std::string Hex(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

TEST(FormatCommand, PropertyTemplates) {
    CStringA command;
    // FormatCommand appends to the CStringA. "%.15lg" of 1.0 drops the fraction and gives "1".
    ASSERT_EQ(CFormattedIo::FormatCommand(&command, nullptr, "CHAN%d:RANG %.15lg", 1, 1.0), S_OK);
    EXPECT_EQ(command, "CHAN1:RANG 1");
    CStringA small;
    ASSERT_EQ(CFormattedIo::FormatCommand(&small, nullptr, "CHAN%d:RANG %.15lg", 2, 0.000000001),
              S_OK);
    // 1e-9 comes out with a three-digit exponent, "1e-009".
    EXPECT_EQ(small, "CHAN2:RANG 1e-009");
    // The target is appended to, never emptied.
    ASSERT_EQ(CFormattedIo::FormatCommand(&command, nullptr, ";*OPC?"), S_OK);
    EXPECT_EQ(command, "CHAN1:RANG 1;*OPC?");
    CStringA plain;
    // "%%" gives one percent sign, and the line feed is copied as literal text.
    ASSERT_EQ(CFormattedIo::FormatCommand(&plain, nullptr, "100%% :TRIG\n"), S_OK);
    EXPECT_EQ(plain, "100% :TRIG\n");
    EXPECT_EQ(CFormattedIo::FormatCommand(nullptr, nullptr, "X"), E_POINTER);
}

// The command already holds "DATA " (5 chars). "#14" plus four bytes brings the length to 12. The
// NULs count toward that length, and the bytes come out low byte first.
TEST(FormatCommand, BinaryBlocksKeepMachineOrderAndNuls) {
    const int16_t v[] = {1, 2};
    CStringA command("DATA ");
    ASSERT_EQ(CFormattedIo::FormatCommand(&command, nullptr, "%2hb", v), S_OK);
    ASSERT_EQ(command.GetLength(), 5 + 7);
    EXPECT_EQ(std::string(command.view()), std::string("DATA #14\x01\0\x02\0", 12));
}

TEST(FormatCommand, FailuresKeepWhatWasWritten) {
    // The formatter knows only value 1 of "Mode". The first directive writes "AUTO"; the second,
    // given 2, fails with kUnknown, and the text already written stays in the target.
    writetest::CWriteEnumFormatter f;
    f.Add("Mode", 1, "AUTO");
    CStringA command;
    EXPECT_EQ(CFormattedIo::FormatCommand(&command, &f, "TRIG:MODE %{Mode}s;%{Mode}s", 1, 2),
              writetest::CWriteEnumFormatter::kUnknown);
    EXPECT_EQ(command, "TRIG:MODE AUTO;");
    CStringA bad("keep");
    // "%D" makes the whole format invalid. The call returns E_UNEXPECTED before anything is
    // appended, so "CHAN1:" never reaches "keep".
    EXPECT_EQ(CFormattedIo::FormatCommand(&bad, nullptr, "CHAN%d:%D", 1), E_UNEXPECTED);
    EXPECT_EQ(bad, "keep");
}

TEST(FormatCommand, ManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Eight threads each format 2000 commands into their own targets and count every mismatch
    // atomically. "%@H,2d" writes two ints in hex, each with a "#H" prefix, separated by a comma.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                CStringA command;
                HRESULT hr =
                    CFormattedIo::FormatCommand(&command, nullptr, "CHAN%d:OFFS %.3f;%@H,2d", t,
                                                i * 0.5, std::array<int, 2>{t, i}.data());
                std::string expected = "CHAN" + std::to_string(t) + ":OFFS " + Formatted(i * 0.5) +
                                       ";#H" + Hex(t) + ",#H" + Hex(i);
                if (hr != S_OK || std::string(command.view()) != expected)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Formats are cut once per thread and looked up by their text, not by where it is stored.
TEST(FormatCommand, FormatsCutOnceWriteByTheirText) {
    // The same char array is rewritten between calls. The second call must read the new text
    // "B%d;%d", not reuse what it found at that address.
    char format[16] = "A%d";
    CStringA first;
    ASSERT_EQ(CFormattedIo::FormatCommand(&first, nullptr, format, 1), S_OK);
    std::snprintf(format, sizeof format, "B%%d;%%d");
    ASSERT_EQ(CFormattedIo::FormatCommand(&first, nullptr, format, 2, 3), S_OK);
    EXPECT_EQ(first.view(), "A1B2;3");
    // 300 distinct formats are used twice each. In the second round every lookup must still give
    // its own format's output.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 300; ++i) {
            const std::string text = "C" + std::to_string(i) + " %d";
            CStringA command;
            ASSERT_EQ(CFormattedIo::FormatCommand(&command, nullptr, text.c_str(), round), S_OK);
            ASSERT_EQ(command.view(), "C" + std::to_string(i) + " " + std::to_string(round));
        }
    // A 600-char format is also used twice and must give the same output both times.
    const std::string prefix(600, 'p');
    for (int round = 0; round < 2; ++round) {
        CStringA command;
        ASSERT_EQ(CFormattedIo::FormatCommand(&command, nullptr, (prefix + "%d").c_str(), round),
                  S_OK);
        EXPECT_EQ(command.view(), prefix + std::to_string(round));
    }
}

// Passes a null argument list. A format with only literal text succeeds. One that needs an
// argument gives E_INVALIDARG and leaves the target unchanged.
TEST(FormatCommand, LiteralTextNeedsNoArguments) {
    CStringA target;
    CFormattedIo::CCStringWriter writer(&target);
    EXPECT_EQ(CFormattedIo::Print(&writer, nullptr, "*CLS", nullptr), S_OK);
    EXPECT_EQ(target, "*CLS");
    EXPECT_EQ(CFormattedIo::Print(&writer, nullptr, "X%d", nullptr), E_INVALIDARG);
    EXPECT_EQ(target, "*CLS");
}

TEST(StringWriter, Operations) {
    CStringA target;
    CFormattedIo::CCStringWriter writer(&target);
    int written = -1;
    EXPECT_EQ(writer.WriteChar('a', true), S_OK);
    // The explicit length 3 keeps the embedded NUL, and written reports all three bytes.
    EXPECT_EQ(writer.Write("b\0c", 3, &written, false), S_OK);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(writer.WriteString("de", &written, false), S_OK);
    EXPECT_EQ(written, 2);
    // The BSTR "é" is written as its two UTF-8 bytes, C3 A9, and written reports 2.
    CComBSTR text(u"\u00e9");
    EXPECT_EQ(writer.Write(static_cast<BSTR>(text), &written, true), S_OK);
    EXPECT_EQ(written, 2);
    CComSafeArray<BYTE> bytes(3);
    bytes.SetAt(0, 'x');
    bytes.SetAt(1, 'y');
    bytes.SetAt(2, 'z');
    // A count of 2 takes the first two of the three bytes, bringing the target to 10 chars.
    EXPECT_EQ(writer.Write(bytes.m_psa, 2, &written, false), S_OK);
    EXPECT_EQ(std::string(target.view()), std::string("ab\0cde\xc3\xa9xy", 10));

    // The count must lie within a byte array.
    EXPECT_EQ(writer.Write(bytes.m_psa, 4, &written, false), E_INVALIDARG);
    EXPECT_EQ(writer.Write(bytes.m_psa, -1, &written, false), E_INVALIDARG);
    CComSafeArray<LONG> longs(3);
    EXPECT_EQ(writer.Write(longs.m_psa, 1, &written, false), E_INVALIDARG);
    EXPECT_EQ(writer.Write(static_cast<SAFEARRAY*>(nullptr), 0, &written, false), E_INVALIDARG);
    EXPECT_EQ(target.GetLength(), 10);

    char c = 0;
    int n = 0;
    BSTR b = nullptr;
    // Every read and read-buffer call returns E_NOTIMPL. FlushWrite succeeds, and the swap flag
    // stays false even after SetSwapBytes(true).
    EXPECT_EQ(writer.ReadChar(&c), E_NOTIMPL);
    EXPECT_EQ(writer.Read(&c, 1, &n, false), E_NOTIMPL);
    EXPECT_EQ(writer.Read(&b, 1, false), E_NOTIMPL);
    EXPECT_EQ(writer.UnreadChar(), E_NOTIMPL);
    EXPECT_EQ(writer.ReadRaw(&c, 1, &n, false), E_NOTIMPL);
    EXPECT_EQ(writer.FlushRead(), E_NOTIMPL);
    EXPECT_EQ(writer.FlushWrite(true), S_OK);
    EXPECT_EQ(writer.SetBufferSize(2, 100), E_NOTIMPL);
    EXPECT_EQ(writer.GetReadBufferSize(&n), E_NOTIMPL);
    EXPECT_FALSE(writer.GetSwapBytes());
    writer.SetSwapBytes(true);
    EXPECT_FALSE(writer.GetSwapBytes());
}

} // namespace
} // namespace qv
