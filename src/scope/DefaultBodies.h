// The bodies shared by the implementation methods of properties that map to one instrument
// command. Their entry point has already formatted the whole command (channel number and value
// included) and pushed it on the command stack of the node it runs on; the body only sends it,
// or sends it and reads the reply. A method that calls another entry point of its own object
// meanwhile finds its own command again afterwards: the inner entry point pushes on top and
// pops before it returns.
#pragma once

#include <type_traits>

#include "core/Node.h"

namespace qv {

// The getter of a double: the current command with END and no status poll, then one number
// read under the session's current time-out, with the status poll. The reply format pushed
// with the command is not consulted. The value is written only when the whole exchange
// succeeded: a failed getter leaves what the entry point put there.
[[nodiscard]] inline HRESULT DefaultDoubleGetter(CNode& node, double* value) {
    if (!value)
        return E_POINTER;
    double reply = 0;
    const HRESULT hr = node.QueryCommandDouble(&reply, kKeepTimeout);
    if (SUCCEEDED(hr))
        *value = reply;
    return hr;
}

// The setter of a 32-bit integer or enumeration, a VARIANT_BOOL, a BSTR or a double: the
// value is already in the current command, which is sent with END, then the status poll.
template <class T>
[[nodiscard]] HRESULT DefaultSetter(CNode& node, T /*valueInCommand*/) {
    static_assert(std::is_same_v<T, LONG> || std::is_enum_v<T> || std::is_same_v<T, VARIANT_BOOL> ||
                      std::is_same_v<T, BSTR> || std::is_same_v<T, double>,
                  "a default setter takes an integer, enumeration, VARIANT_BOOL, BSTR or double");
    return node.SendCommand();
}

} // namespace qv
