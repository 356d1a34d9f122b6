# Writes the Debian package's copyright file, in the machine-readable
# format, from LICENSE: its copyright lines as the Copyright field, the
# text after them as the licence. When the package holds the browser page,
# the zip library inside the page gets a paragraph of its own, from its
# licence in the same way.
#
# cmake -DLICENSE=LICENSE -DLINKING=static-pie|dynamic [-DFFLATE_LICENSE=.../fflate/LICENSE]
#       [-DOMGGIF_LICENSE=.../omggif-LICENSE] [-DFAST_PNG_LICENSE=.../fast-png/LICENSE]
#       [-DIOBUFFER_LICENSE=.../iobuffer/LICENSE]
#       -DOUTPUT=copyright -P debian_copyright.cmake

foreach(variable LICENSE LINKING OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "debian_copyright.cmake needs -D${variable}=...")
  endif()
endforeach()

# An MIT licence file: a title, "Copyright (c) ..." lines, then the
# permission notice. Sets <prefix>_holders to the copyright lines without
# "Copyright (c)", one a line, and <prefix>_text to the notice as the
# lines of a field (one space before each, " ." for an empty line).
function(read_licence path prefix)
  file(READ "${path}" text)
  string(REPLACE "\r" "" text "${text}")
  string(REGEX MATCHALL "(^|\n)Copyright \\([cC]\\) [^\n]+" lines "${text}")
  if(lines STREQUAL "")
    message(FATAL_ERROR "${path} has no line 'Copyright (c) YEAR HOLDER'")
  endif()
  set(holders "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n?Copyright \\([cC]\\) " "" holder "${line}")
    string(STRIP "${holder}" holder)
    if(holders STREQUAL "")
      set(holders "${holder}")
    else()
      # Continuation lines of a field start with a space.
      string(APPEND holders "\n ${holder}")
    endif()
  endforeach()
  # The notice is everything after the last copyright line.
  list(GET lines -1 last)
  string(FIND "${text}" "${last}" at REVERSE)
  string(LENGTH "${last}" last_length)
  math(EXPR after "${at} + ${last_length}")
  string(SUBSTRING "${text}" ${after} -1 notice)
  string(STRIP "${notice}" notice)
  if(notice STREQUAL "")
    message(FATAL_ERROR "${path} has no licence text after its copyright lines")
  endif()
  string(REGEX REPLACE "[ \t]+\n" "\n" notice "${notice}")
  string(REPLACE "\n" "\n " notice " ${notice}")
  # An empty line of a field is a lone full stop; twice, for empty lines
  # one after another.
  string(REPLACE "\n \n" "\n .\n" notice "${notice}")
  string(REPLACE "\n \n" "\n .\n" notice "${notice}")
  set(${prefix}_holders "${holders}" PARENT_SCOPE)
  set(${prefix}_text "${notice}" PARENT_SCOPE)
endfunction()

read_licence("${LICENSE}" velmorn)

# What of the toolchain's libraries velmorn carries inside it.
if(LINKING STREQUAL "static-pie")
  set(runtime "Comment: The program velmorn is linked statically with parts of the GNU C
 Library (the GNU Lesser General Public License 2.1 or later,
 /usr/share/common-licenses/LGPL-2.1) and of GCC's runtime libraries (the
 GNU General Public License 3 with the GCC Runtime Library Exception,
 /usr/share/common-licenses/GPL-3).")
elseif(LINKING STREQUAL "dynamic")
  set(runtime "Comment: The program velmorn is linked statically with parts of GCC's runtime
 libraries (the GNU General Public License 3 with the GCC Runtime Library
 Exception, /usr/share/common-licenses/GPL-3).")
else()
  message(FATAL_ERROR "LINKING is static-pie or dynamic, not '${LINKING}'")
endif()

set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: velmorn
${runtime}

Files: *
Copyright: ${velmorn_holders}
License: Expat
")

# A paragraph for a library from npm that the page holds, from its
# licence file: the same notice as velmorn's is the same licence; another
# is given in full under the library's name.
function(append_library name licence_file comment)
  read_licence("${licence_file}" library)
  if(library_text STREQUAL velmorn_text)
    set(licence "Expat")
  else()
    set(licence "${name}\n${library_text}")
  endif()
  set(copyright "${copyright}
Files: web/node_modules/${name}/*
Copyright: ${library_holders}
License: ${licence}
Comment: ${comment}
" PARENT_SCOPE)
endfunction()

if(DEFINED FFLATE_LICENSE AND NOT FFLATE_LICENSE STREQUAL "")
  append_library(fflate "${FFLATE_LICENSE}" "fflate, from npm, is the browser page's zip library; the page
 (velmorn.html) holds it, with its licence. The page also holds the
 JavaScript runtime of Emscripten and, compiled to WebAssembly with the
 converter, the parts of Emscripten's C and C++ libraries that the
 converter calls; Emscripten is under the Expat and the University of
 Illinois/NCSA licences, its libraries under those listed in its LICENSE
 file.")
endif()
if(DEFINED OMGGIF_LICENSE AND NOT OMGGIF_LICENSE STREQUAL "")
  append_library(omggif "${OMGGIF_LICENSE}" "omggif, from npm, decodes animated GIFs in the browser page where
 the browser has no decoder of its own; the page (velmorn.html) holds it,
 with its licence.")
endif()

if(DEFINED FAST_PNG_LICENSE AND NOT FAST_PNG_LICENSE STREQUAL "")
  append_library(fast-png "${FAST_PNG_LICENSE}" "fast-png, from npm, inflates and unfilters PNG and APNG images in the
 browser page; the page (velmorn.html) holds it, with its licence.")
endif()
if(DEFINED IOBUFFER_LICENSE AND NOT IOBUFFER_LICENSE STREQUAL "")
  append_library(iobuffer "${IOBUFFER_LICENSE}" "iobuffer, from npm, reads binary data for fast-png in the browser
 page; the page (velmorn.html) holds it, with its licence.")
endif()

string(APPEND copyright "
License: Expat
${velmorn_text}
")
file(WRITE "${OUTPUT}" "${copyright}")
