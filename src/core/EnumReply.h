// Reading an enumerated property from the instrument: send the current command, read the reply
// as text and turn it into a value with the keyword table of the current call's property key.
//
// Written over any node type that offers GetCurrentCallContext(), GetModel(),
// QueryCommandString(CStringA*, int, LONG) and GetErrorReporter(); the node classes expose them
// as their QueryEnumReply<E>, ParseEnumReply<E>, ConvertEnumReply<E> and QueryCommandEnum.
#pragma once

#include "base/CallContextProvider.h"
#include "base/IErrorReporter.h"
#include "platform/atlstr.h"
#include "platform/comdef.h"
#include "platform/wintypes.h"
#include "vocabulary/KeywordTables.h"

namespace qv {

// The detail of the unexpected-response report for a reply that is no keyword of the
// property's table: the key, and the reply exactly as read, between single quotes.
CStringA FormatUnrecognizedReply(const CStringA& propertyKey, const CStringA& reply);

namespace enum_reply {

// The length handed to the string query; the whole reply is read regardless.
inline constexpr int kMaxReplyLength = 1024;

// The property key of the running call, or null outside any call.
template <class Node>
const CStringA* CurrentPropertyKey(Node& node) noexcept {
    try {
        const CCallContext* context = node.GetCurrentCallContext();
        return context ? &context->GetPropertyKey() : nullptr;
    } catch (const _com_error&) {
        return nullptr;
    }
}

// Converts a reply that was read already. True, with the value, when the reply (trimmed of
// white space at both ends) is a keyword of the current property's table; false, value
// untouched, otherwise, also when the type has no table for the key.
template <class E, class Node>
bool Parse(Node& node, const CStringA& reply, E* value) {
    const CStringA* key = CurrentPropertyKey(node);
    if (!key || !value)
        return false;
    const CEnumCommandConverter<E>* converter = GetKeywordConverter<E>(*key);
    return converter && converter->ConvertFromCommand(node.GetModel(), reply, value);
}

// Sends the current command, reads the reply and converts it. A reply that is no keyword is
// reported as an unexpected response naming the property key and quoting the reply.
template <class E, class Node>
[[nodiscard]] HRESULT Query(Node& node, E* value, LONG timeout) {
    if (!value)
        return E_POINTER;
    CStringA reply;
    const HRESULT hr = node.QueryCommandString(&reply, kMaxReplyLength, timeout);
    if (FAILED(hr))
        return hr;
    if (Parse(node, reply, value))
        return hr;
    const CStringA* key = CurrentPropertyKey(node);
    return node.GetErrorReporter()->ReportUnexpectedResponse(
        FormatUnrecognizedReply(key ? *key : CStringA(), reply));
}

// The boolean form: the value reads VARIANT_FALSE unless a keyword was read.
template <class Node>
[[nodiscard]] HRESULT QueryBool(Node& node, VARIANT_BOOL* value, LONG timeout) {
    if (!value)
        return E_POINTER;
    *value = VARIANT_FALSE;
    return Query(node, value, timeout);
}

} // namespace enum_reply
} // namespace qv
