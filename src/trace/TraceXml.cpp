/*
 * Escapes arbitrary bytes into XML text and builds the text of nested elements. AppendXmlEscaped
 * scans for bytes that need replacing and copies the runs between them in single appends, while
 * Utf8SequenceLength decides which high bytes form well-formed UTF-8. CTraceElementWriter keeps a
 * stack of open elements and a flag for a start tag still open for attributes. Its calls must
 * follow nesting order, and an attribute is only written between an OpenElement and the next
 * OpenElement or CloseElement.
 */
#include "trace/TraceXml.h"

namespace qv {
namespace {

// A sentinel length: the three bytes of U+FFFE or U+FFFF, which XML cannot carry.
constexpr size_t kNonCharacter = ~size_t{0};

// Length of the well-formed UTF-8 sequence that starts text[i] (a byte >= 0x80), 0 when it is
// not well formed, or kNonCharacter.
size_t Utf8SequenceLength(std::string_view text, size_t i) noexcept {
    // Bytes past the end read as 0, which no range or continuation test accepts, so a truncated
    // sequence gives 0.
    const auto at = [&](size_t k) -> unsigned {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    const auto cont = [](unsigned b) { return (b & 0xC0u) == 0x80u; };
    const unsigned b0 = at(0);
    // Lead bytes C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(at(1)) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned b1 = at(1);
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        const unsigned hi = b0 == 0xED ? 0x9F : 0xBF; // no surrogates
        if (b1 < lo || b1 > hi || !cont(at(2)))
            return 0;
        if (b0 == 0xEF && b1 == 0xBF && at(2) >= 0xBE)
            return kNonCharacter;
        return 3;
    }
    // F0 needs a second byte of at least 90 to rule out overlong forms; leads of F5 and above fall
    // through to 0.
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned b1 = at(1);
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        return b1 >= lo && b1 <= hi && cont(at(2)) && cont(at(3)) ? 4 : 0;
    }
    return 0;
}

} // namespace

void AppendXmlEscaped(std::string& out, std::string_view text) {
    size_t run = 0; // start of the bytes copied as they are
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Printable ASCII other than the four special characters stays in the pending run.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '<' && c != '>' && c != '&') {
            ++i;
            continue;
        }
        size_t skip = 1; // the bytes replaced
        if (c >= 0x80) {
            const size_t n = Utf8SequenceLength(text, i);
            // The three bytes of the non-character give a single U+FFFD.
            if (n == kNonCharacter) {
                skip = 3;
            } else if (n > 0) {
                i += n;
                continue;
            }
        }
        // The pending run is flushed before its replacement is written.
        out.append(text.data() + run, i - run);
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            // For example, ESC (0x1B) becomes E2 90 9B, which is U+241B.
            if (c < 0x20) { // control picture U+2400 + c
                out += '\xE2';
                out += '\x90';
                out += static_cast<char>(0x80 + c);
            } else {
                // Reached for a byte that starts no well-formed sequence, and for a non-character.
                out += "\xEF\xBF\xBD"; // U+FFFD
            }
            break;
        }
        i += skip;
        run = i;
    }
    // Copies the tail run, which is the whole text when nothing needed replacing.
    out.append(text.data() + run, text.size() - run);
}

void CTraceElementWriter::OpenElement(std::string_view name) {
    // A child ends the parent's start tag and marks the parent, so that the parent later gets a
    // full end tag.
    if (m_bStartTagOpen) {
        m_text += ">\r\n";
        m_stack.back().hasChildren = true;
    }
    // The depth is taken before the push, so a top-level element is indented by the base depth
    // only.
    Indent(m_nBaseDepth + m_stack.size());
    m_text += '<';
    m_text += name;
    m_stack.push_back({name, false});
    m_bStartTagOpen = true;
}

void CTraceElementWriter::WriteAttribute(std::string_view name, std::string_view value) {
    if (!m_bStartTagOpen)
        return;
    m_text += ' ';
    m_text += name;
    m_text += "=\"";
    AppendXmlEscaped(m_text, value);
    m_text += '"';
}

void CTraceElementWriter::CloseElement() {
    if (m_stack.empty())
        return;
    const Entry entry = m_stack.back();
    m_stack.pop_back();
    // For example, opening a and then b at depth 0 and closing both gives
    // "<a>\r\n\t<b/>\r\n</a>\r\n".
    if (entry.hasChildren) {
        Indent(m_nBaseDepth + m_stack.size());
        m_text += "</";
        m_text += entry.name;
        m_text += ">\r\n";
    } else {
        m_text += "/>\r\n";
    }
    // Any start tag still open belonged to this element, because a child's opening ends its
    // parent's start tag.
    m_bStartTagOpen = false;
}

} // namespace qv
