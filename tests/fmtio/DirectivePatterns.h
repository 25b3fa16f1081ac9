// The pattern texts of the two directive tables, in the regular-expression grammar the directive
// language is defined in ("\b" one blank, "\z" digits, "|" binds tighter than concatenation).
// The engine's hand-written matchers must accept exactly what these accept.
#pragma once

#include "fmtio/FormattedIo.h"

namespace qv::testing {

// The array is sized by kReadDirectiveCount, so more texts than the count fail to compile. Index i
// is the directive kind that NextDirective must report. Entry 0 matches literal text or "%%". The
// others allow optional blanks, a "*" suppression, an "@" form, a width or "#" count, an optional
// separator list, and type letters.
inline constexpr const char* kReadDirectivePatterns[CFormattedIo::kReadDirectiveCount] = {
    R"([^%]+|(%%))",
    R"(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lhbI]?[dioux])",
    R"(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lhbI]?[dioux])",
    R"(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lL]?[feEgG])",
    R"(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lL]?[feEgG])",
    R"(%\b*(\*\b*)?(\z|#\b*)?(\$S\b*)?[hlzZI]?b)",
    R"(%\b*(\*\b*)?(\z|#\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)",
    R"(%\b*(\*\b*)?(\z|#\b*)?c)",
    R"(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?T)",
    R"(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?t)",
    R"(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?s)",
    R"(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?\[(\^)?[^\]]*\])",
    R"(%\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)",
    R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?[qQ]?s)",
    R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?\[(\^)?[^\]]*\])",
    R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[qQ]?s)",
};
// Write counterpart. The flags, the "0*" or "*" widths and the ".digits" precisions replace the
// read side's "#" counts. In the parenthesised separator list, the write patterns accept one
// character from [,;:strn] where the read patterns accept one or more.
inline constexpr const char* kWriteDirectivePatterns[CFormattedIo::kWriteDirectiveCount] = {
    R"([^%]+|(%%))",
    R"(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lhbI]?[dioux])",
    R"(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lhbI]?[dioux])",
    R"(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lL]?[feEgG])",
    R"(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lL]?[feEgG])",
    R"(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?b)",
    R"(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?B)",
    R"(%\b*(\z|\*\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)",
    R"(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?c)",
    R"(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?(\$B|C\b*)?[qQ]?s)",
    R"(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)",
    R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?[qQ]?s)",
    R"(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[qQ]?s)",
};

} // namespace qv::testing
