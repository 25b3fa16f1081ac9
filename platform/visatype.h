/* The IVI-C base types and the status and boolean constants that go with them. Plain C (C99)
   and C++: the session registry of the runtime is written against it, and the driver's C header
   includes it for its callers. */
#ifndef QV_PLATFORM_VISATYPE_H
#define QV_PLATFORM_VISATYPE_H

#include <stdint.h>

typedef int8_t ViInt8;
typedef uint8_t ViUInt8;
typedef int16_t ViInt16;
typedef uint16_t ViUInt16;
typedef int32_t ViInt32;
typedef uint32_t ViUInt32;
typedef int64_t ViInt64;
typedef uint64_t ViUInt64;
typedef float ViReal32;
typedef double ViReal64;
typedef ViUInt16 ViBoolean;
typedef char ViChar;
typedef unsigned char ViByte;
typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef void* ViAddr;
typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViUInt32 ViAttr;

typedef ViInt32* ViPInt32;
typedef ViReal64* ViPReal64;
typedef ViBoolean* ViPBoolean;
typedef ViSession* ViPSession;
typedef ViStatus* ViPStatus;

#define VI_NULL 0
#define VI_TRUE ((ViBoolean)1)
#define VI_FALSE ((ViBoolean)0)
#define VI_SUCCESS ((ViStatus)0)

/* Statuses of the session registry: a handle that is not an open session (0 included where a
   session is required), an unlock without a lock, no memory for a new session. */
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000EL)
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009CL)
#define IVI_ERROR_OUT_OF_MEMORY ((ViStatus)0xBFFA0056L)

/* Calling convention and linkage markers of IVI-C prototypes: nothing special on this platform. */
#ifndef _VI_FUNC
#define _VI_FUNC
#endif
#ifndef _VI_FUNCC
#define _VI_FUNCC
#endif

#endif /* QV_PLATFORM_VISATYPE_H */
