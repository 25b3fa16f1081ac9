/*
 * Copies the driver coclass's class identifier into a caller's CLSID.
 */
#include "ivic/DriverClsid.h"

#include "resources/Guids.h"

namespace qv {

void GetDriverClsid(CLSID* clsid) {
    // A null pointer leaves nothing written.
    if (clsid)
        *clsid = CLSID_QuorvelTessarion;
}

} // namespace qv
