// The driver's result codes the tests expect, by number: a test compares what a call returns
// with what a client sees, not with the driver's own message table.
#pragma once

#include "platform/wintypes.h"

namespace qv {

inline constexpr HRESULT kInstrumentError = MakeHResult(0x80047001u);      // message 3
inline constexpr HRESULT kInvalidValue = MakeHResult(0x80047010u);         // message 8
inline constexpr HRESULT kMethodNotSupported = MakeHResult(0x80047011u);   // message 9
inline constexpr HRESULT kPropertyNotSupported = MakeHResult(0x80047012u); // message 0xA
inline constexpr HRESULT kValueNotSupported = MakeHResult(0x80047013u);    // message 0xB
inline constexpr HRESULT kNotInitialized = MakeHResult(0x8004701Du);       // message 0xC
inline constexpr HRESULT kNullPointer = MakeHResult(0x80047058u);          // message 0x16
inline constexpr HRESULT kUnexpectedResponse = MakeHResult(0x80047059u);   // message 0x17
inline constexpr HRESULT kAlreadyInitialized = MakeHResult(0x80047061u);   // message 0x1E
inline constexpr HRESULT kUnknownPhysicalName = MakeHResult(0x80047067u);  // message 0x24
inline constexpr HRESULT kIoError = MakeHResult(0x80044214u);              // message 0x2D
inline constexpr HRESULT kModelNotSupported = MakeHResult(0x80044216u);    // message 0x2F
inline constexpr HRESULT kFeatureNotSupported = MakeHResult(0x80044001u);  // message 0x31
inline constexpr HRESULT kMaxTimeExceeded = MakeHResult(0x80044004u);      // message 0x34
inline constexpr HRESULT kChannelNotEnabled = MakeHResult(0x80042001u);    // message 0x35

} // namespace qv
