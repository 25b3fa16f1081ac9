// The entry-point tables of the driver's objects, read once: descriptors, adapters and
// registries (qv::ep::Driver, qv::ep::Channel and qv::ep::DigitalChannel).
#pragma once

#define QV_EP_TABLE Driver
#define QV_EP_INTERFACES "qvtessarion/DriverInterfaces.def"
#define QV_EP_ENTRIES "com/DriverEntries.def"
#include "com/ReadRows.inc"
#undef QV_EP_TABLE
#undef QV_EP_INTERFACES
#undef QV_EP_ENTRIES

#define QV_EP_TABLE Channel
#define QV_EP_INTERFACES "qvtessarion/ChannelInterfaces.def"
#define QV_EP_ENTRIES "com/ChannelEntries.def"
#include "com/ReadRows.inc"
#undef QV_EP_TABLE
#undef QV_EP_INTERFACES
#undef QV_EP_ENTRIES

#define QV_EP_TABLE DigitalChannel
#define QV_EP_INTERFACES "qvtessarion/DigitalChannelInterfaces.def"
#define QV_EP_ENTRIES "com/DigitalChannelEntries.def"
#include "com/ReadRows.inc"
#undef QV_EP_TABLE
#undef QV_EP_INTERFACES
#undef QV_EP_ENTRIES
