// The XML of the call trace: escaping of text and the streaming element writer that builds the
// records of one traced call (and the calls nested in it) in memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Appends text as an XML 1.0 attribute value (or character data), so that any bytes give a
// well-formed document that reads back as the same text wherever XML can carry it:
// - '"', '<', '>' and '&' become &quot; &lt; &gt; &amp;
// - tab, line feed and carriage return become &#9; &#10; &#13; (kept through attribute-value
//   normalisation)
// - the other C0 control characters, which XML 1.0 cannot carry in any form, become the
//   matching Unicode control picture (U+2400 + code, so 0x01 reads as U+2401)
// - each byte that is not part of well-formed UTF-8, and each of the non-characters U+FFFE and
//   U+FFFF, becomes U+FFFD
void AppendXmlEscaped(std::string& out, std::string_view text);

// Writes elements into a text buffer: a start tag stays open for attributes until a child
// element or the end of the element; an element without children ends in "/>", one with
// children gets its end tag on a line of its own. Each line is indented by one tab per level
// and ends in "\r\n". Element names are not escaped and must be literals (the writer keeps
// views of them until the element is closed).
class CTraceElementWriter {
public:
    // depth: the levels of indentation of the first element (the enclosing elements that are
    // written elsewhere).
    explicit CTraceElementWriter(int depth = 0) : m_nBaseDepth(depth) {}

    void OpenElement(std::string_view name);
    // Nothing when no start tag is open. The value is escaped.
    void WriteAttribute(std::string_view name, std::string_view value);
    // Ends the innermost open element; nothing when none is open.
    void CloseElement();

    // Elements opened and not yet closed.
    size_t OpenElementCount() const noexcept { return m_stack.size(); }
    const std::string& Text() const noexcept { return m_text; }
    void Clear() noexcept {
        m_text.clear();
        m_stack.clear();
        m_bStartTagOpen = false;
    }

private:
    struct Entry {
        std::string_view name;
        bool hasChildren;
    };
    void Indent(size_t levels) { m_text.append(levels, '\t'); }

    std::string m_text;
    std::vector<Entry> m_stack;
    int m_nBaseDepth;
    bool m_bStartTagOpen = false;
};

} // namespace qv
