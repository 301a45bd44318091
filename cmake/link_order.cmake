# Start-up: the program names first the libraries that most symbols bind to.
#
# The dynamic loader resolves a symbol by searching the process's libraries in
# load order, and the web view brings some 170 of them. A handful take most
# bindings (one speech voice library binds some 31 000 of its own symbols, near
# the far end of the order), so each lookup walks most of the list. Named at
# the head of the program's own list, they are found first: the window shell
# reached its main function 35 ms sooner on the development machine.
#
# The order is read off a probe linked against the same libraries, under the
# loader's trace (LD_DEBUG=bindings), once per build folder. It is kept only
# if the probe, linked in that order, binds every symbol to the library it
# bound it to before: a library moved ahead must not take over a symbol that
# another library defined first. The check covers the libraries a start loads;
# the C runtime, whose libc and libm define some symbols alike, keeps its
# place for the modules loaded later (drivers). Anything amiss leaves the
# default order.

set(ULVARO_BINDINGS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/library_bindings.sh)
# Libraries with fewer bindings gain nothing from moving.
set(ULVARO_LINK_FIRST_MIN_BINDINGS 100)

# Links the probe NAME against LIBRARIES (after FIRST, in that order) and sets
# OUT to its path; empty on failure.
function(_ulvaro_link_probe out name first libraries)
  set(dir ${CMAKE_BINARY_DIR}/link-order)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/probe.cpp "int main() { return 0; }\n")
  set(probe ${dir}/${name})
  file(REMOVE ${probe})
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${dir}/probe.cpp -o ${probe}
            -Wl,--no-as-needed ${first} ${libraries}
    RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
  if(built EQUAL 0)
    set(${out} ${probe} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Runs PROBE under the loader's trace and sets OUT to the script's MODE
# output; empty on failure. The binding map covers every import (bound at
# start), the count only what a start binds.
function(_ulvaro_probe_bindings out mode probe)
  set(text "")
  if(probe)
    file(GLOB stale ${probe}.trace.*)
    if(stale)
      file(REMOVE ${stale})
    endif()
    set(env LD_DEBUG=bindings LD_DEBUG_OUTPUT=${probe}.trace)
    if(mode STREQUAL "map")
      list(APPEND env LD_BIND_NOW=1)
    endif()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env ${env} ${probe}
      RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
    if(ran EQUAL 0)
      execute_process(
        COMMAND sh ${ULVARO_BINDINGS_SCRIPT} ${mode} ${probe}.trace ${probe}
        OUTPUT_VARIABLE text RESULT_VARIABLE read ERROR_QUIET)
      if(NOT read EQUAL 0)
        set(text "")
      endif()
    endif()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets OUT to the libraries to name first for a program linking LIBRARIES.
function(_ulvaro_busiest_libraries out libraries)
  _ulvaro_link_probe(default default "" "${libraries}")
  _ulvaro_probe_bindings(counts count "${default}")
  string(REPLACE "\n" ";" counts "${counts}")
  set(first "")
  foreach(line IN LISTS counts)
    if(NOT line MATCHES "^ *([0-9]+) (/.+)$")
      continue()
    endif()
    set(count ${CMAKE_MATCH_1})
    set(library ${CMAKE_MATCH_2})
    if(count LESS ULVARO_LINK_FIRST_MIN_BINDINGS)
      break()
    endif()
    get_filename_component(file ${library} NAME)
    if(NOT file MATCHES "^(libc|libm|libgcc_s|ld-linux.*)\\.so")
      list(APPEND first ${library})
    endif()
  endforeach()
  if(NOT first)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  _ulvaro_link_probe(ordered ordered "${first}" "${libraries}")
  _ulvaro_probe_bindings(before map "${default}")
  _ulvaro_probe_bindings(after map "${ordered}")
  if(before STREQUAL "" OR NOT before STREQUAL after)
    message(STATUS "Link order: the busiest libraries first would change a binding; default order kept")
    set(first "")
  endif()
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

# Names the busiest of TARGET's libraries (pkg-config LIBRARIES, full paths)
# first in its list of needed libraries.
function(ulvaro_link_busiest_libraries_first target libraries)
  string(SHA1 key "${CMAKE_CXX_COMPILER};${libraries}")
  if(NOT ULVARO_LINK_FIRST_KEY STREQUAL key)
    _ulvaro_busiest_libraries(first "${libraries}")
    list(LENGTH first n)
    message(STATUS "Link order: ${n} libraries named first")
    set(ULVARO_LINK_FIRST "${first}" CACHE INTERNAL "libraries the program names first")
    set(ULVARO_LINK_FIRST_KEY "${key}" CACHE INTERNAL "what ULVARO_LINK_FIRST was worked out for")
  endif()
  if(ULVARO_LINK_FIRST)
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed" ${ULVARO_LINK_FIRST}
                        "LINKER:--pop-state")
  endif()
endfunction()
