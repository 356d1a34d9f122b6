# velmorn_static_pie_runs(RESULT REASON): sets RESULT to ON when a small
# static PIE, compiled and linked with this build's flags, links and runs
# with exit status 0, else to OFF and REASON to why not. A program that
# cannot be run here (another architecture without
# CMAKE_CROSSCOMPILING_EMULATOR) is not taken on trust: RESULT is OFF.
#
# The answer is cached together with the compiler, flags and emulator it
# was found with, so a build folder configured again with other flags (say
# -fsanitize=address in CMAKE_CXX_FLAGS) asks again.
function(velmorn_static_pie_runs result reason)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(asked "${CMAKE_CXX_COMPILER}|${CMAKE_CXX_FLAGS}|${CMAKE_CXX_FLAGS_${config}}|${CMAKE_EXE_LINKER_FLAGS}|"
            "${CMAKE_EXE_LINKER_FLAGS_${config}}|${CMAKE_CROSSCOMPILING}|${CMAKE_CROSSCOMPILING_EMULATOR}")
  if(DEFINED CACHE{VELMORN_STATIC_PIE_ASKED} AND "$CACHE{VELMORN_STATIC_PIE_ASKED}" STREQUAL "${asked}")
    set(${result} "$CACHE{VELMORN_STATIC_PIE_RUNS}" PARENT_SCOPE)
    set(${reason} "$CACHE{VELMORN_STATIC_PIE_REASON}" PARENT_SCOPE)
    return()
  endif()

  set(runs OFF)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(why "a static PIE cannot be tried here (cross-compiling without CMAKE_CROSSCOMPILING_EMULATOR)")
  else()
    message(CHECK_START "Checking that a static PIE links and runs")
    set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/velmorn_static_pie)
    file(WRITE ${probe_dir}/probe.cpp [[
#include <cstdio>
#include <string>
int main(int argc, char** argv) {
    const std::string name = argc > 0 ? argv[0] : "";
    return std::printf("%zu\n", name.size()) > 0 ? 0 : 1;
}
]])
    # try_run compiles with CMAKE_CXX_FLAGS and those of the configuration
    # named here, and links with CMAKE_EXE_LINKER_FLAGS; the build type's
    # own linker flags are added.
    set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
    separate_arguments(config_link_flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS_${config}}")
    try_run(velmorn_static_pie_status velmorn_static_pie_links ${probe_dir}/build ${probe_dir}/probe.cpp
            CMAKE_FLAGS -DCMAKE_POSITION_INDEPENDENT_CODE=ON
            LINK_OPTIONS -static-pie ${config_link_flags}
            COMPILE_OUTPUT_VARIABLE compile_output
            RUN_OUTPUT_VARIABLE run_output)
    if(NOT velmorn_static_pie_links)
      set(why "the toolchain cannot link a static PIE")
    elseif(NOT velmorn_static_pie_status STREQUAL "0")
      string(STRIP "${run_output}" run_output)
      set(why "a static PIE built with these flags does not run here (${velmorn_static_pie_status}: ${run_output})")
    else()
      set(runs ON)
    endif()
    if(runs)
      message(CHECK_PASS "yes")
    else()
      message(CHECK_FAIL "no")
    endif()
  endif()

  set(VELMORN_STATIC_PIE_ASKED "${asked}" CACHE INTERNAL "")
  set(VELMORN_STATIC_PIE_RUNS ${runs} CACHE INTERNAL "")
  set(VELMORN_STATIC_PIE_REASON "${why}" CACHE INTERNAL "")
  set(${result} ${runs} PARENT_SCOPE)
  set(${reason} "${why}" PARENT_SCOPE)
endfunction()
