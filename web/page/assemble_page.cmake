# Puts the page together as one HTML file that works offline from file://:
# page.html with the style in place of @VELMORN_STYLE@ and, in place of
# @VELMORN_SCRIPTS@, one script element for each of, in order: the zip
# library with its licence, the WebAssembly module's script, the sample
# pictures as hexadecimal text, and the page's own scripts.
#
# cmake -DPAGE_DIR=... -DMODULE=velmorn_module.js -DFFLATE=fflate/umd/index.js
#       -DFFLATE_LICENSE=fflate/LICENSE "-DSAMPLES=a.bmp;b.bmp" -DOUTPUT=velmorn.html -P assemble_page.cmake

foreach(variable PAGE_DIR MODULE FFLATE FFLATE_LICENSE SAMPLES OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "assemble_page.cmake needs -D${variable}=...")
  endif()
endforeach()

# The page's scripts, in the order they build on each other.
set(page_scripts page_images.js picture_preparation.js core_runs.js picture_decoding.js page.js)

file(READ ${PAGE_DIR}/page.html page)
file(READ ${PAGE_DIR}/page.css style)

# Text inside a <script> or <style> element ends at the first "</script"
# or "</style", and "<!--" changes how the parser looks for that end.
# None of it may occur in what is embedded.
function(check_embeddable name text closing)
  string(TOLOWER "${text}" lower)
  foreach(sequence "</${closing}" "<!--")
    string(FIND "${lower}" "${sequence}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${name} contains \"${sequence}\" and cannot be embedded in the page")
    endif()
  endforeach()
endfunction()
check_embeddable(page.css "${style}" style)

set(scripts "")
function(add_script name text)
  check_embeddable(${name} "${text}" script)
  set(scripts "${scripts}<script>\n${text}\n</script>\n" PARENT_SCOPE)
endfunction()

file(READ ${FFLATE} fflate)
file(READ ${FFLATE_LICENSE} fflate_license)
string(FIND "${fflate_license}" "*/" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${FFLATE_LICENSE} cannot stand inside a comment")
endif()
add_script(fflate "/* fflate, the zip library of this page:\n\n${fflate_license}*/\n${fflate}")

file(READ ${MODULE} module)
add_script(${MODULE} "${module}")

set(samples "// The sample pictures of \"Try a sample\", byte for byte.\nconst velmornSamples = [\n")
foreach(sample ${SAMPLES})
  get_filename_component(sample_name ${sample} NAME)
  file(READ ${sample} sample_hex HEX)
  string(APPEND samples "  { name: '${sample_name}', hex: '${sample_hex}' },\n")
endforeach()
string(APPEND samples "];\n")
add_script(samples "${samples}")

foreach(name ${page_scripts})
  file(READ ${PAGE_DIR}/${name} script)
  add_script(${name} "${script}")
endforeach()

foreach(marker VELMORN_STYLE VELMORN_SCRIPTS)
  string(FIND "${page}" "@${marker}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page.html lacks the marker @${marker}@")
  endif()
endforeach()
string(REPLACE "@VELMORN_STYLE@" "${style}" page "${page}")
string(REPLACE "@VELMORN_SCRIPTS@" "${scripts}" page "${page}")
file(WRITE ${OUTPUT}.part "${page}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
