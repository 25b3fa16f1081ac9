/*
 * Executes SCPI messages against one model's configuration and keeps its settings as text. Execute
 * splits a message into program units; ExecuteUnit parses each header, tracks the relative-header
 * path, and either runs a common command or resolves the header to a property-table row through
 * Resolve, then hands it to ExecuteQuery or ExecuteCommand. Settings live in m_store under a slot
 * (the header, plus a key for keyed rows); a missing slot falls back to the model's m_initial
 * entry, then to the row's initial text. Rows with hooks are answered or acted on by QueryHook and
 * CommandHook; plain commands pass through Convert, CheckSet and AfterSet in that order. Failures,
 * including exceptions, are queued as instrument errors instead of escaping.
 */
#include "ScpiEngine.h"

#include "TriggerTable.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace qv::sim {

namespace {

// Joins items[from] onward with commas, and returns an empty string when `from` is at or past the
// end; {"A","B","C"} from 1 gives "B,C".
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

// Common headers: whether each is a query, a command or both, and how many parameters the
// command form takes.
enum class CommonForm { Query, Command, Both };
struct CommonHeader {
    std::string_view name;
    CommonForm form;
    std::size_t params; // of the command form; queries take none
};
// ExecuteCommon rejects a query-only header sent as a command, or the reverse, with -113. The
// params count is checked only for the command form, so "*ESE 32" needs one parameter while
// "*ESE?" takes none.
constexpr CommonHeader kCommonHeaders[] = {
    {"*IDN", CommonForm::Query, 0},   {"*RST", CommonForm::Command, 0},
    {"*CLS", CommonForm::Command, 0}, {"*ESR", CommonForm::Query, 0},
    {"*ESE", CommonForm::Both, 1},    {"*SRE", CommonForm::Both, 1},
    {"*STB", CommonForm::Query, 0},   {"*OPC", CommonForm::Both, 0},
    {"*TST", CommonForm::Query, 0},   {"*OPT", CommonForm::Query, 0},
    {"*WAI", CommonForm::Command, 0}, {"*TRG", CommonForm::Command, 0},
    {"*SAV", CommonForm::Command, 1}, {"*RCL", CommonForm::Command, 1},
    {"*LRN", CommonForm::Query, 0},
};

// Exact comparison, so only the spellings in kCommonHeaders match; anything else returns nullptr.
const CommonHeader* FindCommon(std::string_view name) {
    for (const CommonHeader& c : kCommonHeaders) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// Reads a register value for *ESE / *SRE: 0 or an error code.
int ParseRegister(std::string_view param, int& value) {
    double x = 0;
    if (!ParseNumber(param, x)) {
        return -104;
    }
    // Checked before rounding, so 254.6 is accepted and stored as 255, while 255.4 is rejected
    // even though it would round to 255. `value` is written only on success.
    if (x < 0 || x > 255) {
        return -222;
    }
    value = static_cast<int>(std::lround(x));
    return 0;
}

// Whether a stored value of a computed row can only be a preset: commands do not store it.
bool PresetOnly(const PropertyRow& row) {
    // A query of such a row returns its m_store entry verbatim in place of the hook's answer.
    return (row.flags & kReadOnly) != 0 || IsCommandHook(row.hook);
}

// Only these rows accept parameters on a query; ExecuteQuery answers -108 for parameters on any
// other row.
bool QueryTakesParams(const PropertyRow& row) {
    return (row.flags & kKeyed) != 0 || row.hook == Hook::Measurement || row.hook == Hook::Screen ||
           row.hook == Hook::ErrorQueue;
}

} // namespace

// A negative analog count is treated as zero. m_signals and m_tripped get one entry per analog
// channel, so both are indexed by channel - 1. The m_initial entries are keyed by the row's
// pattern header ("CHAN<n>:INP"), which Lookup searches through keyRow->header, so a single entry
// covers every channel.
CScpiEngine::CScpiEngine(InstrumentConfig config)
    : m_config(std::move(config)), m_acquisition(Clock::now()) {
    const int n = std::max(0, m_config.analogChannels);
    for (int c = 1; c <= n; ++c) {
        m_signals.push_back(DefaultSignal(c));
    }
    m_tripped.assign(static_cast<std::size_t>(n), false);
    if (!m_config.oneMegohmInput) {
        m_initial["CHAN<n>:INP"] = "DC50";
    }
    if (!m_config.nrejHysteresis) {
        m_initial["TRIG:HYST"] = "HSEN"; // the family's normal hysteresis
    }
    // Reset restarts the acquisition at m_now, so m_now must be set first.
    m_now = Clock::now();
    Reset();
}

void CScpiEngine::PushError(int code, std::string_view text) {
    m_status.PushError(code, text);
}

// Round-tripping through FormatSignal and ParseSignal applies the same limits as the text form.
// The negated comparisons also reject NaN rise times and overshoots. The spec as given is stored,
// not the parsed copy. Channels are 1-based.
bool CScpiEngine::SetSignal(int channel, const SignalSpec& spec) {
    // The same limits as the text form.
    const std::string text = FormatSignal(spec);
    SignalSpec checked;
    if (channel < 1 || channel > static_cast<int>(m_signals.size()) ||
        !ParseSignal(text, checked) || !(spec.riseTime >= 0) ||
        !(spec.overshoot >= 0 && spec.overshoot <= 100)) {
        return false;
    }
    m_signals[static_cast<std::size_t>(channel - 1)] = spec;
    return true;
}

// A channel the model lacks reads as DC with amplitude 0 rather than failing.
SignalSpec CScpiEngine::Signal(int channel) const {
    if (channel < 1 || channel > static_cast<int>(m_signals.size())) {
        return {.shape = Waveshape::Dc, .amplitude = 0};
    }
    return m_signals[static_cast<std::size_t>(channel - 1)];
}

// Clears every stored setting, so queries fall back to the model's initial values; m_initial
// itself is kept. Also clears all protection trips and restarts the acquisition.
void CScpiEngine::Reset() {
    m_store.clear();
    std::fill(m_tripped.begin(), m_tripped.end(), false);
    m_acquisition.Reset(m_now, Conditions(), m_status);
}

// Takes the nodes by value because it fills in default suffixes. Two headers are built: the
// concrete one ("CHAN2:RANG") and a pattern with "<n>" in place of each suffix ("CHAN<n>:RANG").
// The concrete form is looked up first, so a row written for one channel wins over the pattern
// row. t.suffix keeps the first repeated keyword's suffix.
int CScpiEngine::Resolve(std::vector<HeaderNode> nodes, bool query, const Params& params,
                         Target& t) const {
    std::vector<HeaderNode> pattern = nodes;
    t.suffix = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        HeaderNode& n = nodes[i];
        if (!IsKeywordSpelling(n.keyword, n.spelled)) {
            return -113; // neither the short nor the long form of a keyword
        }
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
        // Valid suffixes are CHAN 1..analogChannels, DIG 0..digitalChannels-1, and POD
        // 1..ceil(digital/8). With 12 digital channels that gives DIG0 to DIG11 and POD1 to POD2;
        // DIG12 fails with -114.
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
        if (t.suffix < 0) {
            t.suffix = n.suffix;
        }
        pattern[i] = {n.keyword + "<n>", -1, {}};
    }
    t.header = JoinHeader(nodes);
    const std::string patternHeader = JoinHeader(pattern);
    t.row = FindProperty(t.header);
    if (t.row == nullptr) {
        t.row = FindProperty(patternHeader);
    }
    // These are the defaults for an unkeyed target: the value is stored under the header itself
    // and is read from the first parameter.
    t.keyRow = t.row;
    t.slot = t.header;
    t.key.clear();
    t.valueIndex = 0;
    // An unknown header is not an error here; Preset, ExecuteQuery and ExecuteCommand each reject
    // a null row themselves.
    if (t.row == nullptr) {
        return 0;
    }
    const std::uint16_t f = t.row->flags;
    // A row for a feature the model lacks is reported as an undefined header, the same as a name
    // that does not exist.
    if (((f & kNeedsDigital) != 0 && m_config.digitalChannels == 0) ||
        ((f & kNeedsOverload) != 0 && !m_config.overloadRegisters) ||
        ((f & kNeedsExternal) != 0 && !m_config.externalInput) ||
        ((f & kNeedsTv) != 0 && !m_config.tvTrigger) ||
        ((f & kNeedsEdgeCoupling) != 0 && !m_config.edgeCoupling)) {
        return -113; // this model has no such feature
    }
    if ((f & kKeyed) != 0) {
        // "TRIG:LEV CHAN1,0.5" is keyed by CHAN1; "TRIG:LEV? CHAN1" asks for it. A command
        // with a single parameter sets the value without a key.
        if (params.size() >= (query ? 1u : 2u)) {
            t.key = NormalizeKeywordParam(params[0]);
        }
        // For example, "TRIG:LEV CHAN1,0.5" gives slot "TRIG:LEV CHAN1" and valueIndex 1, so
        // Convert sees only "0.5". If the table has a row for the header with this key, keyRow
        // points at it, so that row's limits and initial value apply. Otherwise keyRow stays equal
        // to row.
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

// Accepts only a single program unit and always resolves it as a query, so a keyed header takes
// its key from the only parameter ("TRIG:LEV CHAN2"). A common header bypasses Resolve and its
// slot is the bare keyword, which is where ExecuteCommon's preset lambda looks.
bool CScpiEngine::ResolveText(std::string_view text, Target& t) const {
    const std::vector<ProgramUnit> units = SplitMessage(text);
    if (units.size() != 1) {
        return false;
    }
    const ParsedHeader h = ParseHeader(units[0].header);
    if (!h.valid) {
        return false;
    }
    const Params params = SplitParams(units[0].params);
    if (h.common) {
        t = Target{};
        t.header = t.slot = h.nodes[0].keyword;
        t.row = t.keyRow = FindProperty(t.header);
        return true;
    }
    return Resolve(h.nodes, true, params, t) == 0;
}

// Precedence is: the stored value, then the model's initial value for keyRow's header, then the
// row's own initial text. The result is nullopt only when nothing is stored and there is no row.
// Echo-key rows prefix the key, so key CHAN1 with value 0.5 answers "CHAN1,0.5", and an empty
// value answers "CHAN1".
std::optional<std::string> CScpiEngine::Lookup(const Target& t) const {
    std::string value;
    if (const auto it = m_store.find(t.slot); it != m_store.end()) {
        value = it->second;
    } else if (t.keyRow == nullptr) {
        return std::nullopt;
    } else if (const auto init = m_initial.find(std::string(t.keyRow->header));
               init != m_initial.end()) {
        value = init->second;
    } else {
        value = std::string(t.keyRow->initial);
    }
    if (t.row != nullptr && (t.row->flags & kEchoKey) != 0 && !t.key.empty()) {
        return value.empty() ? t.key : t.key + "," + value;
    }
    return value;
}

// Reads a setting for the engine's own use. It pushes no errors and does not advance time. An
// unresolvable header yields an empty string.
std::string CScpiEngine::Setting(std::string_view header) const {
    Target t;
    if (!ResolveText(header, t)) {
        return {};
    }
    return Lookup(t).value_or(std::string());
}

// Falls back when the setting is empty or a keyword such as AUTO.
double CScpiEngine::SettingNumber(std::string_view header, double fallback) const {
    double x = 0;
    return ParseNumber(Setting(header), x) ? x : fallback;
}

// Stores without Convert, CheckSet or AfterSet, so writes made from CheckSet and AfterSet trigger
// no further side effects. An unresolvable header is silently ignored.
void CScpiEngine::Put(std::string_view header, std::string value) {
    Target t;
    if (ResolveText(header, t)) {
        m_store[t.slot] = std::move(value);
    }
}

// Unlike Put, this requires a table row. For read-only and command-hook rows the preset replaces
// the hook's answer; for plain rows it becomes the stored value.
bool CScpiEngine::Preset(std::string_view header, std::string_view reply) {
    Target t;
    if (!ResolveText(header, t) || t.row == nullptr) {
        return false;
    }
    m_store[t.slot] = std::string(reply);
    return true;
}

// The acquisition is advanced to now first, as a query would be. peek is passed as true, so a read
// does not consume anything; for example, the error queue is popped from a copy.
std::optional<std::string> CScpiEngine::Value(std::string_view header) {
    Target t;
    if (!ResolveText(header, t) || t.row == nullptr || (t.row->flags & kCommandOnly) != 0) {
        return std::nullopt;
    }
    m_now = Clock::now();
    Advance(m_now);
    if (const auto it = m_store.find(t.slot); it != m_store.end() && PresetOnly(*t.row)) {
        return it->second;
    }
    if (IsQueryHook(t.row->hook) || IsCommandHook(t.row->hook)) {
        Answer a = QueryHook(t, {}, true);
        if (!a.reply) {
            return std::nullopt;
        }
        return std::move(a.reply->bytes);
    }
    const std::optional<std::string> value = Lookup(t);
    return value ? std::optional(AsAnswered(t, *value)) : value;
}

// Only the text sent changes: a trigger source stored as EXT on a model with fewer than four
// analog channels is answered as kExternalInputOnFewerChannels.
std::string CScpiEngine::AsAnswered(const Target& t, const std::string& value) const {
    if (t.row != nullptr && (t.row->flags & kTriggerSource) != 0 && value == "EXT" &&
        m_config.analogChannels < 4) {
        return std::string(kExternalInputOnFewerChannels);
    }
    return value;
}

// Returns the earliest time the replies may be sent. It starts at now, and only *OPC? or *WAI push
// it later. firstReply marks where this message's replies begin. A failing unit queues -223 on
// allocation failure or -200 otherwise, and the remaining units still run.
Clock::time_point CScpiEngine::Execute(std::string_view message, std::vector<ReplyPart>& replies) {
    m_now = Clock::now();
    m_readyAt = m_now;
    const std::size_t firstReply = replies.size();
    // The path is local to the message, so every message starts at the root.
    std::vector<HeaderNode> path; // where relative headers continue; the root at first
    for (const ProgramUnit& unit : SplitMessage(message)) {
        try {
            ExecuteUnit(unit, path, replies, firstReply);
        } catch (const std::bad_alloc&) {
            PushError(-223);
        } catch (const std::exception&) {
            PushError(-200);
        }
    }
    if (m_readyAt > m_now) {
        // A later unit may have stopped what the replies were waiting for.
        m_readyAt = std::min(m_readyAt, m_acquisition.PendingUntil(m_now, Conditions()));
    }
    return m_readyAt;
}

void CScpiEngine::ExecuteUnit(const ProgramUnit& unit, std::vector<HeaderNode>& path,
                              std::vector<ReplyPart>& replies, std::size_t firstReply) {
    // An unparsable header queues -102 and skips the unit, leaving the path unchanged.
    const ParsedHeader h = ParseHeader(unit.header);
    if (!h.valid) {
        PushError(-102);
        return;
    }
    const Params params = SplitParams(unit.params);
    // Every unit in the message shares the same m_now; only *TRG moves the acquisition on again
    // mid-message.
    Advance(m_now);
    if (h.common) {
        ExecuteCommon(h, params, replies, firstReply); // common commands leave the path alone
        return;
    }
    // A relative header continues from the path, which then becomes everything but the last node
    // of the full header. ":TRIG:LEV 1;HYST NORM" leaves the path at TRIG, so HYST resolves as
    // TRIG:HYST. The path moves even when the unit then fails.
    std::vector<HeaderNode> nodes = h.absolute ? std::vector<HeaderNode>{} : path;
    nodes.insert(nodes.end(), h.nodes.begin(), h.nodes.end());
    path.assign(nodes.begin(), nodes.end() - 1);

    Target t;
    if (const int err = Resolve(std::move(nodes), h.query, params, t); err != 0) {
        PushError(err);
        return;
    }
    if (h.query) {
        ExecuteQuery(t, params, replies);
    } else {
        ExecuteCommand(t, params);
        // Runs after every resolved command, including one that queued an error.
        CheckOverload();
    }
}

void CScpiEngine::ExecuteCommon(const ParsedHeader& h, const Params& params,
                                std::vector<ReplyPart>& replies, std::size_t firstReply) {
    // Fewer parameters than the form wants gives -109 and more gives -108; "*SAV" alone gives
    // -109, and "*IDN? 1" gives -108.
    const std::string& name = h.nodes[0].keyword;
    const CommonHeader* c = FindCommon(name);
    if (c == nullptr ||
        (c->form != CommonForm::Both && (c->form == CommonForm::Query) != h.query)) {
        PushError(-113);
        return;
    }
    const std::size_t wanted = h.query ? 0 : c->params;
    if (params.size() != wanted) {
        PushError(params.size() < wanted ? -109 : -108);
        return;
    }
    auto reply = [&](std::string text) { replies.push_back({std::move(text)}); };
    // Presets of common queries are stored under the bare keyword (see ResolveText); only *TST and
    // *OPT consult them.
    auto preset = [&]() -> std::optional<std::string> {
        const auto it = m_store.find(name);
        return it == m_store.end() ? std::nullopt : std::optional(it->second);
    };
    if (name == "*IDN") {
        reply(m_config.manufacturer + "," + m_config.model + "," + m_config.serial + "," +
              m_config.firmware);
    } else if (name == "*RST") {
        Reset();
    } else if (name == "*CLS") {
        m_status.Clear();
    } else if (name == "*ESR") {
        reply(FormatInteger(m_status.ReadEvents()));
    } else if (name == "*ESE" || name == "*SRE") {
        // Taken by reference so that a command writes the register in place; ParseRegister leaves
        // it unchanged on error.
        int& reg = name == "*ESE" ? m_status.EventEnable() : m_status.ServiceEnable();
        if (h.query) {
            reply(FormatInteger(reg));
        } else if (const int err = ParseRegister(params[0], reg); err != 0) {
            PushError(err);
        }
    } else if (name == "*STB") {
        // The second argument tells StatusByte whether this message has already produced reply
        // text.
        reply(
            FormatInteger(m_status.StatusByte(OperationCondition(), replies.size() > firstReply)));
    } else if (name == "*OPC" && !h.query) {
        m_acquisition.ArmOperationComplete(m_status);
    } else if (name == "*OPC" || name == "*WAI") {
        // Replies wait for the pending operation; commands go on at once, which leaves the
        // same state since every setting takes effect immediately.
        m_readyAt = std::max(m_readyAt, m_acquisition.PendingUntil(m_now, Conditions()));
        if (h.query) {
            reply("1");
        }
    } else if (name == "*TRG") {
        // Advancing right after the forced trigger lets the acquisition process it at m_now,
        // before the next unit runs.
        m_acquisition.ForceTrigger(m_now);
        Advance(m_now);
    } else if (name == "*TST") {
        reply(preset().value_or("0"));
    } else if (name == "*OPT") {
        std::string options;
        for (const std::string& o : m_config.options) {
            options += (options.empty() ? "" : ",") + o;
        }
        // Installed options are comma-separated, or "0" when there are none; a preset overrides
        // either.
        reply(preset().value_or(options.empty() ? "0" : options));
    } else if (name == "*SAV") {
        SaveState(params);
    } else if (name == "*RCL") {
        RecallState(params);
    } else if (name == "*LRN") {
        // The reply is the ":SYST:SET " prefix followed by the learn block, and carries the prefix
        // length along with the block flag.
        const std::string prefix = ":SYST:SET ";
        replies.push_back({prefix + LearnBlock(), true, prefix.size()});
    }
}

// Checks run in a fixed order and stop at the first failure. A keyed query other than a
// measurement takes at most its key. An echo-key row needs a key (-109), and that key must have a
// row of its own, otherwise -224.
void CScpiEngine::ExecuteQuery(const Target& t, const Params& params,
                               std::vector<ReplyPart>& replies) {
    if (t.row == nullptr || (t.row->flags & kCommandOnly) != 0) {
        PushError(-113);
        return;
    }
    const PropertyRow& row = *t.row;
    if (!QueryTakesParams(row) && !params.empty()) {
        PushError(-108);
        return;
    }
    if ((row.flags & kKeyed) != 0 && row.hook != Hook::Measurement) {
        if (params.size() > 1) {
            PushError(-108);
            return;
        }
        if ((row.flags & kEchoKey) != 0 && t.key.empty()) {
            PushError(-109);
            return;
        }
        if ((row.flags & kEchoKey) != 0 && t.keyRow == t.row) {
            PushError(-224); // a definition the instrument does not have
            return;
        }
    }
    if (row.hook == Hook::PatternLogic || row.hook == Hook::StateLogic) {
        if (const int err = CheckLogicQuery(t); err != 0) {
            PushError(err);
            return;
        }
    }
    // For read-only and command-hook rows a preset comes first. A hook may both queue an error and
    // return a reply, and both are kept.
    if (IsQueryHook(row.hook) || IsCommandHook(row.hook)) {
        if (const auto it = m_store.find(t.slot); it != m_store.end() && PresetOnly(row)) {
            replies.push_back({it->second}); // a preset answer
            return;
        }
        Answer a = QueryHook(t, params, false);
        if (a.error != 0) {
            PushError(a.error);
        }
        if (a.reply) {
            replies.push_back(std::move(*a.reply));
        }
        return;
    }
    // A trigger-level key must name a source this model has, otherwise -224.
    if (row.hook == Hook::TriggerLevel && !t.key.empty() &&
        !ValidSource(kTriggerLevelKinds, t.key)) {
        PushError(-224);
        return;
    }
    // A plain row always answers, with an empty reply when no value exists.
    replies.push_back({AsAnswered(t, Lookup(t).value_or(std::string()))});
}

// Read-only rows answer -113 to the command form. Command hooks bypass conversion entirely.
// Otherwise the key parameter is skipped, and the value is converted against keyRow so that a key
// can carry its own limits. On any error the store stays untouched. kNoStore rows still reach
// AfterSet.
void CScpiEngine::ExecuteCommand(const Target& t, const Params& params) {
    if (t.row == nullptr || (t.row->flags & kReadOnly) != 0) {
        PushError(-113);
        return;
    }
    if (IsCommandHook(t.row->hook)) {
        if (const int err = CommandHook(t, params); err != 0) {
            PushError(err);
        }
        return;
    }
    const Params values(params.begin() + static_cast<std::ptrdiff_t>(t.valueIndex), params.end());
    std::string converted;
    int err = Convert(t, *t.keyRow, values, converted);
    if (err == 0) {
        err = CheckSet(t, converted);
    }
    if (err != 0) {
        PushError(err);
        return;
    }
    if ((t.row->flags & kNoStore) == 0) {
        m_store[t.slot] = converted;
    }
    AfterSet(t, converted);
}

// `kinds` lists the prefixes allowed, and the suffix must exist on this model. On a two-channel
// model with 8 digital channels, CHAN3 fails, DIG7 passes and POD2 fails. EXT must be unsuffixed
// and needs an external input. Any other permitted prefix must have no suffix.
bool CScpiEngine::ValidSource(std::string_view kinds, std::string_view keyword) const {
    const auto [prefix, n] = SplitSuffix(keyword);
    if (!InKeywordList(kinds, prefix)) {
        return false;
    }
    if (prefix == "CHAN") {
        return n >= 1 && n <= m_config.analogChannels;
    }
    if (prefix == "DIG") {
        return n >= 0 && n < m_config.digitalChannels;
    }
    if (prefix == "POD") {
        return n >= 1 && n <= (m_config.digitalChannels + 7) / 8;
    }
    if (prefix == "EXT") {
        return n < 0 && m_config.externalInput;
    }
    return n < 0; // LINE, MATH
}

// Produces the canonical text stored for a value. Text rows take every parameter joined with
// commas. Every other kind needs exactly one parameter: -109 when there is none, -108 when there
// are more.
int CScpiEngine::Convert(const Target& t, const PropertyRow& row, const Params& values,
                         std::string& out) const {
    if (row.kind == ValueKind::Text) {
        out = Join(values, 0);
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
        double lo = row.min;
        double hi = row.max;
        // On a channel row the limits scale with that channel's probe; with PROB 10, limits of 1
        // to 100 become 10 to 1000.
        if ((row.flags & kProbeScaled) != 0 && t.suffix > 0) {
            const double probe = SettingNumber("CHAN" + std::to_string(t.suffix) + ":PROB", 1);
            lo *= probe;
            hi *= probe;
        }
        // A keyword meaning is tried before MIN, MAX and DEF. A meaning that parses as a number is
        // range-checked like one; any other meaning is stored as it is.
        if (const auto meaning = KeywordMeaning(row.keywords, keyword)) {
            if (!ParseNumber(*meaning, x)) {
                out = std::string(*meaning); // a keyword value such as AUTO or INF
                return 0;
            }
        } else if (keyword == "MIN" || keyword == "MAX") {
            x = keyword == "MIN" ? lo : hi;
        } else if (keyword == "DEF") {
            out = std::string(row.initial);
            return 0;
        } else if (!ParseNumber(v, x)) {
            return -104;
        }
        // A row whose min exceeds its max gets no range check.
        if (lo <= hi && (x < lo || x > hi)) {
            return -222;
        }
        // Integer rows round, so 2.6 is stored as "3".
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
        // A numeric boolean is rounded, so 0.4 stores "0" and 0.6 stores "1".
        out = std::lround(x) != 0 ? "1" : "0";
        return 0;
    case ValueKind::Keyword:
        // A keyword row with an empty keyword list accepts any normalized keyword.
        if (row.keywords.empty()) {
            out = keyword;
            return 0;
        }
        if (const auto meaning = KeywordMeaning(row.keywords, keyword)) {
            out = std::string(*meaning);
            return 0;
        }
        return -224;
    case ValueKind::Source:
        if (!ValidSource(row.keywords, keyword)) {
            return -224;
        }
        out = keyword;
        return 0;
    case ValueKind::String:
        // Strings are unquoted and then requoted, so the stored form is always quoted the same
        // way.
        out = QuoteString(UnquoteString(v));
        return 0;
    case ValueKind::Text:
        break;
    }
    return 0;
}

// peek is true only from Value. The error queue accepts no parameter or a single STR; anything
// else gives -224. A pod's display reads on when any of its own digital channels displays, so POD2
// with 12 channels checks DIG8 to DIG11. A pod's threshold is read from its first channel. Hooks
// without a case here answer the stored value.
CScpiEngine::Answer CScpiEngine::QueryHook(const Target& t, const Params& params, bool peek) {
    auto text = [](std::string s) { return Answer{ReplyPart{std::move(s)}}; };
    switch (t.row->hook) {
    case Hook::ErrorQueue:
        if (params.size() > 1 ||
            (params.size() == 1 && NormalizeKeywordParam(params[0]) != "STR")) {
            return {{}, -224};
        }
        if (peek) {
            CStatusModel copy = m_status;
            return text(copy.PopError());
        }
        return text(m_status.PopError());
    case Hook::WaveformData:
    case Hook::WaveformPreamble:
    case Hook::WaveformPoints:
    case Hook::WaveformType:
    case Hook::WaveformCount:
    case Hook::WaveformScale:
        return WaveformQuery(t);
    case Hook::SampleRate:
        return text(FormatNumber(SampleRate(SettingNumber("TIM:RANG", 1e-3))));
    case Hook::Measurement:
        return Measurement(t, params);
    case Hook::StatusRegister:
        return StatusRegister(t, peek);
    case Hook::Protection:
        return text(m_tripped[static_cast<std::size_t>(t.suffix - 1)] ? "TRIP" : "NORM");
    case Hook::PodDisplay: {
        bool any = false;
        for (int d = (t.suffix - 1) * 8; d < std::min(t.suffix * 8, m_config.digitalChannels);
             ++d) {
            any = any || SettingOn("DIG" + std::to_string(d) + ":DISP");
        }
        return text(any ? "1" : "0");
    }
    case Hook::PodThreshold:
        return text(Setting("DIG" + std::to_string((t.suffix - 1) * 8) + ":THR"));
    case Hook::Screen:
        return ScreenImage(params);
    case Hook::LearnString: {
        ReplyPart p{LearnBlock(), true};
        return Answer{std::move(p)};
    }
    case Hook::Activity:
        return Activity(true, params);
    case Hook::Clock:
        return DateTime(t, true, params);
    case Hook::EnableRegister:
        return EnableRegister(t, true, params);
    default:
        break;
    }
    return text(Lookup(t).value_or(std::string()));
}

// Source parameters are allowed only on "DIG": an invalid source there gives -224, and any
// parameter on another acquire header gives -108. ClearProtection resets the channel's trip flag.
// A hook without a case here gives -113.
int CScpiEngine::CommandHook(const Target& t, const Params& params) {
    switch (t.row->hook) {
    case Hook::Acquire:
        for (std::string_view p : params) {
            // ":DIG CHAN1,CHAN2" names what to acquire; every channel is acquired anyway.
            if (!ValidSource("CHAN|POD|DIG", NormalizeKeywordParam(p)) || t.header != "DIG") {
                return t.header == "DIG" ? -224 : -108;
            }
        }
        return Acquire(t.header);
    case Hook::ClearProtection:
        if (!params.empty()) {
            return -108;
        }
        m_tripped[static_cast<std::size_t>(t.suffix - 1)] = false;
        return 0;
    case Hook::SetupFile:
        return SetupFile(t, params);
    case Hook::LearnString:
        return RestoreLearnBlock(params);
    case Hook::Activity:
        return Activity(false, params).error;
    case Hook::Clock:
        return DateTime(t, false, params).error;
    case Hook::EnableRegister:
        return EnableRegister(t, false, params).error;
    default:
        break;
    }
    return -113;
}

// Runs after conversion and before the value is stored, so it may reject the value or change
// related settings.
int CScpiEngine::CheckSet(const Target& t, std::string& value) {
    switch (t.row->hook) {
    case Hook::Probe: {
        // The range and offset stay the same on the screen: they scale with the probe.
        const std::string ch = "CHAN" + std::to_string(t.suffix);
        // The old probe value is read before ExecuteCommand stores the new one. Going from PROB 1
        // to 10 with RANG 8 and OFFS 0.1 gives RANG 80 and OFFS 1. An old value of zero or less,
        // or a non-numeric new value, leaves both unchanged.
        const double old = SettingNumber(ch + ":PROB", 1);
        double now = 1;
        if (ParseNumber(value, now) && old > 0) {
            Put(ch + ":RANG", FormatNumber(SettingNumber(ch + ":RANG", 8) * now / old));
            Put(ch + ":OFFS", FormatNumber(SettingNumber(ch + ":OFFS", 0) * now / old));
        }
        return 0;
    }
    case Hook::Input:
        // AC coupling needs both AC support and a 1 MΩ input; DC needs a 1 MΩ input.
        if ((value == "AC" && !(m_config.acCoupling && m_config.oneMegohmInput)) ||
            (value == "DC" && !m_config.oneMegohmInput)) {
            return -224;
        }
        return 0;
    case Hook::AcquireMode:
        if ((value == "PDET" && !m_config.peakDetect) ||
            (value == "HRES" && !m_config.highResolution)) {
            return -224;
        }
        return 0;
    case Hook::MeasureSources:
        return CheckMeasureSources(value);
    case Hook::MeasureDefinition:
        return CheckMeasureDefinition(t, value);
    case Hook::PatternCondition:
        return CheckPatternCondition(value);
    case Hook::PatternLogic:
    case Hook::StateLogic:
        return CheckLogicLevel(t, value);
    case Hook::TvLine:
        return CheckTvLine(value);
    case Hook::Hysteresis: {
        const HysteresisKeywords k = HysteresisOf({'\0', m_config.tvTrigger, m_config.edgeCoupling,
                                                   m_config.noiseReject, m_config.nrejHysteresis});
        // Only the model's normal hysteresis keyword, or its noise-reject keyword when it has one,
        // is accepted.
        return value == k.normal || (!k.noiseReject.empty() && value == k.noiseReject) ? 0 : -224;
    }
    case Hook::AdvancedMode:
        return value == "TV" && !m_config.tvTrigger ? -224 : 0;
    case Hook::TriggerLevel:
        // An unkeyed level is always accepted; a keyed one needs a valid source.
        return t.key.empty() || ValidSource(kTriggerLevelKinds, t.key) ? 0 : -224;
    case Hook::Measurement:
        // Each comma-separated source must be a CHAN or DIG input present on this model.
        for (std::string_view p : SplitParams(value)) {
            if (!ValidSource("CHAN|DIG", NormalizeKeywordParam(p))) {
                return -224;
            }
        }
        return 0;
    default:
        break;
    }
    return 0;
}

// Runs after the value is stored, to keep dependent settings consistent. These writes use Put, so
// they do not re-enter AfterSet, and the mode and averaging hooks cannot trigger each other in a
// loop.
void CScpiEngine::AfterSet(const Target& t, const std::string& value) {
    switch (t.row->hook) {
    case Hook::AcquireMode:
        if (value == "PDET" || value == "HRES" || value == "ETIM") {
            Put("ACQ:AVER", "0"); // averaging needs real-time sampling
        }
        break;
    case Hook::Averaging:
        // Switching averaging on moves peak detect, equivalent-time and high-resolution modes back
        // to real time.
        if (value == "1" && (PeakDetect() || EquivalentTime() || Setting("ACQ:MODE") == "HRES")) {
            Put("ACQ:MODE", "RTIM");
        }
        break;
    case Hook::PatternLogic:
        SpreadLogicLevel(t, value);
        break;
    case Hook::TvField:
        KeepTvLineInField();
        break;
    case Hook::PodDisplay:
    case Hook::PodThreshold: {
        // Copies the pod's value to each of its digital channels that exist, so POD2 on a
        // 12-channel model writes DIG8 to DIG11.
        const std::string node = t.row->hook == Hook::PodDisplay ? ":DISP" : ":THR";
        for (int d = (t.suffix - 1) * 8; d < std::min(t.suffix * 8, m_config.digitalChannels);
             ++d) {
            Put("DIG" + std::to_string(d) + node, value);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace qv::sim
