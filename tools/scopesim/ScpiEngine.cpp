#include "ScpiEngine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qv::sim {

namespace {

struct StandardError {
    int code;
    std::string_view text;
};

constexpr StandardError kStandardErrors[] = {
    {-100, "Command error"},
    {-102, "Syntax error"},
    {-104, "Data type error"},
    {-108, "Parameter not allowed"},
    {-109, "Missing parameter"},
    {-113, "Undefined header"},
    {-114, "Header suffix out of range"},
    {-200, "Execution error"},
    {-222, "Data out of range"},
    {-223, "Too much data"},
    {-224, "Illegal parameter value"},
    {-300, "Device-specific error"},
    {-350, "Queue overflow"},
    {-400, "Query error"},
    {-410, "Query INTERRUPTED"},
};

std::string_view StandardText(int code) {
    for (const StandardError& e : kStandardErrors) {
        if (e.code == code) {
            return e.text;
        }
    }
    const int cls = (code / 100) * 100;
    return cls != code && cls < 0 ? StandardText(cls) : std::string_view("Device-specific error");
}

int EventBitOf(int code) {
    if (code <= -100 && code > -200) {
        return kEsrCommandError;
    }
    if (code <= -200 && code > -300) {
        return kEsrExecutionError;
    }
    if (code <= -400 && code > -500) {
        return kEsrQueryError;
    }
    return kEsrDeviceError; // -3xx and the instrument's own positive codes
}

std::string FormatNumber(double x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

std::string FormatInteger(long long x) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// A decimal number as SCPI sends it ("+1.5E-3", "-2", ".5"); nothing else may follow.
bool ParseNumber(std::string_view s, double& x) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return false;
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(x);
}

std::string Join(const std::vector<std::string_view>& items, std::size_t from) {
    std::string r;
    for (std::size_t i = from; i < items.size(); ++i) {
        if (i > from) {
            r += ',';
        }
        r += items[i];
    }
    return r;
}

std::string QuoteString(std::string_view content) {
    std::string r = "\"";
    for (char c : content) {
        r += c;
        if (c == '"') {
            r += '"';
        }
    }
    r += '"';
    return r;
}

// "'a''b'" -> a'b; text without quotes comes back unchanged.
std::string UnquoteString(std::string_view s) {
    if (s.size() < 2 || (s.front() != '"' && s.front() != '\'') || s.back() != s.front()) {
        return std::string(s);
    }
    const char q = s.front();
    std::string r;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        r += s[i];
        if (s[i] == q && i + 2 < s.size() && s[i + 1] == q) {
            ++i;
        }
    }
    return r;
}

// Common headers that are queries, commands, or both.
enum class CommonForm { Query, Command, Both };
struct CommonHeader {
    std::string_view name;
    CommonForm form;
};
constexpr CommonHeader kCommonHeaders[] = {
    {"*IDN", CommonForm::Query},   {"*RST", CommonForm::Command}, {"*CLS", CommonForm::Command},
    {"*ESR", CommonForm::Query},   {"*ESE", CommonForm::Both},    {"*SRE", CommonForm::Both},
    {"*STB", CommonForm::Query},   {"*OPC", CommonForm::Both},    {"*TST", CommonForm::Query},
    {"*OPT", CommonForm::Query},   {"*WAI", CommonForm::Command}, {"*TRG", CommonForm::Command},
    {"*SAV", CommonForm::Command}, {"*RCL", CommonForm::Command},
};

bool CommonAllowed(std::string_view name, bool query) {
    for (const CommonHeader& c : kCommonHeaders) {
        if (c.name == name) {
            return c.form == CommonForm::Both || (c.form == CommonForm::Query) == query;
        }
    }
    return false;
}

// Reads a register value for *ESE / *SRE: 0 or an error code.
int ParseRegister(const std::vector<std::string_view>& params, int& value) {
    if (params.empty()) {
        return -109;
    }
    if (params.size() > 1) {
        return -108;
    }
    double x = 0;
    if (!ParseNumber(params[0], x)) {
        return -104;
    }
    if (x < 0 || x > 255) {
        return -222;
    }
    value = static_cast<int>(std::lround(x));
    return 0;
}

constexpr std::size_t kMaxBlockBytes = 64u << 20;

} // namespace

CScpiEngine::CScpiEngine(InstrumentConfig config) : m_config(std::move(config)) {}

void CScpiEngine::PushError(int code, std::string_view text) {
    m_esr |= EventBitOf(code);
    if (m_errors.size() >= kErrorQueueSize) {
        // A full queue keeps its oldest entries and says so in its last one.
        m_errors.back() = {-350, std::string(StandardText(-350))};
        return;
    }
    m_errors.emplace_back(code, std::string(text.empty() ? StandardText(code) : text));
}

void CScpiEngine::Reset() {
    m_store.clear();
}

int CScpiEngine::StatusByte() const {
    int stb = 0;
    if (!m_errors.empty()) {
        stb |= 0x04;
    }
    if ((m_esr & m_ese) != 0) {
        stb |= 0x20;
    }
    if ((stb & m_sre & ~0x40) != 0) {
        stb |= 0x40;
    }
    return stb;
}

int CScpiEngine::Resolve(std::vector<HeaderNode> nodes, bool query,
                         const std::vector<std::string_view>& params, Target& t) const {
    std::vector<HeaderNode> pattern = nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        HeaderNode& n = nodes[i];
        if (!IsRepeatedKeyword(n.keyword)) {
            continue;
        }
        // A repeated keyword in the middle of a header defaults to 1 ("CHAN:RANG" is
        // "CHAN1:RANG"); at the end it may be a command of its own (":DIG" digitizes).
        if (n.suffix < 0 && i + 1 < nodes.size()) {
            n.suffix = 1;
        }
        if (n.suffix < 0) {
            continue;
        }
        int first = 1;
        int count = m_config.analogChannels;
        if (n.keyword == "DIG") {
            first = 0;
            count = m_config.digitalChannels;
        } else if (n.keyword == "POD") {
            count = (m_config.digitalChannels + 7) / 8;
        }
        if (n.suffix < first || n.suffix >= first + count) {
            return -114;
        }
        pattern[i] = {n.keyword + "<n>", -1};
    }
    t.header = JoinHeader(nodes);
    const std::string patternHeader = JoinHeader(pattern);
    t.row = FindProperty(t.header);
    if (t.row == nullptr) {
        t.row = FindProperty(patternHeader);
    }
    t.keyRow = t.row;
    t.slot = t.header;
    t.key.clear();
    t.valueIndex = 0;
    if (t.row != nullptr && (t.row->flags & kKeyed) != 0) {
        // "TRIG:LEV CHAN1,0.5" is keyed by CHAN1; "TRIG:LEV? CHAN1" asks for it. A command
        // with a single parameter sets the value without a key.
        if (params.size() >= (query ? 1u : 2u)) {
            t.key = NormalizeKeywordParam(params[0]);
        }
        if (!t.key.empty()) {
            t.slot = t.header + " " + t.key;
            t.valueIndex = 1;
            const PropertyRow* kr = FindProperty(t.slot);
            if (kr == nullptr) {
                kr = FindProperty(patternHeader + " " + t.key);
            }
            if (kr != nullptr) {
                t.keyRow = kr;
            }
        }
    }
    return 0;
}

bool CScpiEngine::ResolveText(std::string_view text, Target& t) const {
    const std::vector<ProgramUnit> units = SplitMessage(text);
    if (units.size() != 1) {
        return false;
    }
    const ParsedHeader h = ParseHeader(units[0].header);
    if (!h.valid) {
        return false;
    }
    const std::vector<std::string_view> params = SplitParams(units[0].params);
    if (h.common) {
        t = Target{};
        t.header = t.slot = h.nodes[0].keyword;
        t.row = t.keyRow = FindProperty(t.header);
        return true;
    }
    return Resolve(h.nodes, true, params, t) == 0;
}

std::optional<std::string> CScpiEngine::Lookup(const Target& t) const {
    std::string value;
    if (const auto it = m_store.find(t.slot); it != m_store.end()) {
        value = it->second;
    } else if (t.keyRow != nullptr) {
        value = std::string(t.keyRow->initial);
    } else {
        return std::nullopt;
    }
    if (t.row != nullptr && (t.row->flags & kEchoKey) != 0 && !t.key.empty()) {
        return value.empty() ? t.key : t.key + "," + value;
    }
    return value;
}

bool CScpiEngine::Preset(std::string_view header, std::string_view reply) {
    Target t;
    if (!ResolveText(header, t)) {
        return false;
    }
    m_store[t.slot] = std::string(reply);
    return true;
}

std::optional<std::string> CScpiEngine::Value(std::string_view header) const {
    Target t;
    if (!ResolveText(header, t)) {
        return std::nullopt;
    }
    return Lookup(t);
}

void CScpiEngine::Execute(std::string_view message, std::vector<ReplyPart>& replies) {
    std::vector<HeaderNode> path; // where relative headers continue; the root at first
    for (const ProgramUnit& unit : SplitMessage(message)) {
        const ParsedHeader h = ParseHeader(unit.header);
        if (!h.valid) {
            PushError(-102);
            continue;
        }
        const std::vector<std::string_view> params = SplitParams(unit.params);
        if (h.common) {
            ExecuteCommon(h, params, replies); // common commands leave the path alone
            continue;
        }
        std::vector<HeaderNode> nodes = h.absolute ? std::vector<HeaderNode>{} : path;
        nodes.insert(nodes.end(), h.nodes.begin(), h.nodes.end());
        path.assign(nodes.begin(), nodes.end() - 1);

        Target t;
        if (const int err = Resolve(std::move(nodes), h.query, params, t); err != 0) {
            PushError(err);
            continue;
        }
        if (h.query) {
            ExecuteQuery(t, replies);
        } else {
            ExecuteCommand(t, params);
        }
    }
}

void CScpiEngine::ExecuteCommon(const ParsedHeader& h, const std::vector<std::string_view>& params,
                                std::vector<ReplyPart>& replies) {
    const std::string& name = h.nodes[0].keyword;
    if (!CommonAllowed(name, h.query)) {
        PushError(-113);
        return;
    }
    auto reply = [&](std::string text) { replies.push_back({std::move(text), false}); };
    if (name == "*IDN") {
        reply(m_config.manufacturer + "," + m_config.model + "," + m_config.serial + "," +
              m_config.firmware);
    } else if (name == "*RST") {
        Reset();
    } else if (name == "*CLS") {
        m_errors.clear();
        m_esr = 0;
    } else if (name == "*ESR") {
        reply(FormatInteger(m_esr));
        m_esr = 0;
    } else if (name == "*ESE" || name == "*SRE") {
        int& reg = (name == "*ESE") ? m_ese : m_sre;
        if (h.query) {
            reply(FormatInteger(reg));
        } else if (const int err = ParseRegister(params, reg); err != 0) {
            PushError(err);
        }
    } else if (name == "*STB") {
        reply(FormatInteger(StatusByte()));
    } else if (name == "*OPC") {
        if (h.query) {
            reply("1"); // every operation completes at once
        } else {
            m_esr |= kEsrOperationComplete;
        }
    } else if (name == "*TST" || name == "*OPT") {
        Target t;
        t.header = t.slot = name;
        t.row = t.keyRow = FindProperty(name);
        reply(Lookup(t).value_or("0"));
    } else if (name == "*SAV") {
        m_saved[params.empty() ? std::string() : ToUpper(params[0])] = m_store;
    } else if (name == "*RCL") {
        const auto it = m_saved.find(params.empty() ? std::string() : ToUpper(params[0]));
        if (it == m_saved.end()) {
            PushError(-222);
        } else {
            m_store = it->second;
        }
    }
    // *WAI, *TRG: operations complete at once, triggers are not modelled.
}

void CScpiEngine::ExecuteQuery(const Target& t, std::vector<ReplyPart>& replies) {
    if (t.header == "SYST:ERR") {
        // "SYST:ERR?" and "SYST:ERR? STR" both answer code and quoted text.
        if (m_errors.empty()) {
            replies.push_back({"0,\"No error\"", false});
        } else {
            const auto& [code, text] = m_errors.front();
            replies.push_back({FormatInteger(code) + "," + QuoteString(text), false});
            m_errors.pop_front();
        }
        return;
    }
    if (t.header == "WAV:DATA") {
        replies.push_back(WaveformBlock());
        return;
    }
    std::optional<std::string> value = Lookup(t);
    if (!value) {
        PushError(-113);
        return;
    }
    replies.push_back({std::move(*value), false});
}

void CScpiEngine::ExecuteCommand(const Target& t, const std::vector<std::string_view>& params) {
    if (t.row == nullptr) {
        // Not modelled: remember the parameters as sent so that a query reads them back.
        m_store[t.slot] = Join(params, t.valueIndex);
        return;
    }
    if ((t.row->flags & kReadOnly) != 0) {
        PushError(-113);
        return;
    }
    std::vector<std::string_view> values(params.begin() + static_cast<std::ptrdiff_t>(t.valueIndex),
                                         params.end());
    std::string converted;
    if (const int err = Convert(*t.keyRow, values, converted); err != 0) {
        PushError(err);
        return;
    }
    if ((t.row->flags & kNoStore) == 0) {
        m_store[t.slot] = std::move(converted);
    }
}

int CScpiEngine::Convert(const PropertyRow& row, const std::vector<std::string_view>& values,
                         std::string& out) const {
    if (row.kind == ValueKind::Text) {
        out = Join(values, 0);
        return 0;
    }
    if ((row.flags & kNoStore) != 0) {
        return 0;
    }
    if (values.empty()) {
        return -109;
    }
    if (values.size() > 1) {
        return -108;
    }
    const std::string_view v = values[0];
    const std::string keyword = NormalizeKeywordParam(v);
    double x = 0;
    switch (row.kind) {
    case ValueKind::Number:
    case ValueKind::Integer: {
        if (keyword == "MIN" || keyword == "MAX") {
            x = keyword == "MIN" ? row.min : row.max;
        } else if (keyword == "DEF") {
            out = std::string(row.initial);
            return 0;
        } else if (!row.keywords.empty() && InKeywordList(row.keywords, keyword)) {
            out = keyword;
            return 0;
        } else if (!ParseNumber(v, x)) {
            return -104;
        }
        if (row.min <= row.max && (x < row.min || x > row.max)) {
            return -222;
        }
        out = row.kind == ValueKind::Integer ? FormatInteger(std::llround(x)) : FormatNumber(x);
        return 0;
    }
    case ValueKind::Bool:
        if (keyword == "ON" || keyword == "OFF") {
            out = keyword == "ON" ? "1" : "0";
            return 0;
        }
        if (!ParseNumber(v, x)) {
            return -104;
        }
        out = std::lround(x) != 0 ? "1" : "0";
        return 0;
    case ValueKind::Keyword:
        if (!row.keywords.empty() && !InKeywordList(row.keywords, keyword)) {
            return -224;
        }
        out = keyword;
        return 0;
    case ValueKind::String:
        out = QuoteString(UnquoteString(v));
        return 0;
    case ValueKind::Text:
        break;
    }
    return 0;
}

ReplyPart CScpiEngine::WaveformBlock() const {
    Target t;
    long long points = 0;
    if (ResolveText("WAV:POIN", t)) {
        const std::string p = Lookup(t).value_or("0");
        std::from_chars(p.data(), p.data() + p.size(), points);
    }
    const bool words = ResolveText("WAV:FORM", t) && Lookup(t).value_or("") == "WORD";
    const std::size_t length = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(0LL, points)) * (words ? 2 : 1), kMaxBlockBytes);
    // A known pattern until the waveform model arrives: byte i is i mod 256.
    const std::string digits = FormatInteger(static_cast<long long>(length));
    ReplyPart part{"#" + FormatInteger(static_cast<long long>(digits.size())) + digits, true};
    const std::size_t header = part.bytes.size();
    part.bytes.resize(header + length);
    for (std::size_t i = 0; i < length; ++i) {
        part.bytes[header + i] = static_cast<char>(i & 0xFF);
    }
    return part;
}

} // namespace qv::sim
