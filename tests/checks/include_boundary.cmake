# cmake -DBUILD=<build folder> -P include_boundary.cmake
# The include paths of a subsystem library reach only the folders it links: the probe that
# includes a header of its own folder builds; those that include a folder above it, or its own
# drawing, fail on that very include.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target include_probe_allowed
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "an include of the library's own folder does not build:\n${out}")
endif()
foreach(probe upward ui)
    if(probe STREQUAL "upward")
        set(header "views/xy_window\\.hpp")
    else()
        set(header "formats/ui/parcourir\\.hpp")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target include_probe_${probe}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc EQUAL 0)
        message(FATAL_ERROR "the ${probe} include built against a headless library")
    endif()
    if(NOT out MATCHES "${header}: No such file or directory")
        message(FATAL_ERROR "the ${probe} include failed for another reason:\n${out}")
    endif()
endforeach()
message(STATUS "the includes across a boundary are refused")
