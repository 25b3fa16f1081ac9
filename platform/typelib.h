// Type-library registration: what a client learns from the registry about a server's type
// library (its name, version, file and help folder, and the interfaces it describes). There is
// no binary type library on this platform; a library is described by TYPELIBATTRIBUTES.
//
// Under the classes key of the machine (or, with the ForUser forms, of the user):
//   TypeLib\{LIBID}\<major>.<minor>            default: the library's name (version in hex)
//     FLAGS                                    default: "0"
//     HELPDIR                                  default: the help folder
//     <lcid>\linux64                           default: the full path of the library's file
//   Interface\{IID}                            default: the interface's name
//     TypeLib                                  default: {LIBID}; value "Version": "<major>.<minor>"
// Unregistering removes the version key (and the library key once no version is left) and the
// interface keys that name this library; removing what is not registered succeeds.
#pragma once

#include <span>

#include "platform/wintypes.h"

struct TYPELIBINTERFACE {
    IID iid;
    const char* name;
};

struct TYPELIBATTRIBUTES {
    GUID libid;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    LCID lcid;
    const char* name;
    std::span<const TYPELIBINTERFACE> interfaces;
};

[[nodiscard]] HRESULT RegisterTypeLib(const TYPELIBATTRIBUTES& lib, const char* fullPath,
                                      const char* helpDir);
[[nodiscard]] HRESULT RegisterTypeLibForUser(const TYPELIBATTRIBUTES& lib, const char* fullPath,
                                             const char* helpDir);
[[nodiscard]] HRESULT UnRegisterTypeLib(const TYPELIBATTRIBUTES& lib);
[[nodiscard]] HRESULT UnRegisterTypeLibForUser(const TYPELIBATTRIBUTES& lib);
