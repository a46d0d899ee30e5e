# Shared build rules: warnings, the program/library/test helpers, and where things land in a unit's image.
#
# A unit's file tree is the install tree: system/bin, system/lib, etc/...
# Simulation programs (init, modem, radio) build into ${CMAKE_BINARY_DIR}/sim and are never installed.

include_guard(GLOBAL)

set(KOVLINK_BIN_DIR system/bin)
set(KOVLINK_LIB_DIR system/lib)
set(KOVLINK_SIM_DIR ${CMAKE_BINARY_DIR}/sim)
set(KOVLINK_BOARD ${PROJECT_SOURCE_DIR}/scripts/board)
# Installed programs find our shared libraries where a unit keeps them.
set(CMAKE_INSTALL_RPATH /system/lib)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

add_library(kovlink_warnings INTERFACE)
target_compile_options(kovlink_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wcast-align -Wnull-dereference
    -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast>
    $<$<BOOL:${KOVLINK_WERROR}>:-Werror>)

# What ships has no exceptions and no run-time type information.
add_library(kovlink_shipping INTERFACE)
target_compile_options(kovlink_shipping INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
target_link_libraries(kovlink_shipping INTERFACE kovlink_warnings Threads::Threads)

# kovlink_library(NAME [SHARED] SOURCES ... [LIBS ...] [INCLUDES ...])
# A static library (or a shared one for /system/lib) with public include folders.
function(kovlink_library name)
    cmake_parse_arguments(A "SHARED" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
    if(A_SHARED)
        add_library(${name} SHARED ${A_SOURCES})
        install(TARGETS ${name} LIBRARY DESTINATION ${KOVLINK_LIB_DIR})
    else()
        add_library(${name} STATIC ${A_SOURCES})
    endif()
    target_include_directories(${name} PUBLIC ${A_INCLUDES})
    target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE kovlink_shipping)
endfunction()

# kovlink_program(NAME SOURCES ... [LIBS ...] [SIM])
# A program of the unit, installed to system/bin; with SIM a simulation program, built into sim/.
function(kovlink_program name)
    cmake_parse_arguments(A "SIM" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} kovlink_shipping)
    if(A_SIM)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KOVLINK_SIM_DIR})
    else()
        install(TARGETS ${name} RUNTIME DESTINATION ${KOVLINK_BIN_DIR})
    endif()
endfunction()

# kovlink_gtest(NAME LABEL label SOURCES ... [LIBS ...] [OVERLAY DIR] [SHARDS N] [TIMEOUT S])
# A GoogleTest program, run by CTest inside a board of its own (tests open ptys, sockets and /dev paths); when
# it fails, the board's logs follow its output. OVERLAY lays DIR over the board's tree. SHARDS splits a program
# whose tests mostly wait on time-outs into N CTest tests (NAME-1 ... NAME-N), each on its own board, so that
# they wait side by side.
function(kovlink_gtest name)
    if(NOT KOVLINK_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "" "LABEL;TIMEOUT;OVERLAY;SHARDS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main kovlink_warnings
                                          Threads::Threads)
    set(board ${KOVLINK_BOARD} --build ${CMAKE_BINARY_DIR})
    if(A_OVERLAY)
        list(APPEND board --overlay ${A_OVERLAY})
    endif()
    set(run ${board} -- ${PROJECT_SOURCE_DIR}/scripts/show-logs-on-failure $<TARGET_FILE:${name}>)
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 300)
    endif()
    if(NOT A_SHARDS OR A_SHARDS LESS 2)
        add_test(NAME ${name} COMMAND ${run})
        set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT})
        return()
    endif()
    foreach(shard RANGE 1 ${A_SHARDS})
        math(EXPR index "${shard} - 1")
        add_test(NAME ${name}-${shard} COMMAND ${run})
        set_tests_properties(${name}-${shard} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT}
                             ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
endfunction()
