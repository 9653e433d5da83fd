# tovsearch_configure_pkgconfig(TEMPLATE OUTPUT LIBDIR INCLUDEDIR): writes the pkg-config file
# OUTPUT from TEMPLATE for an install whose libraries go to LIBDIR and headers to INCLUDEDIR
# (CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR). The file sits in <LIBDIR>/pkgconfig and
# finds the prefix from its own place, as many levels up as LIBDIR is deep (lib: two,
# lib/x86_64-linux-gnu: three), so an install under any prefix, moved later or not, finds itself.
# An absolute LIBDIR or INCLUDEDIR is written as it is. The template uses @TOVSEARCH_PC_PREFIX@,
# @TOVSEARCH_PC_LIBDIR@ and @TOVSEARCH_PC_INCLUDEDIR@, and any variable of the caller.
function(tovsearch_configure_pkgconfig template output libdir includedir)
  file(RELATIVE_PATH up /prefix/${libdir}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(TOVSEARCH_PC_PREFIX "\${pcfiledir}/${up}")
  foreach(kind LIBDIR INCLUDEDIR)
    string(TOLOWER ${kind} argument)
    if(IS_ABSOLUTE "${${argument}}")
      set(TOVSEARCH_PC_${kind} "${${argument}}")
    else()
      set(TOVSEARCH_PC_${kind} "\${prefix}/${${argument}}")
    endif()
  endforeach()
  configure_file(${template} ${output} @ONLY)
endfunction()
