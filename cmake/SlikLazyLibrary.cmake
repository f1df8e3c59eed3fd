# What a program that opens a shared library itself, by dlopen(), must know of it at build time:
# the soname to search for, and the Debian package (with the version the build was made
# against) that its own package must then depend on, since dpkg-shlibdeps sees no NEEDED entry.
#
# slik_library_soname(<soname-var> <debian-depends-var> <library-file>)
function(slik_library_soname soname_var depends_var library)
  execute_process(COMMAND "${CMAKE_READELF}" -d "${library}" OUTPUT_VARIABLE dynamic
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "no soname found in ${library}")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  set(${soname_var} "${soname}" PARENT_SCOPE)

  set(depends "")
  find_program(SLIK_DPKG_QUERY dpkg-query)
  if(SLIK_DPKG_QUERY)
    file(REAL_PATH "${library}" file)
    execute_process(COMMAND "${SLIK_DPKG_QUERY}" -S "${file}" OUTPUT_VARIABLE owner
      RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
      message(FATAL_ERROR "no Debian package holds ${file}")
    endif()
    set(package "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    # The shlibs line is what dpkg-shlibdeps would have used for a NEEDED entry:
    # "<name> <version> <dependency>" for <name>.so.<version>.
    execute_process(COMMAND "${SLIK_DPKG_QUERY}" --control-show "${package}" shlibs
      OUTPUT_VARIABLE shlibs RESULT_VARIABLE status ERROR_QUIET)
    string(REGEX MATCH "^(.+)\\.so\\.(.+)$" parts "${soname}")
    set(name "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    string(REPLACE "\n" ";" shlibs_lines "${shlibs}")
    foreach(line IN LISTS shlibs_lines)
      if(line MATCHES "^${name} ${version} (.+)$")
        set(depends "${CMAKE_MATCH_1}")
        break()
      endif()
    endforeach()
    if(NOT depends)
      message(FATAL_ERROR "the package ${package} names no dependency for ${soname} in its shlibs")
    endif()
  else()
    message(WARNING "no dpkg-query: the Debian package will not depend on ${soname}")
  endif()
  set(${depends_var} "${depends}" PARENT_SCOPE)
endfunction()
