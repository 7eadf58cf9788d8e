# osoba_harden(TARGET): hardens an executable for the platform that it is
# built for, and records how it was linked in the target property
# OSOBA_LINKAGE (static or dynamic) for the tests. Every platform difference
# in how osoba is compiled and linked lives here.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

function(osoba_harden target)
  set_property(TARGET ${target} PROPERTY OSOBA_LINKAGE dynamic)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # MSVC's defaults (/GS, /DYNAMICBASE, /NXCOMPAT) are the baseline there.
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    return()
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "WASI")
    _osoba_link_wasi(${target})
    return()
  endif()
  _osoba_compile_hardening(${target})
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    _osoba_link_elf(${target})
  elseif(MINGW)
    _osoba_link_mingw(${target})
  else()
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()

# The distributions' baseline, each flag where the compiler takes it.
function(_osoba_compile_hardening target)
  set(flags -fstack-protector-strong -fstack-clash-protection)
  # Control-flow protection has one flag for each processor family; clang
  # accepts the other family's with no more than a warning.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    list(APPEND flags -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    list(APPEND flags -mbranch-protection=standard)
  endif()
  foreach(flag IN LISTS flags)
    string(MAKE_C_IDENTIFIER "OSOBA_HAVE${flag}" have_flag)
    check_cxx_compiler_flag(${flag} ${have_flag})
    if(${have_flag})
      target_compile_options(${target} PRIVATE ${flag})
    endif()
  endforeach()
  if(OSOBA_HAVE_fstack_protector_strong)
    # MinGW links the protector's run-time support only when the link asks.
    target_link_options(${target} PRIVATE -fstack-protector-strong)
  endif()
  target_compile_definitions(${target} PRIVATE _GLIBCXX_ASSERTIONS)
  # Fortify needs the optimiser and warns without it; -U first, so that a
  # compiler that defines another level by default does not warn either.
  target_compile_options(${target} PRIVATE
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endfunction()

function(_osoba_link_elf target)
  # Read-only relocations, no lazy binding, no executable stack; and nothing
  # linked in that no code path reaches.
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE
    LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack LINKER:--gc-sections)

  if(OSOBA_STATIC)
    check_linker_flag(CXX -static-pie OSOBA_HAVE_STATIC_PIE)
  endif()
  if(NOT OSOBA_STATIC OR NOT OSOBA_HAVE_STATIC_PIE)
    include(CheckPIESupported)
    check_pie_supported()
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    return()
  endif()

  # Linked dynamically, a run spends nearly all its time in the loader
  # relocating the C++ runtime. -fPIE and -static-pie are given by hand:
  # CMake's own PIE support would add -pie, which can turn the link back into
  # a dynamic one.
  set_property(TARGET ${target} PROPERTY OSOBA_LINKAGE static)
  target_compile_options(${target} PRIVATE -fPIE)
  target_link_options(${target} PRIVATE -static-pie)

  # lld puts the functions that a run executes side by side, so a run faults
  # in a few pages of code, and packs the relocations into a compact table
  # that start-up walks quickly.
  find_program(OSOBA_LLD ld.lld)
  # lld 14 links an i386 static-pie that crashes before main.
  if(NOT OSOBA_LLD OR CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    return()
  endif()
  set(use_lld -fuse-ld=lld)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A cross g++ asks for lld under the target's prefixed name; a private
    # program directory offers it under the plain one.
    set(lld_dir ${CMAKE_BINARY_DIR}/lld)
    file(MAKE_DIRECTORY ${lld_dir})
    file(CREATE_LINK ${OSOBA_LLD} ${lld_dir}/ld.lld SYMBOLIC)
    list(PREPEND use_lld -B${lld_dir}/)
    # The check's link takes the compile flags; link options of ours it
    # would replace with its own.
    set(CMAKE_REQUIRED_FLAGS -B${lld_dir}/)
  endif()
  check_linker_flag(CXX -fuse-ld=lld OSOBA_HAVE_LLD)
  if(OSOBA_HAVE_LLD)
    set(startup_symbols ${PROJECT_SOURCE_DIR}/cmake/startup-symbols.txt)
    target_link_options(${target} PRIVATE ${use_lld}
      LINKER:--symbol-ordering-file=${startup_symbols} LINKER:--no-warn-symbol-ordering
      LINKER:--pack-dyn-relocs=relr)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${startup_symbols})
  endif()
endfunction()

function(_osoba_link_mingw target)
  # The linker's defaults already mark the image for high-entropy ASLR and
  # NX; static linking leaves no toolchain DLL to ship beside osoba.exe.
  # The image carries no link time, so that two builds of one commit match.
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE LINKER:--gc-sections LINKER:--no-insert-timestamp)
  if(OSOBA_STATIC)
    target_link_options(${target} PRIVATE -static)
    set_property(TARGET ${target} PROPERTY OSOBA_LINKAGE static)
  endif()
endfunction()

function(_osoba_link_wasi target)
  # WebAssembly's own memory model is the baseline there: the call stack lies
  # out of reach of linear memory and no data can be run as code. wasi-libc
  # has no stack-protector run-time, so no hardening flag is added. A page
  # pays for every byte of the module, so it ships without names.
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  # clang's driver runs wasm-opt after linking whenever it finds one and the
  # link is optimised; the last -O on the link line keeps it from doing so,
  # so that binaryen's optimiser runs only where configure chose it.
  target_link_options(${target} PRIVATE LINKER:--gc-sections LINKER:--strip-all -O0)
  set_property(TARGET ${target} PROPERTY OSOBA_LINKAGE static)
  find_program(OSOBA_WASM_OPT wasm-opt)
  if(OSOBA_WASM_OPT)
    message("wasm-opt will shrink the module: ${OSOBA_WASM_OPT} -Oz")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${OSOBA_WASM_OPT} -Oz $<TARGET_FILE:${target}> -o $<TARGET_FILE:${target}>
      VERBATIM)
  else()
    message("wasm-opt will not run: the module stays as the linker wrote it (install binaryen to shrink it)")
  endif()
endfunction()
