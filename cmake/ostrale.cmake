# Helpers shared by every CMakeLists of the tree.

# ostrale_library(NAME DIRS d... [EXCLUDE regex] DEPS lib...)
# A static library of every .cpp under the given folders (recursive), includes rooted at the
# repository root and at each folder.
function(ostrale_library name)
    cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
    set(sources)
    foreach(dir ${ARG_DIRS})
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
        list(APPEND sources ${found})
    endforeach()
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    if(NOT sources)
        set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${stub} "// ${name} has no sources yet.\n")
        set(sources ${stub})
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${OSTRALE_ROOT} ${ARG_DIRS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# ostrale_test(FILE LABEL label LIBS lib... [ENV k=v...])
# One test executable per test file, registered with CTest under the file's base name. Its main
# (ostrale_test_main, tests/support/test_main.cpp) ends with 77 when a case skipped for a missing
# fixture: CTest reports the test as skipped.
function(ostrale_test file)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "LIBS;ENV" ${ARGN})
    get_filename_component(name ${file} NAME_WE)
    add_executable(${name} ${file})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ostrale_test_main GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        OSTRALE_SOURCE_DIR="${OSTRALE_ROOT}"
        OSTRALE_FIXTURES_DIR="${OSTRALE_ROOT}/../shared/fixtures")
    add_test(NAME ${name} COMMAND ${name})
    set(timeout 600)
    if(ARG_TIMEOUT)
        set(timeout ${ARG_TIMEOUT})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${timeout}
        SKIP_RETURN_CODE 77)
    if(ARG_ENV)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
    endif()
endfunction()
