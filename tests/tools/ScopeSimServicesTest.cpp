// Instrument-wide services: setup memory, named setups, the learn string, the screen image,
// and robustness against any input.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qv::sim::test {
namespace {

// Each test gets its own simulator and one TCP client. The member order matters: `started` is
// built first, so `sim` refers to a live simulator and `client` can connect to `sim.Port()`.
// Moving `client` above `started` would make it read the port of an object not yet constructed.
class SimServices : public ::testing::Test {
protected:
    // Stopping in SetUp on a failed connection keeps the test body from running against a client
    // that cannot talk to the simulator.
    void SetUp() override { ASSERT_TRUE(client.Connected()); }
    // The `test::` qualification calls the free helper; without it the call would resolve to this
    // member and recurse.
    std::vector<std::string> DrainErrors() { return test::DrainErrors(client); }

    StartedSim started;
    CScopeSim& sim = started.sim;
    SimClient client{sim.Port()};
};

// Numbered registers (`*SAV`/`*RCL`) and named setups (`:DISK:SAVE:SET`/`:DISK:LOAD`) each keep
// their own copy of the setup. `*RST` clears neither.
TEST_F(SimServices, SetupRegistersAndNamedSetups) {
    // Slot 0 captures range 2 with a 1 ms timebase. The range is then raised to 4 before slot 9 is
    // saved, so the two slots differ only in range.
    ASSERT_TRUE(client.Send("CHAN1:RANG 2;:TIM:RANG 1e-3;*SAV 0;:CHAN1:RANG 4;*SAV 9"));
    // "Bench A" is saved while the range is still 4 and "bench a" after it drops to 0.5. The rows
    // below load each one back with its own range, which shows that the names are kept apart by
    // case and that both quote styles are accepted.
    ASSERT_TRUE(client.Send(":DISK:SAVE:SET \"Bench A\";:CHAN1:RANG 0.5;:DISK:SAVE:SET 'bench a'"));
    struct Row {
        const char* recall;
        const char* state; // CHAN1:RANG?;:TIM:RANG?
    };
    // Every row expects a 1 ms timebase, because only the range changed between saves.
    const Row rows[] = {
        {"*RCL 0", "2;0.001"},
        {"*RCL 9", "4;0.001"},
        {":DISK:LOAD \"bench a\"", "0.5;0.001"},
        {":DISK:LOAD \"Bench A\"", "4;0.001"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.recall);
        // `*RST` runs first in every row, so a correct reply can only come from the recall and not
        // from what the previous row left behind.
        EXPECT_EQ(client.Query(std::string("*RST;") + r.recall + ";:CHAN1:RANG?;:TIM:RANG?"),
                  r.state);
    }
    // The preset is made after the saves, and recalling slot 0 leaves it in place.
    ASSERT_TRUE(sim.Preset("*TST?", "3"));
    EXPECT_EQ(client.Query("*RCL 0;*TST?"), "3") << "a preset is not part of a setup";
    // Saved setups outlive *RST; the status enables and the clock are not part of them.
    EXPECT_EQ(client.Query("*ESE 4;:SYST:DATE 2030,1,2;*RCL 0;*ESE?;:SYST:DATE?"),
              "4;2030, 01, 02");
    // None of the saves, loads, quoted names or date settings may queue an error.
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimServices, LearnStringRestoresTheSetupAndGrowsOnRequest) {
    // The label contains a doubled quote, so the learn string must carry an escaped quote. The
    // measurement thresholds and trigger level add settings beyond the channel group.
    ASSERT_TRUE(client.Send(":CHAN1:OFFS -0.5;:CHAN1:LAB \"a\"\"b\";:MEAS:DEF THR,PERC,80,50,20;"
                            ":TRIG:LEV CHAN1,0.25"));
    const std::string learn = Learn(client);
    ASSERT_FALSE(learn.empty());
    // Because the learn string holds line feeds, it cannot be sent line by line. It is sent back
    // whole with `SendRaw` and a single terminator.
    ASSERT_NE(learn.find('\n'), std::string::npos) << "binary data with line feeds";
    // Resetting first makes the restore below observable: the offset reads 0 before and -0.5
    // after.
    EXPECT_EQ(client.Query("*RST;:CHAN1:OFFS?"), "0");
    ASSERT_TRUE(client.SendRaw(learn + "\n"));
    EXPECT_EQ(client.Query(":CHAN1:OFFS?;LAB?;:MEAS:DEF? THR;:TRIG:LEV? CHAN1"),
              "-0.5;\"a\"\"b\";THR,PERC,80,50,20;0.25");
    // The block alone answers SYST:SET?.
    ASSERT_TRUE(client.Send(":SYST:SET?"));
    // The block read here is compared with the tail of the learn string. The learn string must
    // therefore end with exactly the block that `SYST:SET?` returns.
    const std::optional<std::string> block = ReadBlock(client);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(learn.substr(learn.size() - block->size()), *block);

    // A learn string larger than 300000 bytes, as tests of large transfers want.
    sim.SetLearnPadding(400000);
    // The padding set just above makes the learn string exceed 400000 bytes, checked on the next
    // line.
    const std::string big = Learn(client);
    EXPECT_GT(big.size(), 400000u);
    // `*RST` and the padded learn string go in one message, so the restore must also work when a
    // command precedes it.
    ASSERT_TRUE(client.SendRaw("*RST;" + big + "\n"));
    EXPECT_EQ(client.Query(":CHAN1:OFFS?"), "-0.5");

    // A damaged learn string is refused and changes nothing.
    std::string damaged = big;
    // Overwriting the first character of the first "QVS1" corrupts the string while leaving its
    // length intact.
    damaged[damaged.find("QVS1")] = 'X';
    // The offset is set to 0.125 in the same message, ahead of the damaged block. It survives, so
    // the refusal undoes nothing already done and applies nothing from the damaged string.
    ASSERT_TRUE(client.SendRaw(":CHAN1:OFFS 0.125;" + damaged + "\n"));
    EXPECT_EQ(client.Query(":CHAN1:OFFS?"), "0.125");
    // The refusal queues exactly one error, -224.
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{"-224,\"Illegal parameter value\""});
}

// Reads little-endian fields of a BMP file.
std::uint32_t U32(const std::string& b, std::size_t at) {
    // The four bytes are assembled least significant first. Each one passes through `unsigned
    // char` so that bytes of 0x80 and above do not sign-extend into the high bits. For example,
    // bytes 36 00 00 00 give 54. The caller must ensure that `at + 3` is inside the string.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Zero width and height with empty vectors mean that `Screen` rejected the reply.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // After a successful decode this holds 256 counters, one per palette index.
    std::vector<unsigned> pixelsOf; // pixels per palette index
    // Each entry is masked to its low 24 bits, dropping the reserved fourth byte of every palette
    // entry.
    std::vector<std::uint32_t> palette;
};

// Sends the query and reads one block, which must look like an 8-bit palettised BMP. The checks
// are: the "BM" signature, a file-size field at offset 2 equal to the block length, and a
// bits-per-pixel field at offset 28 equal to 8. Width is read at offset 18, height at 22 and the
// pixel-data offset at 10. Any failed check returns an empty Bitmap, which the callers' width
// assertions then catch.
Bitmap Screen(SimClient& c, const std::string& query) {
    Bitmap bmp;
    if (!c.Send(query)) {
        return bmp;
    }
    const std::optional<std::string> data = ReadBlock(c);
    // 54 bytes is the 14-byte file header plus the 40-byte info header; shorter data cannot hold
    // the fields read below.
    if (!data || data->size() < 54 || data->substr(0, 2) != "BM" || U32(*data, 2) != data->size() ||
        U32(*data, 28) != 8) {
        return bmp;
    }
    bmp.width = U32(*data, 18);
    bmp.height = U32(*data, 22);
    const std::uint32_t offset = U32(*data, 10);
    // The pixel data must be exactly width × height bytes, one byte per pixel with no row padding.
    // For 640 × 480 with the palette at 54, the offset would be 1078 and the block would need to
    // be 1078 + 307200 = 308278 bytes.
    if (offset + bmp.width * bmp.height != data->size()) {
        return bmp;
    }
    // The palette is read as 256 four-byte entries starting right after the 54 header bytes.
    for (std::size_t i = 0; i < 256; ++i) {
        bmp.palette.push_back(U32(*data, 54 + 4 * i) & 0xFFFFFF);
    }
    bmp.pixelsOf.assign(256, 0);
    // Every byte from the pixel offset to the end is taken as a palette index and counted.
    for (std::size_t i = offset; i < data->size(); ++i) {
        ++bmp.pixelsOf[static_cast<unsigned char>((*data)[i])];
    }
    return bmp;
}

// Palette slots 0, 3 and 4 are taken as background, channel 1 and channel 2 in every image format
// these queries request.
TEST_F(SimServices, ScreenImageIsABitmapOfTheTraces) {
    constexpr std::size_t kBackground = 0;
    constexpr std::size_t kChannel1 = 3;
    constexpr std::size_t kChannel2 = 4;
    Bitmap bmp = Screen(client, "DISP:DATA? BMP,SCR,ON,NORM");
    ASSERT_EQ(bmp.width, 640u);
    ASSERT_EQ(bmp.height, 480u);
    EXPECT_EQ(bmp.palette[kBackground], 0xFFFFFFu) << "ink saver: white";
    EXPECT_GT(bmp.pixelsOf[kChannel1], 500u) << "the sine on channel 1";
    EXPECT_EQ(bmp.pixelsOf[kChannel2], 0u) << "channel 2 is off";

    ASSERT_TRUE(client.Send(":CHAN2:DISP 1;:CHAN1:DISP 0"));
    // The GRAT, OFF, GRAY arguments give a smaller 500 × 400 image with a black background. A grey
    // palette colour has equal blue and green bytes, which is what the next lines compare.
    bmp = Screen(client, "DISP:DATA? BMP,GRAT,OFF,GRAY");
    ASSERT_EQ(bmp.width, 500u);
    ASSERT_EQ(bmp.height, 400u);
    EXPECT_EQ(bmp.palette[kBackground], 0u);
    const std::uint32_t grey = bmp.palette[kChannel2];
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
    EXPECT_EQ(bmp.pixelsOf[kChannel1], 0u);
    EXPECT_GT(bmp.pixelsOf[kChannel2], 500u);
    // Nothing acquired, nothing drawn.
    bmp = Screen(client, ":STOP;:CDIS;:DISP:DATA?");
    EXPECT_EQ(bmp.pixelsOf[kChannel2], 0u);
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

// Random messages built from the instrument's own vocabulary and from noise: the simulator
// answers what it can, queues errors for the rest, and keeps serving.
TEST(SimRobustness, SurvivesArbitraryInput) {
    // A separate simulator with a chosen model; this test needs no fixture state.
    StartedSim started(SimOptions{.model = "QTV01004D"});
    SimClient c(started.sim.Port());
    // The fixed seed makes every run produce the same messages, so a failure can be reproduced.
    std::mt19937 random(20240611);
    // Returns a uniformly chosen element. The vector must not be empty, since `size() - 1` would
    // wrap around.
    auto pick = [&](const std::vector<std::string>& v) {
        return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(random)];
    };
    std::vector<std::string> headers;
    for (const PropertyRow& row : PropertyRows()) {
        // Keeps the header text up to its first space. When there is no space, `find` returns npos
        // and `substr` keeps the whole string.
        std::string h(row.header.substr(0, row.header.find(' ')));
        // Each `<n>` is replaced by its own draw from 0 to 17, so "CHAN<n>" may become, for
        // example, "CHAN12".
        for (std::size_t p = h.find("<n>"); p != std::string::npos; p = h.find("<n>")) {
            h.replace(p, 3, std::to_string(std::uniform_int_distribution<int>(0, 17)(random)));
        }
        // Records as long as the memory would make the test slow, not the simulator wrong.
        if (h.rfind("ACQ:", 0) != 0 && h.rfind("TIM:", 0) != 0) {
            headers.push_back(h);
        }
    }
    // `*XYZ` is in the list although the simulator does not define it, which adds unknown headers
    // to the mix.
    for (const char* common : {"*IDN", "*RST", "*CLS", "*ESR", "*ESE", "*SRE", "*STB", "*OPC",
                               "*WAI", "*TRG", "*SAV", "*RCL", "*LRN", "*TST", "*OPT", "*XYZ"}) {
        headers.emplace_back(common);
    }
    // The parameters mix valid words with edge cases: extreme and non-finite numbers, unbalanced
    // quotes, empty and oversized block headers, control bytes and empty list items.
    const std::vector<std::string> params = {
        "",       "1",       "-1",          "0",     "1e308", "-1e308",   "nan",    "inf",
        "ON",     "CHAN1",   "CHAN99",      "DIG15", "POD2",  "\"a;b\"",  "'x''y'", "\"",
        "#15abc", "#0",      "#9999999999", "#3100", "THR",   "DELT",     "MIDD",   "1,2,3,4,5",
        "(1,2)",  "BMP,SCR", "ABS,1,2,3",   "STAN",  ",,",    "\x01\x02", "\xff",   "AUTO",
    };
    const std::vector<std::string> noise = {";", ":", "::", "?", " ", "\r", "*", "#", ",", "\t"};
    std::string batch;
    // 1500 messages are built, each with one to three units joined by ';'. Each unit draws
    // separately: a leading colon (1 in 2), a query mark (1 in 2), a parameter (2 in 3) and a
    // noise suffix (1 in 10).
    for (int i = 0; i < 1500; ++i) {
        std::string m;
        const int units = std::uniform_int_distribution<int>(1, 3)(random);
        for (int u = 0; u < units; ++u) {
            if (u > 0) {
                m += ';';
            }
            m += std::uniform_int_distribution<int>(0, 1)(random) ? ":" : "";
            m += pick(headers);
            m += std::uniform_int_distribution<int>(0, 1)(random) ? "?" : "";
            if (std::uniform_int_distribution<int>(0, 2)(random) != 0) {
                m += " " + pick(params);
            }
            if (std::uniform_int_distribution<int>(0, 9)(random) == 0) {
                m += pick(noise);
            }
        }
        batch += m + "\n";
        // Batches are flushed once they exceed 4096 bytes. The short read afterwards drains
        // replies so that they do not pile up unread while more input is sent.
        if (batch.size() > 4096) {
            ASSERT_TRUE(c.SendRaw(batch));
            batch.clear();
            (void)c.ReadAvailable(5ms);
        }
    }
    // Everything before the marker has been answered once the marker arrives.
    ASSERT_TRUE(c.SendRaw(batch + "\n*RST;:CHAN1:LAB \"end of input\";LAB?\n"));
    std::string seen;
    // Up to 200 reads of 20 ms each, about 4 s, stopping as soon as the marker appears.
    for (int i = 0; i < 200 && seen.find("\"end of input\"") == std::string::npos; ++i) {
        seen += c.ReadAvailable(20ms);
    }
    EXPECT_NE(seen.find("\"end of input\""), std::string::npos);
    // `*CLS` discards the errors the noise queued. The reply must equal the fixed identity and a
    // range of 8, showing the simulator still answers after all the input.
    const std::string last = c.Query("*CLS;*IDN?;:CHAN1:RANG?");
    // On a mismatch, the message adds the reply's length, which shows up stray bytes that printing
    // the text would hide.
    EXPECT_TRUE(last == "Quorvel Technologies,QTV01004D,QV00000001,1.00.0000;8") << last.size();
}

} // namespace
} // namespace qv::sim::test
