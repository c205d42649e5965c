# Install rules of the programs. On POSIX systems, for the Debian package and `cmake --install`:
# the program in bin/ and its troff manual page in share/man/man1/. For Windows, for the ZIP: the
# .exe and its manual page rendered as plain text with CR LF line ends, both at the top.
if(WIN32)
  find_program(GROFF groff REQUIRED)
endif()
set(render_text_script ${CMAKE_CURRENT_LIST_DIR}/render_text.cmake)

# Writes `input` to `output` (in the build tree) as plain text with CR LF line ends when the build
# runs, and installs it at the top.
function(install_as_windows_text input output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF} -DINPUT=${input} -DOUTPUT=${output} -P ${render_text_script}
                     DEPENDS ${input} ${render_text_script} VERBATIM)
  get_filename_component(name ${output} NAME_WE)
  add_custom_target(${name}_text ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION .)
endfunction()

function(install_program program)
  if(WIN32)
    install(TARGETS ${program} RUNTIME DESTINATION .)
    install_as_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/${program}.1 ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt)
  else()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
