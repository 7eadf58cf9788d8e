# osoba_options: the language level and the warnings that the program and its
# tests share. Warnings become errors only when OSOBA_WERROR asks for it.
add_library(osoba_options INTERFACE)
target_compile_features(osoba_options INTERFACE cxx_std_17)
if(MSVC)
  target_compile_options(osoba_options INTERFACE
    /W4 /permissive- $<$<BOOL:${OSOBA_WERROR}>:/WX>)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(osoba_options INTERFACE
    -Wall -Wextra -Wpedantic $<$<BOOL:${OSOBA_WERROR}>:-Werror>)
endif()
