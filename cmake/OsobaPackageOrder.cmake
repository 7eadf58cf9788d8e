# Run by CPack once it has packed, before it writes the checksums. CPack
# writes an archive's entries in the order that the file system lists them
# and records the user who packs, so each archive is packed again, its
# entries sorted by name and owned by 0:0 (cmake/repack.py).
find_program(OSOBA_PYTHON NAMES python3 python)
if(NOT OSOBA_PYTHON)
  message(WARNING "No Python: the archives keep CPack's order of entries and its owner")
  return()
endif()
execute_process(
  COMMAND ${OSOBA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/repack.py "${CPACK_OSOBA_SOURCE_DATE_EPOCH}" ${CPACK_PACKAGE_FILES}
  COMMAND_ERROR_IS_FATAL ANY)
