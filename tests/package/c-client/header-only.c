/* The C header on its own, compiled as strict C99. */
#include "QvTessarion.h"

ViStatus (*const kInit)(ViRsrc, ViBoolean, ViBoolean, ViSession*) = QvTessarion_init;
