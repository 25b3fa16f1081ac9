// A session that answers E_NOTIMPL (or an empty value) for every operation: tests derive from
// it and override only what the code under test uses.
#pragma once

#include <type_traits>

#include "session/IoSession.h"

namespace qv::testing {

template <class R>
R NotImplemented() {
    if constexpr (std::is_same_v<R, HRESULT>)
        return E_NOTIMPL;
    else if constexpr (!std::is_void_v<R>)
        return R{};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class NotImplementedIoSession : public IIoSession {
public:
#define QV_IO_OP(owner, result, name, params)                                                      \
    result name params override {                                                                  \
        return NotImplemented<result>();                                                           \
    }
#include "session/IoSessionOps.def"
#undef QV_IO_OP
    virtual ~NotImplementedIoSession() = default;
};
#pragma GCC diagnostic pop

} // namespace qv::testing
