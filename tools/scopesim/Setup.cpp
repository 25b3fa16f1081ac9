// Setups: *SAV/*RCL registers 0 to 9, named setup files (DISK:SAVE:SET, DISK:LOAD), the learn
// string (*LRN?, SYST:SET) and the clock (SYST:DATE, SYST:TIME).
//
// A setup is every stored setting; presets of read-only values, the status enables, the clock
// and the signals are not part of it. The learn string is ":SYST:SET " and a definite-length
// block; its data, big-endian: "QVS1", the number of settings, then per setting the length and
// bytes of its header and of its value, then the length and bytes of the filler (0, 1, ...,
// 255, 0, ...). Sent back, it restores the setup; settings that do not fit the instrument
// take their defaults.
#include "ScpiEngine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace qv::sim {

namespace {

constexpr std::string_view kLearnMagic = "QVS1";
constexpr int kSetupRegisters = 10;

void PutU32(std::string& out, std::size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((n >> shift) & 0xFF);
    }
}

// Reads from the front of `in`; false when it is too short.
bool TakeU32(std::string_view& in, std::size_t& n) {
    if (in.size() < 4) {
        return false;
    }
    n = 0;
    for (int i = 0; i < 4; ++i) {
        n = (n << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    }
    in.remove_prefix(4);
    return true;
}

bool TakeBytes(std::string_view& in, std::string& out) {
    std::size_t n = 0;
    if (!TakeU32(in, n) || in.size() < n) {
        return false;
    }
    out.assign(in.data(), n);
    in.remove_prefix(n);
    return true;
}

bool Settable(const PropertyRow* row) {
    return row != nullptr && (row->flags & (kReadOnly | kCommandOnly | kNoStore)) == 0 &&
           !IsCommandHook(row->hook);
}

// The data of a definite-length block parameter, or none.
std::optional<std::string_view> BlockData(std::string_view p) {
    if (p.size() < 2 || p[0] != '#' || p[1] < '1' || p[1] > '9') {
        return std::nullopt;
    }
    const std::size_t digits = static_cast<std::size_t>(p[1] - '0');
    if (p.size() < 2 + digits) {
        return std::nullopt;
    }
    std::size_t length = 0;
    for (std::size_t i = 2; i < 2 + digits; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            return std::nullopt;
        }
        length = length * 10 + static_cast<std::size_t>(p[i] - '0');
    }
    if (p.size() != 2 + digits + length) {
        return std::nullopt;
    }
    return p.substr(2 + digits);
}

int DaysIn(int month, int year) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string TwoDigits(int n) {
    return (n < 10 ? "0" : "") + FormatInteger(n);
}

} // namespace

CScpiEngine::Snapshot CScpiEngine::TakeSnapshot() const {
    Snapshot s;
    for (const auto& [slot, value] : m_store) {
        Target t;
        if (ResolveText(slot, t) && Settable(t.row)) {
            s.emplace(slot, value);
        }
    }
    return s;
}

void CScpiEngine::Restore(const Snapshot& s) {
    // Presets of read-only values stay; the settings are replaced.
    for (auto it = m_store.begin(); it != m_store.end();) {
        Target t;
        it = ResolveText(it->first, t) && !Settable(t.row) ? std::next(it) : m_store.erase(it);
    }
    std::vector<Target> restored;
    for (const auto& [slot, value] : s) {
        Target t;
        if (ResolveText(slot, t) && Settable(t.row) && t.slot == slot) {
            m_store[slot] = value;
            restored.push_back(std::move(t));
        }
    }
    // Values are checked once all are in, since some limits depend on others (a range on
    // its channel's probe).
    for (const Target& t : restored) {
        std::string value = m_store[t.slot];
        std::string converted;
        int err = Convert(t, *t.keyRow, {value}, converted);
        const Hook h = t.row->hook;
        if (err == 0 && (h == Hook::Input || h == Hook::AcquireMode || h == Hook::MeasureSources ||
                         h == Hook::MeasureDefinition)) {
            err = CheckSet(t, converted);
        }
        if (err != 0) {
            m_store.erase(t.slot);
        } else {
            m_store[t.slot] = converted;
        }
    }
}

void CScpiEngine::SaveState(const Params& params) {
    double n = -1;
    if (!ParseNumber(params[0], n) || n != std::floor(n)) {
        PushError(-104);
    } else if (n < 0 || n >= kSetupRegisters) {
        PushError(-222);
    } else {
        m_saved[FormatInteger(std::llround(n))] = TakeSnapshot();
    }
}

void CScpiEngine::RecallState(const Params& params) {
    double n = -1;
    if (!ParseNumber(params[0], n) || n != std::floor(n)) {
        PushError(-104);
        return;
    }
    const auto it = m_saved.find(FormatInteger(std::llround(n)));
    if (n < 0 || n >= kSetupRegisters || it == m_saved.end()) {
        PushError(-222); // out of range, or nothing saved there
        return;
    }
    Restore(it->second);
}

int CScpiEngine::SetupFile(const Target& t, const Params& params) {
    if (params.size() != 1) {
        return params.empty() ? -109 : -108;
    }
    const std::string_view p = params[0];
    if (p.size() < 2 || (p.front() != '"' && p.front() != '\'') || p.back() != p.front()) {
        return -104; // a file name is a string
    }
    const std::string name = UnquoteString(p);
    if (name.empty()) {
        return -224;
    }
    if (t.header == "DISK:SAVE:SET") {
        m_files[name] = TakeSnapshot();
        return 0;
    }
    const auto it = m_files.find(name);
    if (it == m_files.end()) {
        return -256;
    }
    Restore(it->second);
    return 0;
}

std::string CScpiEngine::LearnBlock() const {
    const Snapshot s = TakeSnapshot();
    std::vector<std::pair<std::string, std::string>> sorted(s.begin(), s.end());
    std::sort(sorted.begin(), sorted.end());
    std::string data(kLearnMagic);
    PutU32(data, sorted.size());
    for (const auto& [slot, value] : sorted) {
        PutU32(data, slot.size());
        data += slot;
        PutU32(data, value.size());
        data += value;
    }
    PutU32(data, m_learnPadding);
    const std::size_t at = data.size();
    data.resize(at + m_learnPadding);
    for (std::size_t i = 0; i < m_learnPadding; ++i) {
        data[at + i] = static_cast<char>(i & 0xFF);
    }
    return BlockHeader(data.size()) + data;
}

int CScpiEngine::RestoreLearnBlock(const Params& params) {
    if (params.size() != 1) {
        return params.empty() ? -109 : -108;
    }
    const std::optional<std::string_view> block = BlockData(params[0]);
    if (!block) {
        return -104;
    }
    std::string_view in = *block;
    std::size_t count = 0;
    if (in.substr(0, kLearnMagic.size()) != kLearnMagic) {
        return -224;
    }
    in.remove_prefix(kLearnMagic.size());
    Snapshot s;
    std::string filler;
    if (!TakeU32(in, count) || count > in.size() / 8) {
        return -224;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::string slot;
        std::string value;
        if (!TakeBytes(in, slot) || !TakeBytes(in, value)) {
            return -224;
        }
        s.emplace(std::move(slot), std::move(value));
    }
    if (!TakeBytes(in, filler) || !in.empty()) {
        return -224;
    }
    Restore(s);
    return 0;
}

CScpiEngine::Answer CScpiEngine::DateTime(const Target& t, bool query, const Params& params) {
    const bool date = t.header == "SYST:DATE";
    if (query) {
        std::string r;
        if (date) {
            r = FormatInteger(m_date[0]) + ", " + TwoDigits(m_date[1]) + ", " +
                TwoDigits(m_date[2]);
        } else {
            char sec[16];
            const auto end =
                std::to_chars(sec, sec + sizeof sec, m_seconds, std::chars_format::fixed, 3).ptr;
            r = TwoDigits(m_time[0]) + ", " + TwoDigits(m_time[1]) + ", " +
                (m_seconds < 10 ? "0" : "") + std::string(sec, end);
        }
        return {ReplyPart{std::move(r)}};
    }
    // Three numbers, or one string holding them.
    std::string joined;
    for (std::string_view p : params) {
        joined += (joined.empty() ? "" : ",") + UnquoteString(p);
    }
    double v[3] = {0, 0, 0};
    std::size_t n = 0;
    for (std::string_view p : SplitParams(joined)) {
        if (n == 3) {
            return {{}, -108};
        }
        if (!ParseNumber(p, v[n++])) {
            return {{}, -104};
        }
    }
    if (n < 3) {
        return {{}, -109};
    }
    if (date) {
        const bool whole =
            v[0] == std::floor(v[0]) && v[1] == std::floor(v[1]) && v[2] == std::floor(v[2]);
        if (!whole || v[0] < 1980 || v[0] > 2099 || v[1] < 1 || v[1] > 12 || v[2] < 1 ||
            v[2] > DaysIn(static_cast<int>(v[1]), static_cast<int>(v[0]))) {
            return {{}, -222};
        }
        for (int i = 0; i < 3; ++i) {
            m_date[i] = static_cast<int>(v[i]);
        }
        return {};
    }
    if (v[0] != std::floor(v[0]) || v[1] != std::floor(v[1]) || v[0] < 0 || v[0] > 23 || v[1] < 0 ||
        v[1] > 59 || v[2] < 0 || v[2] >= 60) {
        return {{}, -222};
    }
    m_time[0] = static_cast<int>(v[0]);
    m_time[1] = static_cast<int>(v[1]);
    m_seconds = std::min(59.999, std::floor(v[2] * 1000 + 0.5) / 1000);
    return {};
}

} // namespace qv::sim
