# What `cmake --install` puts beside the programs (manual pages, the systemd
# user unit, the D-Bus activation file, AppStream metadata, documents), and
# the Debian package that `cpack -G DEB` builds from the same install.
# The programs themselves, the desktop entry and the icon are installed by
# the folders that build them.
include(GNUInstallDirs)

set(QUORLIN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUORLIN_STAGING_DIR ${PROJECT_BINARY_DIR}/packaging)
set(QUORLIN_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorlin)

# Installs TEMPLATE as DESTINATION/NAME with @QUORLIN_BINDIR@ replaced by the
# programs' folder, taken from the prefix at install time: `cmake --install
# --prefix` and CPack's own prefix then give files that name the right program.
function(quorlin_install_with_bindir template destination name)
  set(staged ${QUORLIN_STAGING_DIR}/install-time/${name})
  install(CODE "
    set(QUORLIN_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${template}\" \"${staged}\" @ONLY)
  ")
  install(FILES ${staged} DESTINATION ${destination})
endfunction()

# Files compressed for the package as Debian has them: gzip -9 without a time stamp.
function(quorlin_gzip target)
  set(outputs)
  foreach(pair ${ARGN})
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 output)
    add_custom_command(OUTPUT ${output}
      COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${output}
      DEPENDS ${source} VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# Manual pages, with the project's version in their headers.
set(QUORLIN_MAN_PAGES quorlin quorlinctl quorlin-jobs)
set(man_pairs)
foreach(page ${QUORLIN_MAN_PAGES})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${QUORLIN_STAGING_DIR}/man/${page}.1 @ONLY)
  list(APPEND man_pairs "${QUORLIN_STAGING_DIR}/man/${page}.1|${QUORLIN_STAGING_DIR}/man/${page}.1.gz")
  install(FILES ${QUORLIN_STAGING_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
quorlin_gzip(quorlin_man ${man_pairs})

# The user unit for runs without a window (systemctl --user enable --now quorlin).
quorlin_install_with_bindir(${QUORLIN_PACKAGING_DIR}/quorlin.service.in lib/systemd/user quorlin.service)
# What REGSERVER writes for this installation run without options: an
# administrator can copy it into a bus's services folder. Installed there
# itself it would start the program for every user, who has not chosen it.
quorlin_install_with_bindir(${QUORLIN_PACKAGING_DIR}/org.quorlin.Quorlin.service.in
  ${CMAKE_INSTALL_DATADIR}/quorlin/dbus-1 org.quorlin.Quorlin.service)
install(FILES ${QUORLIN_PACKAGING_DIR}/org.quorlin.Quorlin.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Example alerting rules for the Prometheus that scrapes the program (README: "Watching Quorlin").
install(FILES ${QUORLIN_PACKAGING_DIR}/prometheus/quorlin-rules.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/quorlin/prometheus)

# Documents.
quorlin_gzip(quorlin_changelog "${QUORLIN_PACKAGING_DIR}/changelog|${QUORLIN_STAGING_DIR}/changelog.gz")
install(FILES ${QUORLIN_PACKAGING_DIR}/copyright ${QUORLIN_STAGING_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${QUORLIN_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QUORLIN_DOCDIR}/docs PATTERN man EXCLUDE)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(QUORLIN_MAINTAINER "Quorlin developers <maintainers@quorlin.org>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QUORLIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automatic telephone caller for SIP lines")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorlin calls the numbers of scheduled jobs and plays their messages: WAV
files or text spoken by espeak-ng, Japanese read through MeCab. Each call
plays a ready message until the callee presses 1, then the main message; the
callee stops the job's repetition with 9 then #. Every step goes into the
job's log, and a notice can be mailed when a job ends.

Calls go out over SIP (liblinphone) or over a simulated line for trying the
program without a telephone line. Other programs drive the jobs over D-Bus
(quorlinctl). The program runs in the desktop's tray, or without a window as
a systemd user service.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The libraries come from the programs themselves; what they load or read at
# run time does not: the speech data, the Japanese dictionary and the SVG
# plugins that draw the window's pictures.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "espeak-ng-data, mecab-ipadic-utf8, libqt6svg6, qt6-translations-l10n")

# The SIP line makes the media library's tickers itself and reaches into their
# struct (ms_ticker_new_with_params in src/call/sip/sipcore.cpp): the package
# takes the library of the release series it was built with, not a later one
# whose struct may differ, whatever the distribution's own shared-library
# information allows. The bound comes from the installed library's package.
find_library(QUORLIN_MEDIA_LIBRARY NAMES mediastreamer)
find_program(QUORLIN_DPKG_QUERY dpkg-query)
if(QUORLIN_MEDIA_LIBRARY AND QUORLIN_DPKG_QUERY)
  get_filename_component(media_library "${QUORLIN_MEDIA_LIBRARY}" REALPATH)
  execute_process(COMMAND ${QUORLIN_DPKG_QUERY} -S "${media_library}" OUTPUT_VARIABLE media_owner
    RESULT_VARIABLE media_status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^([^:, ]+)(:[^:, ]+)?: .*$" "\\1" media_package "${media_owner}")
  if(media_status EQUAL 0 AND media_package)
    execute_process(COMMAND ${QUORLIN_DPKG_QUERY} -W "-f=\${Version}" ${media_package}
      OUTPUT_VARIABLE media_version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(media_version MATCHES "^(([0-9]+):)?([0-9]+)\\.([0-9]+)")
    set(media_epoch "")
    if(CMAKE_MATCH_2)
      set(media_epoch "${CMAKE_MATCH_2}:")
    endif()
    math(EXPR media_next_minor "${CMAKE_MATCH_4} + 1")
    set(media_next "${media_epoch}${CMAKE_MATCH_3}.${media_next_minor}~")
    # The lower bound comes with the libraries the programs link (shlibdeps).
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${media_package} (<< ${media_next})")
    message(STATUS "Debian package: ${media_package} (<< ${media_next}), built with ${media_version}")
  endif()
endif()
if(NOT media_next)
  message(STATUS "Debian package: the media library's package is not known here; no bound on its version")
endif()
include(CPack)
