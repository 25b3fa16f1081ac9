// The write directive table of the engine: the constant matchers of WriteDirectives.h.
#include <iterator>

#include "fmtio/FormattedIo.h"
#include "fmtio/WriteDirectives.h"

namespace qv {

static_assert(std::size(fmtwrite::kWriteMatchers) ==
              std::size_t(CFormattedIo::WriteDirective::Count));

HRESULT CFormattedIo::GetWriteExpression(const DirectiveExpression** expression) {
    static constexpr DirectiveExpression kExpression{fmtwrite::kWriteMatchers,
                                                     int(std::size(fmtwrite::kWriteMatchers))};
    if (!expression)
        return E_POINTER;
    *expression = &kExpression;
    return S_OK;
}

} // namespace qv
