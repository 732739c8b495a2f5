# The package's papers, installed by `cmake --install` and so in the Debian package: a
# manual page for each of the five programs (written by hand in dist/man/, the version
# filled in), the Debian changelog and the copyright file in Debian's machine-readable
# format (dist/debian/). Manual pages and the changelog are compressed as Debian asks, with
# gzip -9n, so the same sources give the same bytes.
include(GNUInstallDirs)
set(papers ${CMAKE_BINARY_DIR}/papers)
set(paper_outputs)

function(tenvra_gzip_paper source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source} VERBATIM)
  set(paper_outputs ${paper_outputs} ${output} PARENT_SCOPE)
endfunction()

foreach(program tenvra7bu tenvra-dump tenvra-log tenvra-simulate tenvra-study)
  configure_file(${PROJECT_SOURCE_DIR}/dist/man/${program}.1.in ${papers}/${program}.1 @ONLY)
  tenvra_gzip_paper(${papers}/${program}.1 ${papers}/${program}.1.gz)
  install(FILES ${papers}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# A native package's changelog is changelog.gz.
tenvra_gzip_paper(${PROJECT_SOURCE_DIR}/dist/debian/changelog ${papers}/changelog.gz)
install(FILES ${papers}/changelog.gz ${PROJECT_SOURCE_DIR}/dist/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tenvra7bu)
add_custom_target(tenvra_papers ALL DEPENDS ${paper_outputs})
