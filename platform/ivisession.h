// The IVI-C session registry: process-wide session handles, each with a pointer-sized data
// value, a re-entrant lock and the last error recorded on it; session 0 stands for the calling
// thread, whose last error is kept apart from every session's. Every function returns 0 or a
// status: VI_ERROR_INV_OBJECT for a handle that is not an open session.
#pragma once

#include <string_view>

#include "platform/visatype.h"

extern "C" {

// A new session with a non-zero handle that no open session has.
ViStatus IviSession_New(ViSession* vi);
// Ends the session once no other thread holds its lock; threads waiting for the lock then get
// VI_ERROR_INV_OBJECT. Holds of the calling thread end with the session.
ViStatus IviSession_Dispose(ViSession vi);
ViStatus IviSession_SetDataPtr(ViSession vi, ViAddr data);
ViStatus IviSession_GetDataPtr(ViSession vi, ViAddr* data);
// Takes the session's lock; the thread that holds it may take it again, and gives back each
// hold with IviSession_Unlock. callerHasLock (may be null) tracks one caller's hold: a lock with
// it VI_TRUE does nothing, an unlock with it VI_FALSE does nothing, and each call that acts sets
// it to what it did. An unlock by a thread that holds no lock gives VI_ERROR_SESN_NLOCKED.
ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock);
ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock);
// Records status and description as the session's error (session 0: the calling thread's),
// replacing the one before; a null description records an empty one.
ViStatus IviSession_SetError(ViSession vi, ViStatus status, ViConstString description);
// The same with a description of static storage, which the record points at instead of copying
// it: allocates nothing, so that it records even when memory has run out.
ViStatus IviSession_SetStaticError(ViSession vi, ViStatus status, ViConstString description);
// The recorded error (0 and the empty string when there is none) under the IVI-C string rule:
// the description goes to the buffer when it fits, else what fits of it and the buffer size
// the whole needs is returned. Reading does not clear the error. errorCode may be null.
ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* errorCode,
                             ViChar description[]);
ViStatus IviSession_ClearError(ViSession vi);

} // extern "C"

// The IVI-C string rule: the text with its terminator into a buffer of bufferSize bytes.
// Returns 0 when the whole text was delivered, else the size the whole text needs (length + 1):
// a null buffer or a size of 0 receives nothing, a smaller buffer the longest beginning of the
// text that ends on a whole UTF-8 character, with a terminator. A negative size is the caller's
// promise that the buffer holds the whole text.
ViInt32 IviCopyStringToBuffer(std::string_view text, ViChar* buffer, ViInt32 bufferSize) noexcept;
