# corva_man_page(TARGET): <build>/man/TARGET.1.gz written by the program itself (TARGET --man-page),
# so the manual says what --help says; installed to share/man/man1. Compressed without a time
# stamp, as Debian packages want them.
function(corva_man_page target)
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "\"$1\" --man-page | gzip -9n > \"$2\"" sh $<TARGET_FILE:${target}> ${page}
    DEPENDS ${target}
    COMMENT "Writing the manual page ${target}(1)"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION share/man/man1)
endfunction()
