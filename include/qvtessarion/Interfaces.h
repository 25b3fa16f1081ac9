// The COM interfaces of the driver's objects, declared from their rows (Interfaces.def): each
// interface with its identifier and its methods in slot order, and IID_<Name> for each; with
// the enumerations their methods take.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"
#include "platform/wintypes.h"
#include "qvtessarion/Enums.h"
#include "qvtessarion/RowMacros.h"

// The VISA-COM formatted-I/O interface that IQuorvelTessarionSystem::get_IO hands out: a client
// that uses it includes the VISA-COM declarations; the rows need only its name.
struct IFormattedIO488;

// Every interface first, so that a method can take any of them.
#define QV_INTERFACE QV_DECLARE_FORWARD
#define QV_METHOD QV_IGNORE_METHOD
#define QV_END_INTERFACE QV_IGNORE_END
#include "qvtessarion/Interfaces.def"
#undef QV_INTERFACE
#undef QV_METHOD
#undef QV_END_INTERFACE

#define QV_INTERFACE QV_DECLARE_INTERFACE
#define QV_METHOD QV_DECLARE_METHOD
#define QV_END_INTERFACE QV_DECLARE_END
#include "qvtessarion/Interfaces.def"
#undef QV_INTERFACE
#undef QV_METHOD
#undef QV_END_INTERFACE
