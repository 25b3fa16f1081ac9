// Everything a client of the driver compiles against: the runtime's types and functions (HRESULT,
// BSTR, VARIANT, SAFEARRAY, IUnknown, CoCreateInstance, error information, smart pointers), every
// interface of the driver's objects with its identifier, the enumerations their methods take,
// and the driver's class identifiers and ProgIDs. Link the runtime (libqvcomrt.so) only: the
// driver library is found through the registry.
#pragma once

#include "platform/atlcomcli.h"
#include "platform/atlsafe.h"
#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/unknwn.h"
#include "platform/wintypes.h"
#include "qvtessarion/Classes.h"
#include "qvtessarion/Enums.h"
#include "qvtessarion/Interfaces.h"
