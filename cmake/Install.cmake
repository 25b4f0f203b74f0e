# Install helpers: each installed file belongs to a component, and each
# component is one Debian package (cmake/Packaging.cmake).

# gzip -9n SOURCE into OUTPUT (no name or time stamp: the same bytes on every
# build) as part of the default build.
function(kalvoren_gzip source output)
  get_filename_component(plain ${output} NAME_WLE)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${plain}
                     COMMAND gzip -9nf ${dir}/${plain}
                     DEPENDS ${source} VERBATIM)
  file(RELATIVE_PATH target ${CMAKE_BINARY_DIR} ${output})
  string(MAKE_C_IDENTIFIER "gzip_${target}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

# kalvoren_install_man(PAGE COMPONENT component): the manual page PAGE (a
# file such as name.1 beside the calling CMakeLists.txt), compressed, into its
# section's folder.
function(kalvoren_install_man page)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(output ${CMAKE_BINARY_DIR}/man/man${section}/${name}.gz)
  kalvoren_gzip(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${arg_COMPONENT})
endfunction()

# kalvoren_install_program(TARGET COMPONENT component): an executable into the
# binary folder. A stripped install (cpack, cmake --install --strip) also
# drops the compiler's .comment and .note sections, as Debian's dh_strip does.
function(kalvoren_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${arg_COMPONENT})
  if(CMAKE_STRIP)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()" COMPONENT ${arg_COMPONENT})
  endif()
endfunction()
