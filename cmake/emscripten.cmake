# The toolchain of the browser build: Debian's emscripten. Its emcc runs node,
# and node does not look into Debian's own node modules (where the acorn
# parser that emcc's JavaScript optimiser needs is installed), so every
# compile and link is given NODE_PATH here, whatever the caller's shell holds.
#
# Configure checks that run a test program (libtiff's type sizes) run it in
# node. This emscripten's loader takes node's own fetch for a browser's and
# fails, so node runs them without it.
find_program(QOB_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QOB_NODE};--no-experimental-fetch"
    CACHE STRING "Runs a test program of the target system")
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(QOB_NODE_PATH /usr/share/nodejs)
foreach(language C CXX)
  set(CMAKE_${language}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${QOB_NODE_PATH})
  set(CMAKE_${language}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${QOB_NODE_PATH})
endforeach()
