# Installs the build into a temporary prefix, builds the client against it with find_package and
# with pkg-config and the installed examples with find_package, registers the installed driver
# per user into a temporary registry, runs the client, runs the identify example in simulation
# and against the installed simulator over a socket and the acquire example against it.
# The C side: the C header compiled alone as strict C99, and a C client built with the flags of
# pkg-config qvtessarion and with find_package, run in simulation and against the simulator;
# the C example built with pkg-config and a Python client (ctypes) against the simulator.
# Variables: BUILD_DIR, CLIENT_DIR, C_CLIENT_DIR, WORK_DIR, CXX_COMPILER, CXX_FLAGS, C_COMPILER,
# C_FLAGS, EXAMPLE_SCRIPT.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/qvtessarion/platform/com.h include/qvtessarion/QvTessarion.h
          include/qvtessarion-c/QvTessarion.h include/qvtessarion-c/QvTessarionAttributes.h
          include/qvtessarion-c/platform/visatype.h
          lib/cmake/QvTessarion/QvTessarionConfig.cmake lib/pkgconfig/qvcomrt.pc
          lib/pkgconfig/qvtessarion.pc bin/qvregsvr bin/qvscopesim bin/acquire_c
          share/qvtessarion/examples/CMakeLists.txt share/qvtessarion/examples/acquire_c.c)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# find_package
run(${CMAKE_COMMAND} -S ${CLIENT_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    -DCMAKE_BUILD_TYPE=None)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
# The examples as installed, against the installed package alone.
run(${CMAKE_COMMAND} -S ${prefix}/share/qvtessarion/examples -B ${WORK_DIR}/examples
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}"
    -DCMAKE_BUILD_TYPE=None)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/examples)

# pkg-config: the same client, compiled with the flags qvcomrt gives (a COM client links the
# runtime only).
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
function(pkg_config out package)
  execute_process(COMMAND pkg-config --cflags --libs ${package} OUTPUT_VARIABLE pc
                  RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ${package}")
  endif()
  separate_arguments(pc UNIX_COMMAND "${pc}")
  set(${out} ${pc} PARENT_SCOPE)
endfunction()
pkg_config(pc qvcomrt)
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
run(${CXX_COMPILER} -std=c++20 ${flags} ${CLIENT_DIR}/client.cpp ${pc}
    -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/client-pc)

# The C header alone, strict C99; the C client with the flags of pkg-config qvtessarion, which
# reach the C header only (the COM headers' QvTessarion.h is not on that path).
pkg_config(cpc qvtessarion)
string(FIND "${cpc}" "include/qvtessarion;" shadow)
if(NOT shadow EQUAL -1)
  message(FATAL_ERROR "pkg-config qvtessarion puts the COM headers on the C include path: ${cpc}")
endif()
separate_arguments(cflags UNIX_COMMAND "${C_FLAGS}")
run(${C_COMPILER} -std=c99 -pedantic -Wall -Wextra -Werror ${cflags} ${cpc} -c
    ${C_CLIENT_DIR}/header-only.c -o ${WORK_DIR}/header-only.o)
run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${cflags} ${C_CLIENT_DIR}/client.c ${cpc}
    -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/c-client)
# The C example as a C user builds it: the installed source, the flags of pkg-config.
run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${cflags}
    ${prefix}/share/qvtessarion/examples/acquire_c.c ${cpc} -lm -Wl,-rpath,${prefix}/lib
    -o ${WORK_DIR}/acquire_c)
# find_package: the same C client against QvTessarion::qvtessarion.
run(${CMAKE_COMMAND} -S ${C_CLIENT_DIR} -B ${WORK_DIR}/c-build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}" -DCMAKE_BUILD_TYPE=None)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/c-build)

# Register the installed library per user, in a registry of the test's own, then create.
set(ENV{QVCOMRT_MACHINE_REGISTRY} ${WORK_DIR}/registry/machine.reg)
set(ENV{QVCOMRT_USER_REGISTRY} ${WORK_DIR}/registry/user.reg)
run(${prefix}/bin/qvregsvr -i:user ${prefix}/lib/libqvtessarion.so)
if(EXISTS ${WORK_DIR}/registry/machine.reg OR NOT EXISTS ${WORK_DIR}/registry/user.reg)
  message(FATAL_ERROR "the per-user registration went to the wrong file")
endif()
run(${WORK_DIR}/build/client)
run(${WORK_DIR}/client-pc)
# The simulator as installed.
run(bash ${EXAMPLE_SCRIPT} ${WORK_DIR}/examples/identify ${prefix}/bin/qvscopesim
    ${WORK_DIR}/examples/acquire ${WORK_DIR}/c-client)
# No registration is needed to open a C session: the C client runs without a registry.
file(REMOVE_RECURSE ${WORK_DIR}/registry)
run(${WORK_DIR}/c-build/client GPIB0::1::INSTR "Simulate=true, DriverSetup=Model=QTK02004")
# The C example and a Python client through ctypes against the installed simulator.
run(bash ${CMAKE_CURRENT_LIST_DIR}/ivic-against-simulator.sh ${WORK_DIR}/acquire_c
    ${prefix}/lib/libqvtessarion.so ${prefix}/bin/qvscopesim ${CMAKE_CURRENT_LIST_DIR}/ivic_client.py)
file(REMOVE_RECURSE ${WORK_DIR})
