# Generates the C header's attribute constants from the attribute rows:
#   cmake -DROWS=<Attributes.def> -DOUT=<QvTessarionAttributes.h> -P QvTessarionAttributes.cmake
# Each line QV_ATTRIBUTE(NAME, ID, ...) or QV_ATTRIBUTE_VALUE(NAME, VALUE) becomes
# "#define NAME (ID)"; the file is written only when its text changes.
file(STRINGS ${ROWS} _lines REGEX "^QV_ATTRIBUTE(_VALUE)?\\(")
set(_defines "")
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "^QV_ATTRIBUTE(_VALUE)?\\( *([A-Za-z_][A-Za-z0-9_]*) *, *([^,)]+)")
    message(FATAL_ERROR "${ROWS}: a row without a name and a value: ${_line}")
  endif()
  string(STRIP "${CMAKE_MATCH_3}" _value)
  string(APPEND _defines "#define ${CMAKE_MATCH_2} (${_value})\n")
endforeach()
set(_text "/* Generated from the driver's attribute rows: the IVI-C attribute IDs and values. */
#ifndef QVTESSARION_ATTRIBUTES_H
#define QVTESSARION_ATTRIBUTES_H

#define IVI_ATTR_BASE 1000000L
#define IVI_INHERENT_ATTR_BASE (IVI_ATTR_BASE + 50000L)
#define IVI_CLASS_ATTR_BASE (IVI_ATTR_BASE + 250000L)
#define IVI_SPECIFIC_ATTR_BASE (IVI_ATTR_BASE + 150000L)

${_defines}
#endif /* QVTESSARION_ATTRIBUTES_H */
")
set(_old "")
if(EXISTS ${OUT})
  file(READ ${OUT} _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE ${OUT} "${_text}")
endif()
