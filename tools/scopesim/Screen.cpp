// The screen image: DISP:DATA? [BMP[,SCR|GRAT[,ON|OFF[,NORM|COL|GRAY|MON]]]] answers a
// definite-length block holding an 8-bit palette BMP file, drawn from the acquisition: the
// graticule (10 x 8 divisions of 50 pixels), each displayed analog channel's trace in its
// colour and each displayed digital input as a lane at the bottom. SCR is the whole 640 x 480
// screen, GRAT the 500 x 400 graticule; ON (ink saver) draws on white instead of black; GRAY
// and MON use a grey palette.
#include "ScpiEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qv::sim {

namespace {

// 50 pixels per division, so the graticule is 10 x 8 divisions in 500 x 400 pixels.
constexpr int kDiv = 50;
constexpr int kGratWidth = 10 * kDiv;
constexpr int kGratHeight = 8 * kDiv;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// Pixel values are indices into the palette built in ScreenImage, which has kColours (8) entries.
enum Colour : std::uint8_t {
    kBackground,
    kGrid,
    kFrame,
    kChannel1, // to kChannel1 + 3
    kDigital = kChannel1 + 4,
    kColours
};

struct Rgb {
    std::uint8_t r, g, b;
};

// An 8-bit indexed image, row-major from the top, with every pixel starting as kBackground.
class CCanvas {
public:
    CCanvas(int w, int h) : m_w(w), m_h(h), m_px(static_cast<std::size_t>(w * h), kBackground) {}
    // Points off the canvas are dropped, so traces and lines may run past the edges.
    void Set(int x, int y, std::uint8_t c) {
        if (x >= 0 && x < m_w && y >= 0 && y < m_h) {
            m_px[static_cast<std::size_t>(y * m_w + x)] = c;
        }
    }
    // Draws both end points, in either order.
    void VLine(int x, int y0, int y1, std::uint8_t c) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
            Set(x, y, c);
        }
    }
    // The BMP file: rows bottom-up, each a multiple of four bytes (both widths are).
    std::string Bmp(const std::array<Rgb, kColours>& palette) const {
        std::string f;
        auto u16 = [&](unsigned v) {
            f += static_cast<char>(v & 0xFF);
            f += static_cast<char>((v >> 8) & 0xFF);
        };
        auto u32 = [&](std::size_t v) {
            u16(static_cast<unsigned>(v & 0xFFFF));
            u16(static_cast<unsigned>((v >> 16) & 0xFFFF));
        };
        // 14-byte file header, 40-byte info header and 256 palette entries of 4 bytes put the
        // pixels at offset 1078. Example: 640 x 480 gives a file of 308278 bytes.
        const std::size_t headers = 14 + 40 + 256 * 4;
        const std::size_t pixels = m_px.size();
        f += "BM";
        u32(headers + pixels);
        u32(0);
        u32(headers);
        u32(40);
        u32(static_cast<std::size_t>(m_w));
        u32(static_cast<std::size_t>(m_h));
        u16(1); // planes
        u16(8); // bits per pixel
        u32(0); // no compression
        u32(pixels);
        u32(2835); // 72 dpi
        u32(2835);
        u32(256);
        u32(0);
        // Entries are stored blue, green, red, 0. Indices from kColours to 255 are black.
        for (std::size_t i = 0; i < 256; ++i) {
            const Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
            f += static_cast<char>(c.b);
            f += static_cast<char>(c.g);
            f += static_cast<char>(c.r);
            f += '\0';
        }
        // A positive height in the info header means rows are stored bottom-up, so the last canvas
        // row is written first.
        for (int y = m_h - 1; y >= 0; --y) {
            f.append(reinterpret_cast<const char*>(&m_px[static_cast<std::size_t>(y * m_w)]),
                     static_cast<std::size_t>(m_w));
        }
        return f;
    }

private:
    int m_w;
    int m_h;
    std::vector<std::uint8_t> m_px;
};

} // namespace

CScpiEngine::Answer CScpiEngine::ScreenImage(const Params& params) const {
    // The defaults when parameters are left out: BMP, whole screen, ink saver off, normal colours.
    std::string opt[4] = {"BMP", "SCR", "OFF", "NORM"};
    if (params.size() > 4) {
        return {{}, -108};
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        opt[i] = NormalizeKeywordParam(params[i]);
    }
    // A numeric 1 or 0 is accepted for the ink saver.
    if (opt[2] == "1" || opt[2] == "0") {
        opt[2] = opt[2] == "1" ? "ON" : "OFF";
    }
    // BMP8 is accepted as well as BMP. Any other value gives -224; more than four parameters
    // already gave -108.
    if ((opt[0] != "BMP" && opt[0] != "BMP8") || (opt[1] != "SCR" && opt[1] != "GRAT") ||
        (opt[2] != "ON" && opt[2] != "OFF") ||
        (opt[3] != "NORM" && opt[3] != "COL" && opt[3] != "GRAY" && opt[3] != "MON")) {
        return {{}, -224};
    }
    const bool screen = opt[1] == "SCR";
    const bool inkSaver = opt[2] == "ON";
    std::array<Rgb, kColours> palette = {{
        inkSaver ? Rgb{255, 255, 255} : Rgb{0, 0, 0},
        inkSaver ? Rgb{192, 192, 192} : Rgb{72, 72, 72},
        inkSaver ? Rgb{96, 96, 96} : Rgb{160, 160, 160},
        {230, 200, 0},  // channel 1
        {0, 190, 60},   // channel 2
        {60, 120, 255}, // channel 3
        {230, 40, 40},  // channel 4
        {0, 200, 200},  // digital inputs
    }};
    if (opt[3] == "GRAY" || opt[3] == "MON") {
        for (Rgb& c : palette) {
            // Weighted luma. Example: channel 1's {230, 200, 0} becomes (6900 + 11800 + 0) / 100 =
            // 187.
            const auto y = static_cast<std::uint8_t>((c.r * 30 + c.g * 59 + c.b * 11) / 100);
            c = {y, y, y};
        }
    }
    // Centres the graticule on the screen: (640 - 500) / 2 = 70 and (480 - 400) / 2 = 40.
    const int ox = screen ? (kScreenWidth - kGratWidth) / 2 : 0;
    const int oy = screen ? (kScreenHeight - kGratHeight) / 2 : 0;
    CCanvas canvas(screen ? kScreenWidth : kGratWidth, screen ? kScreenHeight : kGratHeight);
    for (int x = 0; x <= kGratWidth; ++x) {
        for (int y = 0; y <= kGratHeight; ++y) {
            const bool frame = x == 0 || y == 0 || x == kGratWidth || y == kGratHeight;
            // Division lines are dotted, with a pixel every fifth position along them; the frame
            // is solid. On the GRAT canvas, x = 500 and y = 400 fall outside and Set drops them.
            const bool grid = (x % kDiv == 0 && y % 5 == 0) || (y % kDiv == 0 && x % 5 == 0);
            if (frame || grid) {
                canvas.Set(ox + x, oy + y, frame ? kFrame : kGrid);
            }
        }
    }
    const RecordView r = Record();
    // The trace spans TIM:RANG over 500 columns, not the record's points. Example: 5 ms gives 10
    // µs per column and 2.5 µs between the four samples.
    const double range = SettingNumber("TIM:RANG", 5e-3);
    // Without a valid record, the image holds only the graticule.
    if (m_acquisition.RecordValid()) {
        constexpr int kSub = 4; // samples per pixel column
        for (int n = 1; n <= m_config.analogChannels; ++n) {
            const ChannelView ch = Channel(n);
            // A range that is zero, negative or NaN would make the vertical scale meaningless, so
            // the channel is skipped.
            if (!ch.displayed || !(ch.range > 0)) {
                continue;
            }
            // Channels beyond four reuse the colours from channel 1 onward.
            const auto colour = static_cast<std::uint8_t>(kChannel1 + (n - 1) % 4);
            int previous = -1;
            for (int x = 0; x < kGratWidth; ++x) {
                int lo = kGratHeight;
                int hi = 0;
                for (int k = 0; k < kSub; ++k) {
                    const double t = r.start + (x + k / double(kSub)) * range / kGratWidth;
                    // The full-scale range spans the 400-pixel height, centred on the offset.
                    // Example: range 8, offset 0, 2 V gives v = 0.25 and y = 400 * 0.25 = 100.
                    const double v = (ch.Volts(t + r.shift) - ch.offset) / ch.range;
                    const double y = std::clamp(kGratHeight * (0.5 - v), 0.0, double(kGratHeight));
                    lo = std::min(lo, static_cast<int>(y));
                    hi = std::max(hi, static_cast<int>(y));
                }
                // The column is stretched to reach the previous column's midpoint, so steep edges
                // stay connected.
                if (previous >= 0) {
                    lo = std::min(lo, previous);
                    hi = std::max(hi, previous);
                }
                canvas.VLine(ox + x, oy + lo, oy + hi, colour);
                previous = (lo + hi) / 2;
            }
        }
        int lane = 0;
        for (int d = 0; d < m_config.digitalChannels; ++d) {
            const std::string name = "DIG" + std::to_string(d);
            if (!SettingOn(name + ":DISP")) {
                continue;
            }
            const double threshold = SettingNumber(name + ":THR", 1.4);
            // Lanes stack upward from the bottom, 12 pixels apart and 8 tall. Lane 0 spans
            // 388..396, and lane 33 gets high = -8, so the loop below draws nothing for it.
            const int low = kGratHeight - 4 - lane * 12;
            const int high = low - 8;
            int previous = -1;
            for (int x = 0; x < kGratWidth && high > 0; ++x) {
                const double t = r.start + (x + 0.5) * range / kGratWidth;
                const int y = DigitalBit(d, t + r.shift, threshold) ? high : low;
                // Each column runs from the previous level to the new one, which draws the
                // vertical edge at a transition.
                canvas.VLine(ox + x, oy + (previous < 0 ? y : previous), oy + y, kDigital);
                previous = y;
            }
            ++lane;
        }
    }
    const std::string bmp = canvas.Bmp(palette);
    // The reply is a block from its first byte, so blockStart stays 0.
    return {ReplyPart{BlockHeader(bmp.size()) + bmp, true}};
}

} // namespace qv::sim
