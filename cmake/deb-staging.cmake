# Run by CPack on the staged tree before it is packed: what Debian wants
# beside the programs, and the manual pages compressed.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
if(NOT IS_DIRECTORY ${root}/usr)
  message(FATAL_ERROR "no staged /usr in ${root}")
endif()
set(doc ${root}/usr/share/doc/meridox)
file(MAKE_DIRECTORY ${doc} ${root}/usr/share/lintian/overrides)

# The copyright file: a header, then LICENSE as it stands.
file(READ ${CPACK_MERIDOX_SOURCE_DIR}/LICENSE license)
file(WRITE ${doc}/copyright
     "meridox, by the meridox developers. License: MIT.\n\n${license}")
file(COPY_FILE ${CPACK_MERIDOX_SOURCE_DIR}/packaging/lintian-overrides
     ${root}/usr/share/lintian/overrides/meridox)
file(COPY_FILE ${CPACK_MERIDOX_SOURCE_DIR}/packaging/changelog ${doc}/changelog)

# Stripped already; the compiler's notes are of no use either.
file(GLOB programs ${root}/usr/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_MERIDOX_OBJCOPY} --remove-section=.comment ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy ${program} failed")
  endif()
endforeach()

file(GLOB pages ${root}/usr/share/man/man1/*.1)
foreach(file ${doc}/changelog ${pages})
  # -n: no name or time stamp inside, so the package does not change with them.
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
file(CHMOD_RECURSE ${root}/usr/share FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
