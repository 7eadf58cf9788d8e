# WebAssembly with WASI, built with clang++ against Debian's wasi-libc and
# libc++ for wasm32, and run under node's WASI.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/..)  # for Platform/WASI
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(OSOBA_NODE node REQUIRED)
# Node warns on standard error that its WASI is experimental; a run must
# leave standard error to the program.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${OSOBA_NODE} --no-warnings ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
