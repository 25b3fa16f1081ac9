// The implementations behind the session and inherent exports that tests reach with their own
// parts: init with another session registration.
#pragma once

#include "platform/visatype.h"
#include "qvtessarion/Interfaces.h"

namespace qv::ivic {

using SessionCreator = ViStatus (*)(IIviDriver* driver, ViSession* vi);

// QvTessarion_InitWithOptions, registering the initialized driver with createSession. A
// registration that fails closes the driver again, disposes of any handle it issued, records
// its failure on session 0 and leaves *vi 0.
ViStatus IviCInitWithOptions(ViConstString resourceName, ViBoolean idQuery, ViBoolean reset,
                             ViConstString optionString, ViSession* vi,
                             SessionCreator createSession);

} // namespace qv::ivic
