# Installs the notices component into a fresh folder and checks that each notice lies where the
# About window's rows point: "ffmpeg/NOTICE-ffmpeg.txt" and "rtklib/NOTICE-rtklib.txt" beside the
# installed program (bin/).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                        --component notices
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installation of the notices failed: ${result}")
endif()
foreach(tool ffmpeg rtklib)
    set(notice "${PREFIX}/bin/${tool}/NOTICE-${tool}.txt")
    if(NOT EXISTS "${notice}")
        message(FATAL_ERROR "not installed: ${notice}")
    endif()
    file(READ "${notice}" text)
    if(NOT text MATCHES "Licence")
        message(FATAL_ERROR "no licence in ${notice}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "both notices installed beside the program")
