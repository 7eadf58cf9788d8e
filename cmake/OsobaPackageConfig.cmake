# Read by CPack before it installs anything into its staging folder. With
# SOURCE_DATE_EPOCH set, strip gives a Windows image the last commit's time,
# and CPack leaves the time out of the gzip header.
if(CPACK_OSOBA_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_OSOBA_SOURCE_DATE_EPOCH})
endif()
