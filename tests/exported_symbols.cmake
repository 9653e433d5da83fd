# Fails when a shared library in LIBRARIES exports more than its public interface: a symbol of the
# standard library (a template instance, an inline function's static), one of the internal
# namespace tov_detail, or a private member function of a class the headers in HEADERS export.
# The symbols are read with nm -D -C; what precedes a symbol's parameter list names it.
cmake_minimum_required(VERSION 3.25)

# The private member functions of each exported class, as "Class::Name(", from the headers:
# declarations after `private:` up to the next access label or the end of the class.
set(private_members)
set(in_private OFF)
foreach(header IN LISTS HEADERS)
  # One list element a line; brackets and semicolons, which would merge or split elements, go.
  file(READ ${header} text)
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(class "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(class|struct) TOVSEARCH_EXPORT ([A-Za-z_0-9]+)")
      set(class ${CMAKE_MATCH_2})
      string(COMPARE EQUAL "${CMAKE_MATCH_1}" "class" in_private)
    elseif(line MATCHES "^};")
      set(class "")
    elseif(line MATCHES "^ *(public|protected|private):")
      string(COMPARE EQUAL "${CMAKE_MATCH_1}" "private" in_private)
    elseif(class AND in_private AND line MATCHES "^ +[^/ ].*[ *&~]([A-Za-z_][A-Za-z_0-9]*)\\(")
      list(APPEND private_members "${class}::${CMAKE_MATCH_1}(")
    endif()
  endforeach()
endforeach()
if(NOT private_members)
  message(FATAL_ERROR "found no private member function in the headers: is the scan right?")
endif()

foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND nm -D --defined-only -C ${library} RESULT_VARIABLE failed
                  OUTPUT_VARIABLE table ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "nm -D ${library} failed: ${error}")
  endif()
  string(REPLACE "\n" ";" table "${table}")
  set(wrong "")
  foreach(entry IN LISTS table)
    # "address type name"; the name up to its parameter list.
    string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" symbol "${entry}")
    string(REGEX REPLACE "\\(.*" "" head "${symbol}")
    set(bad OFF)
    if(head MATCHES "(^|[ :])(std|__gnu_cxx|tov_detail)::")
      set(bad ON)
    endif()
    foreach(member IN LISTS private_members)
      string(FIND "${symbol}" "${member}" at)
      if(at EQUAL 0)
        set(bad ON)
      endif()
    endforeach()
    if(bad)
      string(APPEND wrong "\n  ${symbol}")
    endif()
  endforeach()
  if(wrong)
    message(FATAL_ERROR "${library} exports symbols outside its public interface "
                        "(hide them in cmake/libtovsearch.map):${wrong}")
  endif()
endforeach()
