# The archives that people download, made by CPack: one for the platform
# being built, with the install tree (the stripped executable, its man page,
# README and licence), and one of the source as git tracks it. Each gets a
# .sha256 beside it. The times inside are the last commit's, and a tarball's
# entries come in the order of their names, owned by 0:0, so two builds of
# one commit give the same bytes wherever and by whomever they ran.
string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${system}-${CMAKE_SYSTEM_PROCESSOR})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/OsobaPackageConfig.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/OsobaPackageTime.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/OsobaPackageOrder.cmake)

set(CPACK_OSOBA_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  if(NOT CPACK_OSOBA_SOURCE_DATE_EPOCH)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE CPACK_OSOBA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  # The source archive holds what git tracks: everything else in the tree,
  # build folders and downloads among them, is left out.
  execute_process(COMMAND ${GIT_EXECUTABLE} ls-files --others --directory
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE untracked OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" untracked "${untracked}")
  set(CPACK_SOURCE_IGNORE_FILES "/[.]git/")
  foreach(path IN ITEMS "${PROJECT_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/dist/"
                        LISTS untracked)
    if(NOT IS_ABSOLUTE "${path}")
      set(path "${PROJECT_SOURCE_DIR}/${path}")
    endif()
    # CPack writes the patterns out as they are, so a backslash would not
    # survive: a bracket keeps a character literal instead.
    string(REGEX REPLACE "([.+*?()$|])" "[\\1]" path "${path}")
    list(APPEND CPACK_SOURCE_IGNORE_FILES "^${path}")
  endforeach()
endif()

include(CPack)
