# cmake -DPAGE=FILE -DRELEASE=FILE -P release-page.cmake: puts the page where
# the archives for download go, with its checksum beside it in the form that
# `sha256sum -c` reads.
get_filename_component(name ${RELEASE} NAME)
file(COPY_FILE ${PAGE} ${RELEASE})
file(SHA256 ${RELEASE} hash)
file(WRITE ${RELEASE}.sha256 "${hash}  ${name}\n")
message("Page for download: ${RELEASE}")
