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
if(NOT EXISTS ${root}/etc/meridox/fax-server)
  message(FATAL_ERROR "no staged /etc/meridox/fax-server in ${root}")
endif()

# The README, and a worked example setup for each fax server: what meridox
# reads gets the CR LF line ends it needs, the rest stays as it is.
file(COPY_FILE ${CPACK_MERIDOX_SOURCE_DIR}/README.md ${doc}/README.md)
# The README links into docs/: the same names beside it.
file(GLOB docs ${CPACK_MERIDOX_SOURCE_DIR}/docs/*.md)
file(COPY ${docs} DESTINATION ${doc}/docs)
file(COPY ${CPACK_MERIDOX_SOURCE_DIR}/packaging/examples DESTINATION ${doc})
file(GLOB_RECURSE read_by_meridox ${doc}/examples/*/MERIDOX.CFG ${doc}/examples/*/HOLD.LST)
foreach(file ${read_by_meridox})
  file(READ ${file} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${file} "${text}")
endforeach()
foreach(server hylafax mgetty)
  file(MAKE_DIRECTORY ${doc}/examples/${server}/meridox/inbound)
endforeach()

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
file(GLOB staged_docs ${doc}/docs/*.md)
foreach(file ${doc}/changelog ${doc}/README.md ${staged_docs} ${pages})
  # -n: no name or time stamp inside, so the package does not change with them.
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
file(CHMOD_RECURSE ${root}/usr/share FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
