// What a waveform transfer hands back: the instrument's raw codes with the record that scales
// them, and the conversion of those codes into the channel's units.
#pragma once

#include <cstddef>

#include "platform/oleauto.h"
#include "platform/wintypes.h"

namespace qv {

// The scaling record of a transferred waveform: code c stands for
// (c - YReference) * YIncrement + YOrigin, and point i lies at XOrigin + i * XIncrement.
struct WaveformInfo {
    double XOrigin = 0.0;
    double XIncrement = 0.0;
    double YOrigin = 0.0;
    double YIncrement = 0.0;
    LONG YReference = 0;
};

// What the instrument transfers for a source: 16-bit codes (normal), bytes of digital inputs
// (digital), or 16-bit minimum/maximum pairs (peak detect).
enum class WaveformKind : int { Normal = 0, Digital = 1, PeakDetect = 2 };

// The word code the instrument sends for a sample it has not acquired.
inline constexpr SHORT kInvalidWordCode = 31232; // 0x7A00

// A new vector of doubles (VT_R8) with the value of every code of `raw` (VT_I2 or VT_UI1).
// An invalid word code becomes a quiet NaN and sets *anyInvalid (when given). E_INVALIDARG for
// an array of another type or shape, E_OUTOFMEMORY when the result cannot be made; *volts is
// written only on success.
[[nodiscard]] HRESULT ScaleWaveform(SAFEARRAY* raw, const WaveformInfo& info, SAFEARRAY** volts,
                                    bool* anyInvalid = nullptr);

// A caller's buffer that the next normal analog record fetched on this thread is scaled into,
// in place of the new array that would otherwise be copied into it: while one lives, such a
// fetch hands back no array and the buffer holds the record's first values, as many as it has
// room for. The values past it are dropped unscaled; their invalid samples still count, so the
// fetch answers as it would with the array. A traced call (its record shows the array) and a
// fetch that could not scale while the block arrived make the array as before. The previous
// destination is restored when this one ends.
class CWaveformDestination {
public:
    CWaveformDestination(double* buffer, std::size_t size) noexcept;
    ~CWaveformDestination();
    CWaveformDestination(const CWaveformDestination&) = delete;
    CWaveformDestination& operator=(const CWaveformDestination&) = delete;

    // Whether the record went to the buffer, and the number of its values the buffer holds.
    bool Filled() const noexcept { return m_filled; }
    std::size_t Count() const noexcept { return m_count; }

    // The thread's destination, taken once (null when there is none).
    static CWaveformDestination* Take() noexcept;

    double* Buffer() const noexcept { return m_buffer; }
    std::size_t Size() const noexcept { return m_size; }
    // A record of `count` values is in the buffer, as far as it holds.
    void MarkFilled(std::size_t count) noexcept {
        m_count = count < m_size ? count : m_size;
        m_filled = true;
    }

private:
    double* m_buffer;
    std::size_t m_size;
    std::size_t m_count = 0;
    bool m_filled = false;
    CWaveformDestination* m_previous;
};

} // namespace qv
