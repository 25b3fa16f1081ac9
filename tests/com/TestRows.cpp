// The test rows' tables, made once for every test file of the folder (and the frame benchmark).
#include "com/TestRows.h"

namespace qv::testing {

CRowChannel::CRowChannel() : m_rows(*this) {}

CRowScope::CRowScope() : m_rows(*this) {}

} // namespace qv::testing
