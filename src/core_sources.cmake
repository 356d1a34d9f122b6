# The sources of the pure core, relative to src/: the in-memory run and its
# steps, with no file system access, and the error lines its hosts write.
# The command line, the benchmark, the fuzzer and the web page all build
# from this one list.
set(velmorn_core_sources
  state/text_writer.cpp
  bitmap/bitmap_reader.cpp
  bitmap/pixel_fetch.cpp
  bitmap/format_warnings.cpp
  tone/tone_mapping.cpp
  output/plane_plotting.cpp
  output/page_file.cpp
  output/text_preview.cpp
  driver/run_steps.cpp
  driver/early_end.cpp
  driver/error_line.cpp
  driver/path_names.cpp)

# A page image described for people: its kind, what the display shows of it
# through the display model, its planes, its C text and why a file is none.
# velmorn-view and the web page both build from this list, so that they
# say the same.
set(velmorn_page_image_sources
  view/rnz_view.cpp
  view/display_model.cpp
  view/c_array.cpp)
