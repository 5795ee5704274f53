# What `cmake --install` puts in place: the program, its manual page and its bash completion.
include(GNUInstallDirs)
install(TARGETS zirore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/doc/zirore.1.in ${CMAKE_CURRENT_BINARY_DIR}/zirore.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zirore.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/zirore
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
