# The browser build (tools/web, with the toolchain of cmake/emscripten.cmake):
# the viewer's modules and the browser entry as qob.js and qob.wasm, and the
# page's own files beside them. zlib, libpng, libtiff, libjpeg and qpdf come
# from QOB_WEB_DEPS, the code page 932 table from QOB_WEB_GENERATED; both are made
# by tools/web.
set(QOB_WEB_DEPS "" CACHE PATH "Prefix of zlib, libpng, libtiff, libjpeg and qpdf built with emcc")
set(QOB_WEB_GENERATED "" CACHE PATH "Directory of the generated code page 932 table")
set(QOB_WEB_OUT "${CMAKE_BINARY_DIR}/page" CACHE PATH "Where the page's files are written")
if(NOT EXISTS "${QOB_WEB_DEPS}/lib/libqpdf.a" OR NOT EXISTS "${QOB_WEB_GENERATED}/cp932_table.inc")
  message(FATAL_ERROR "The browser build is made by tools/web (QOB_WEB_DEPS and QOB_WEB_GENERATED)")
endif()

# The recovery point is a C++ exception. Emscripten's own (JavaScript)
# exceptions are the ones its Asyncify pass can unwind through.
add_compile_options(-fexceptions)

file(GLOB_RECURSE QOB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER QOB_SOURCES EXCLUDE REGEX "_main\\.cpp$")
# The page is the display: no SDL window, and no window module to load
# (web_front.cpp opens the viewer's front end on the page's canvas).
list(FILTER QOB_SOURCES EXCLUDE REGEX "/(sdl_front|front_end_module)\\.cpp$")
add_library(qob_core STATIC ${QOB_SOURCES} ${CMAKE_SOURCE_DIR}/web/test/decode_timing.cpp)
target_include_directories(qob_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/web)
# The libraries' headers are system headers, as the native build's are: their
# own warnings are not ours.
target_include_directories(qob_core SYSTEM PUBLIC ${QOB_WEB_DEPS}/include)
target_include_directories(qob_core PRIVATE ${QOB_WEB_GENERATED})
target_compile_definitions(qob_core PUBLIC QOB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(qob_core PUBLIC ${QOB_WEB_DEPS}/lib/libqpdf.a ${QOB_WEB_DEPS}/lib/libjpeg.a
                      ${QOB_WEB_DEPS}/lib/libtiff.a ${QOB_WEB_DEPS}/lib/libpng16.a
                      ${QOB_WEB_DEPS}/lib/libz.a)
# qpdf's headers are C++17: clang does not take them as C++20.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/control/pdf_writer.cpp
                            PROPERTIES COMPILE_OPTIONS "-std=c++17")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/web_iconv.cpp PROPERTIES
                            OBJECT_DEPENDS ${QOB_WEB_GENERATED}/cp932_table.inc)

add_executable(qob ${CMAKE_SOURCE_DIR}/src/control/qob_web_main.cpp)
target_link_libraries(qob PRIVATE qob_core)
set_target_properties(qob PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${QOB_WEB_OUT})
# One module for every run of the page: instances made by createQob(), main
# called by the page with the program's arguments, exit reported to it. The
# program's blocking reads wait through Asyncify (the front end's wait is its
# one asynchronous import).
target_link_options(qob PRIVATE
  -fexceptions
  -sMODULARIZE=1
  -sEXPORT_NAME=createQob
  -sENVIRONMENT=web
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  -sFORCE_FILESYSTEM=1
  -sASYNCIFY=1
  -sASYNCIFY_STACK_SIZE=65536
  "-sASYNCIFY_IMPORTS=['qob_web_wait']"
  "-sEXPORTED_FUNCTIONS=['_main','_qob_open_file_path','_qob_write_screenshot','_qob_time_first_page_decode']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','ENV','callMain','ccall','UTF8ToString']")

# The page's own files, copied beside the module.
foreach(file index.html qob-page.js qob-sw.js)
  add_custom_command(OUTPUT ${QOB_WEB_OUT}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/${file} ${QOB_WEB_OUT}/${file}
    DEPENDS ${CMAKE_SOURCE_DIR}/web/${file})
  list(APPEND QOB_WEB_PAGE_FILES ${QOB_WEB_OUT}/${file})
endforeach()
add_custom_target(qob_page ALL DEPENDS ${QOB_WEB_PAGE_FILES})
