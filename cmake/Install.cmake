# What `cmake --install` puts in place: the module and the tool side by side
# (the tool loads the module from its own directory, as a host loads it by
# path), and the documents. The host-library stand-ins and everything else the
# tests use stay in the build tree.
#   Windows leg: bin/GADROSYS.DLL, bin/gadr.exe, as DLLs sit beside programs.
#   Linux leg:   lib/gadrosys/libgadrosys.so and lib/gadrosys/gadr, a plugin
#                directory, with bin/gadr a link to the tool there.
if(WIN32)
  set(GADR_INSTALL_MODULEDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(GADR_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/gadrosys)
endif()

# No import library: a host binds the exports by name at run time.
install(TARGETS gadrosys gadr
  RUNTIME DESTINATION ${GADR_INSTALL_MODULEDIR}
  LIBRARY DESTINATION ${GADR_INSTALL_MODULEDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development EXCLUDE_FROM_ALL)

if(NOT WIN32)
  file(RELATIVE_PATH GADR_TOOL_LINK ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/gadrosys/gadr)
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    message(STATUS \"Installing: \${bindir}/gadr -> ${GADR_TOOL_LINK}\")
    file(CREATE_LINK \"${GADR_TOOL_LINK}\" \"\${bindir}/gadr\" SYMBOLIC)")
endif()

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR})
