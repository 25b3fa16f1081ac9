// The entry points of the library as an in-process server, exported with C linkage.
#pragma once

#include "platform/wintypes.h"

#define QV_EXPORT __attribute__((visibility("default")))

extern "C" {
// S_OK when no driver or channel object lives and no server lock is held, else S_FALSE.
QV_EXPORT HRESULT DllCanUnloadNow();
// The class object of the driver class; CLASS_E_CLASSNOTAVAILABLE for any other class, the
// channel classes included; E_POINTER for a null out pointer.
QV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// Registers the classes, the application identifier and the type library.
QV_EXPORT HRESULT DllRegisterServer();
QV_EXPORT HRESULT DllUnregisterServer();
// A command line "user" (any letter case, nothing more) switches registration to the current
// user for the rest of the process. Install: registers, and removes the registration again
// when that fails (returning the registration's failure); else unregisters.
QV_EXPORT HRESULT DllInstall(BOOL install, LPCOLESTR commandLine);
}
