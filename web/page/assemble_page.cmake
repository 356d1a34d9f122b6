# Puts the page together as one HTML file: page.html with the style, the
# page's script, the worker's script and the WebAssembly module's script
# in place of its four markers. The worker and the module are held as
# plain text, for the page to start them as a worker from a Blob URL: a
# page opened from file:// cannot start a worker from a separate file.
#
# cmake -DPAGE_DIR=... -DMODULE=velmorn_core.js -DOUTPUT=velmorn.html -P assemble_page.cmake

foreach(variable PAGE_DIR MODULE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "assemble_page.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ ${PAGE_DIR}/page.html page)
file(READ ${PAGE_DIR}/page.css style)
file(READ ${PAGE_DIR}/page.js script)
file(READ ${PAGE_DIR}/worker.js worker)
file(READ ${MODULE} module)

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
check_embeddable(page.js "${script}" script)
check_embeddable(worker.js "${worker}" script)
check_embeddable(${MODULE} "${module}" script)

foreach(marker VELMORN_STYLE VELMORN_SCRIPT VELMORN_WORKER VELMORN_MODULE)
  string(FIND "${page}" "@${marker}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page.html lacks the marker @${marker}@")
  endif()
endforeach()
string(REPLACE "@VELMORN_STYLE@" "${style}" page "${page}")
string(REPLACE "@VELMORN_SCRIPT@" "${script}" page "${page}")
string(REPLACE "@VELMORN_WORKER@" "${worker}" page "${page}")
string(REPLACE "@VELMORN_MODULE@" "${module}" page "${page}")
file(WRITE ${OUTPUT}.part "${page}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
