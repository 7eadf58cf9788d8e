# Run by CPack once it has packed, before it writes the checksums: CPack
# writes a tarball's entries in the order that the file system lists them and
# records the user who packs, so each tarball is packed again with GNU tar,
# its entries sorted by name and owned by 0:0, its times the commit's, and
# gzip told to leave out the name and time of what it compressed.
find_program(OSOBA_GNU_TAR NAMES gtar tar)
find_program(OSOBA_GZIP gzip)
execute_process(COMMAND ${OSOBA_GNU_TAR} --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
if(NOT tar_version MATCHES "GNU tar" OR NOT OSOBA_GZIP)
  message(WARNING "No GNU tar and gzip: the tarballs keep CPack's order of entries and its owner")
  return()
endif()
set(times)
if(CPACK_OSOBA_SOURCE_DATE_EPOCH)
  set(times --mtime=@${CPACK_OSOBA_SOURCE_DATE_EPOCH})
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "[.]tar[.]gz$")
    continue()
  endif()
  set(unpacked ${package}.unpacked)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  execute_process(COMMAND ${OSOBA_GNU_TAR} -xzf ${package} -C ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB top RELATIVE ${unpacked} ${unpacked}/*)
  execute_process(
    COMMAND ${OSOBA_GNU_TAR} --sort=name --owner=0 --group=0 --numeric-owner
            --mode=u+rw,go+r,go-w ${times} --format=gnu -C ${unpacked} -cf - ${top}
    COMMAND ${OSOBA_GZIP} -n -9
    OUTPUT_FILE ${package}
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${unpacked})
endforeach()
