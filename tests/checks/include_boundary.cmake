# cmake -DBUILD=<build folder> -DPROBES=<name,name,...> -P include_boundary.cmake
# The include paths of a subsystem library reach only the folders it links: the probe that
# includes a header of its own folder builds; every other probe (include_probe_<name>.cpp)
# includes one header across a boundary and must fail on that very include.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target include_probe_allowed
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "an include of the library's own folder does not build:\n${out}")
endif()
# PROBES: the probe names built in this configuration (without the drawing, only the headless
# ones), each include_probe_<name>.cpp beside this script.
string(REPLACE "," ";" probes "${PROBES}")
set(refused 0)
foreach(name ${probes})
    if(name STREQUAL "allowed")
        continue()
    endif()
    set(probe include_probe_${name})
    file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/${probe}.cpp include REGEX "^#include \"")
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${include}")
    string(REPLACE "." "\\." header_pattern "${header}")
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${probe}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc EQUAL 0)
        message(FATAL_ERROR "${probe}: the include of ${header} built")
    endif()
    if(NOT out MATCHES "${header_pattern}: No such file or directory")
        message(FATAL_ERROR "${probe}: the include of ${header} failed for another reason:\n${out}")
    endif()
    math(EXPR refused "${refused} + 1")
endforeach()
if(refused EQUAL 0)
    message(FATAL_ERROR "no probe across a boundary among ${PROBES}")
endif()
message(STATUS "the ${refused} includes across a boundary are refused")
