# The installed layout: programs in bin/, libraries in lib/, the schemas and the other data the
# DTMs and tools read in share/kestro7300-dtms/. Every library path is relative ($ORIGIN), so an
# installed tree works wherever it is moved; dtmreg finds the data folder from the library it
# registers, and records the paths where the tree is now.
#
# Included before the folders: they see the layout's variables; the install rules, which name
# their targets, are added once every folder has been read.
include(GNUInstallDirs)

set(XT_DATA_DIR ${CMAKE_INSTALL_DATADIR}/kestro7300-dtms)
file(RELATIVE_PATH XT_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH XT_BIN_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${XT_DATA_DIR})
file(RELATIVE_PATH XT_LIB_TO_DATA ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_PREFIX}/${XT_DATA_DIR})

function(xt_install_rules)
  set(XT_INSTALLED_LIBRARIES platform BusDTM SlotDtm LinkAgent)
  set(XT_INSTALLED_PROGRAMS dtmreg kestro-sim kestro-frame)
  set_target_properties(${XT_INSTALLED_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(${XT_INSTALLED_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${XT_BIN_TO_LIB}")

  install(TARGETS ${XT_INSTALLED_LIBRARIES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS ${XT_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/schemas/ DESTINATION ${XT_DATA_DIR}/schemas FILES_MATCHING PATTERN "*.xml")
  # The DTMs' translation files and icons go here as they are written; the folder exists already,
  # so the registered translation folder is one that is there.
  install(DIRECTORY DESTINATION ${XT_DATA_DIR}/translations)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/controller_sim/demo.conf DESTINATION ${XT_DATA_DIR})

endfunction()
cmake_language(DEFER CALL xt_install_rules)
