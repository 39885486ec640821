# Where `cmake --install` puts the deliverables, in the usual prefix layout:
#   bin/                    kvhost, ReportShow, KVSendTo (the server's Send To
#                           entry starts it from the host program's folder)
#   lib/korvel/             the modules, the platform libraries they share and
#                           modules.list (the modules' file names, for
#                           registering them all)
#   lib/, include/korvel/   the parser library and the headers its one public
#                           header needs, under their source paths
#   share/korvel/           the application folder kvhost finds beside its
#                           program: report resources, examples, rtk.eng and
#                           the viewer the report command starts
# Every program and library finds its siblings through a path relative to
# itself ($ORIGIN), so an installed tree can be moved whole.
include(GNUInstallDirs)
set(KV_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/korvel)
set(KV_INSTALL_APPDIR ${CMAKE_INSTALL_DATADIR}/korvel)

# The run path from an installed folder to the private libraries.
function(_kv_rpath_to_private_libs from_dir out)
  file(RELATIVE_PATH relative /${from_dir} /${KV_INSTALL_PRIVATE_LIBDIR})
  if(relative STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${relative}" PARENT_SCOPE)
  endif()
endfunction()

# kv_install_program(TARGET DESTINATION): a program that links our libraries.
function(kv_install_program target destination)
  _kv_rpath_to_private_libs(${destination} rpath)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination})
endfunction()

# kv_install_shared_library(TARGET): a platform library or a module, beside
# the others in the private folder.
function(kv_install_shared_library target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${KV_INSTALL_PRIVATE_LIBDIR})
endfunction()

# kv_install_public_library(TARGET HEADER): a library that outside programs
# build against: the library in lib/, its header and every header of ours
# that header includes under include/korvel/ at their source paths (so the
# includes inside them resolve against that one folder).
function(kv_install_public_library target header)
  _kv_rpath_to_private_libs(${CMAKE_INSTALL_LIBDIR} rpath)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  _kv_own_headers_included_by(${header} headers)
  foreach(included IN LISTS headers)
    get_filename_component(folder ${included} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${included}
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvel/${folder})
  endforeach()
endfunction()

# The headers of this tree that HEADER (a path under the source folder)
# includes, itself among them, followed through quoted includes.
function(_kv_own_headers_included_by header out)
  set(queue ${header})
  set(found "")
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST found)
      continue()
    endif()
    list(APPEND found ${current})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${current})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${current} lines REGEX "^#include \"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${PROJECT_SOURCE_DIR}/${included})
        list(APPEND queue ${included})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The list of modules, and the viewer in the application folder (where the
# report command starts it), pointing at the one in bin/.
function(kv_install_module_list_and_viewer_link)
  install(FILES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/modules.list DESTINATION ${KV_INSTALL_PRIVATE_LIBDIR})
  file(RELATIVE_PATH viewer /${KV_INSTALL_APPDIR} /${CMAKE_INSTALL_BINDIR}/ReportShow)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KV_INSTALL_APPDIR}/ReportShow\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${viewer}\" \"\${link}\" SYMBOLIC)")
endfunction()
