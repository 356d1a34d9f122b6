# Installs into a scratch prefix and checks that every expected file is
# there, that nothing else is, and that each compressed file is compressed
# as Debian wants: gzip at its highest level, with no file name and no time
# in the header (gzip -9n), so that every build gives the same bytes. With
# PYTHON, DOC_LINKS (tests/package/doc_links.py) and DOC_DIR, also that no
# link of an installed document leads to a file that is not installed.
cmake_minimum_required(VERSION 3.20)
set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(expected IN LISTS EXPECTED_FILES)
  if(NOT EXISTS "${prefix}/${expected}")
    message(FATAL_ERROR "not installed: ${expected}")
  endif()
endforeach()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
foreach(file IN LISTS installed)
  if(NOT file IN_LIST EXPECTED_FILES)
    message(FATAL_ERROR "installed but not expected: ${file}")
  endif()
  if(file MATCHES "\\.gz$")
    # The header: 1f 8b, method 08, flags (08 would be a stored name),
    # four bytes of time, then 02 for the highest compression.
    file(READ "${prefix}/${file}" header LIMIT 9 HEX)
    if(NOT header MATCHES "^1f8b08")
      message(FATAL_ERROR "${file} is not gzip data: ${header}")
    endif()
    string(SUBSTRING "${header}" 6 2 flags)
    string(SUBSTRING "${header}" 8 8 time)
    string(SUBSTRING "${header}" 16 2 extra_flags)
    if(NOT flags STREQUAL "00" OR NOT time STREQUAL "00000000" OR NOT extra_flags STREQUAL "02")
      message(FATAL_ERROR "${file} is not compressed as gzip -9n does it: flags ${flags}, time ${time}, "
                          "extra flags ${extra_flags} (want 00, 00000000, 02)")
    endif()
  endif()
endforeach()
# Every link of an installed document leads to an installed file.
if(DEFINED PYTHON)
  execute_process(COMMAND "${PYTHON}" "${DOC_LINKS}" "${prefix}/${DOC_DIR}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE dangling)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "installed documents link to what is not installed:\n${dangling}")
  endif()
endif()
file(REMOVE_RECURSE "${prefix}")
