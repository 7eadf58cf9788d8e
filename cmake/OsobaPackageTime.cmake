# Run by CPack once the files are staged, before it packs them: every file
# and folder gets the last commit's time, and permissions that no umask has
# touched, so that nothing of the machine that built it gets into an archive.
if(CPACK_OSOBA_SOURCE_DATE_EPOCH)
  execute_process(
    COMMAND chmod -R u+rw,go+r,go-w ${CPACK_TEMPORARY_DIRECTORY}
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec touch -h -d @${CPACK_OSOBA_SOURCE_DATE_EPOCH} {} +
    COMMAND_ERROR_IS_FATAL ANY)
endif()
