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
# OUT to its path; empty on failure. The probe does nothing but start, or
# runs SOURCE.
function(_ulvaro_link_probe out name first libraries)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "SOURCE" "")
  set(dir ${CMAKE_BINARY_DIR}/link-order)
  file(MAKE_DIRECTORY ${dir})
  set(source ${arg_SOURCE})
  if(NOT source)
    set(source ${dir}/probe.cpp)
    file(WRITE ${source} "int main() { return 0; }\n")
  endif()
  set(probe ${dir}/${name})
  file(REMOVE ${probe})
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${source} -o ${probe}
            -Wl,--no-as-needed ${first} ${libraries}
    RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
  if(built EQUAL 0)
    set(${out} ${probe} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Runs PROGRAM, with the environment assignments after ENV, under the
# loader's trace NAME and sets OUT to the trace's prefix; empty when it did
# not run or, unless it is expected to fail (ANY_STATUS), failed. BIND_NOW
# binds every import at start; else the trace holds what a start binds.
function(_ulvaro_trace out name program)
  cmake_parse_arguments(PARSE_ARGV 3 arg "ANY_STATUS;BIND_NOW" "" "ENV")
  set(${out} "" PARENT_SCOPE)
  if(NOT program)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/link-order)
  file(MAKE_DIRECTORY ${dir})
  set(trace ${dir}/${name}.trace)
  file(GLOB stale ${trace}.*)
  if(stale)
    file(REMOVE ${stale})
  endif()
  set(env ${arg_ENV} LD_DEBUG=bindings LD_DEBUG_OUTPUT=${trace})
  if(arg_BIND_NOW)
    list(APPEND env LD_BIND_NOW=1)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${program}
    RESULT_VARIABLE ran TIMEOUT 30 OUTPUT_QUIET ERROR_QUIET)
  file(GLOB written ${trace}.*)
  if(written AND (ran EQUAL 0 OR (arg_ANY_STATUS AND ran MATCHES "^[0-9]+$")))
    set(${out} ${trace} PARENT_SCOPE)
  endif()
endfunction()

# Sets OUT to the bindings script's MODE output for the trace PREFIX of
# PROGRAM (and the script's further arguments); empty on failure.
function(_ulvaro_read_trace out mode prefix program)
  set(text "")
  if(prefix)
    execute_process(
      COMMAND sh ${ULVARO_BINDINGS_SCRIPT} ${mode} ${prefix} ${program} ${ARGN}
      OUTPUT_VARIABLE text RESULT_VARIABLE read ERROR_QUIET)
    if(NOT read EQUAL 0)
      set(text "")
    endif()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets OUT to the bindings script's MODE output for a traced run of PROGRAM
# (the options of _ulvaro_trace follow).
function(_ulvaro_traced out mode program)
  set(bind_now "")
  if(mode STREQUAL "map" OR mode STREQUAL "objects")
    set(bind_now BIND_NOW)
  endif()
  if(program)
    get_filename_component(name ${program} NAME)
  endif()
  _ulvaro_trace(trace "${name}" "${program}" ${bind_now} ${ARGN})
  _ulvaro_read_trace(text ${mode} "${trace}" "${program}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets OUT to the libraries of a traced start's COUNTS (the script's count
# output) that are worth naming first.
function(_ulvaro_busiest out counts)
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
    _ulvaro_keeps_its_place(keeps ${library})
    if(NOT keeps)
      list(APPEND first ${library})
    endif()
  endforeach()
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

# The C runtime keeps its place (see above).
function(_ulvaro_keeps_its_place out library)
  get_filename_component(file ${library} NAME)
  if(file MATCHES "^(libc|libm|libgcc_s|ld-linux.*)\\.so")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Sets OUT to the libraries to name first for a program linking LIBRARIES.
function(_ulvaro_busiest_libraries out libraries)
  _ulvaro_link_probe(default default "" "${libraries}")
  _ulvaro_traced(counts count "${default}")
  _ulvaro_busiest(first "${counts}")
  if(NOT first)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  _ulvaro_link_probe(ordered ordered "${first}" "${libraries}")
  _ulvaro_traced(before map "${default}")
  _ulvaro_traced(after map "${ordered}")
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

# Sets OUT to a key of the files that follow and their times.
function(_ulvaro_files_key out)
  set(stamps "")
  foreach(file IN LISTS ARGN)
    file(TIMESTAMP ${file} stamp)
    list(APPEND stamps "${file}=${stamp}")
  endforeach()
  string(SHA1 key "${stamps}")
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# The web view's own process comes from the system, linked in its own order,
# and spends as long in the loader's lookups. It is started with its busiest
# libraries preloaded (LD_PRELOAD, see shell/web_process_start.hpp), which puts
# them at the head of its search order as the link does for the program.
#
# The list is read off the web process started without arguments, which
# loads its libraries and leaves at once. It is kept only if, preloaded, the
# process loads no other library and binds every symbol to the library it
# bound it to before.
#
# The process loads its OpenGL driver later, and the driver's own libraries
# (a compiler library among them, with some 9 000 bindings) are looked up
# behind all the others. A probe linked against the web view's libraries
# starts the driver as the web process does. The libraries the driver brings
# and binds most join the list, behind any library that defines first a
# symbol they define too (C++ templates, which many libraries carry): the
# probe, with the whole list preloaded, must bind every symbol as before.
#
# Sets ULVARO_WEB_PROCESS_FIRST (a list; empty: the process starts as it is).
function(ulvaro_web_process_busiest_first libraries)
  pkg_get_variable(libdir webkit2gtk-4.1 libdir)
  set(program ${libdir}/webkit2gtk-4.1/WebKitWebProcess)
  # Worked out again once the program or a library it preloads changes.
  set(key "")
  if(EXISTS ${program})
    _ulvaro_files_key(key ${program} ${ULVARO_WEB_PROCESS_FIRST} ${libraries})
  endif()
  if(ULVARO_WEB_PROCESS_FIRST_KEY STREQUAL key AND DEFINED ULVARO_WEB_PROCESS_FIRST)
    return()
  endif()
  set(first "")
  # Without a display the process leaves before it would talk to one.
  set(headless --unset=DISPLAY --unset=WAYLAND_DISPLAY)
  if(key)
    _ulvaro_traced(counts count ${program} ANY_STATUS ENV ${headless})
    _ulvaro_busiest(first "${counts}")
  endif()
  if(first)
    _ulvaro_preload_keeps_bindings(kept displaced loaded ${program} "${first}" ANY_STATUS ENV ${headless})
    if(NOT kept)
      message(STATUS "Web process: its busiest libraries first would change a binding; started as it is")
      set(first "")
    endif()
  endif()
  if(first)
    string(REPLACE "\n" ";" loaded "${loaded}")
    _ulvaro_link_probe(graphics graphics "" "${libraries}"
                       SOURCE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/graphics_probe.cpp)
    _ulvaro_traced(counts count "${graphics}" ENV ${headless})
    _ulvaro_busiest(busy "${counts}")
    set(driver "")
    foreach(library IN LISTS busy)
      if(NOT library IN_LIST loaded)
        list(APPEND driver ${library})
      endif()
    endforeach()
    set(between "")
    set(kept FALSE)
    while(driver)
      set(trial ${first} ${between} ${driver})
      _ulvaro_preload_keeps_bindings(kept displaced unused "${graphics}" "${trial}" ENV ${headless})
      if(kept)
        set(first ${trial})
        break()
      endif()
      # Those that lost a symbol to a driver library go ahead of it; a round
      # that finds none to move, or the C runtime among them, ends the try.
      set(moved FALSE)
      foreach(library IN LISTS displaced)
        _ulvaro_keeps_its_place(keeps ${library})
        if(keeps OR library IN_LIST driver)
          set(moved FALSE)
          break()
        endif()
        if(NOT library IN_LIST first AND NOT library IN_LIST between)
          list(APPEND between ${library})
          set(moved TRUE)
        endif()
      endforeach()
      if(NOT moved)
        break()
      endif()
    endwhile()
    if(driver AND NOT kept)
      message(STATUS "Web process: the graphics driver's libraries first would change a binding; left out")
    endif()
  endif()
  list(LENGTH first n)
  message(STATUS "Web process: ${n} libraries preloaded")
  set(ULVARO_WEB_PROCESS_FIRST "${first}" CACHE INTERNAL "libraries the web process is started with first")
  if(key)
    _ulvaro_files_key(key ${program} ${first} ${libraries})
  endif()
  set(ULVARO_WEB_PROCESS_FIRST_KEY "${key}" CACHE INTERNAL "what ULVARO_WEB_PROCESS_FIRST was worked out for")
endfunction()

# Sets OUT to true when PROGRAM, run with LIBRARIES preloaded (and the options
# of _ulvaro_trace that follow), loads the same objects and binds every symbol
# to the same library as without; DISPLACED to the libraries that lost a
# symbol to another, LOADED to the objects it loads without. The loader splits its list at spaces and colons, so no
# such path is preloaded.
function(_ulvaro_preload_keeps_bindings out displaced objects program libraries)
  set(${out} FALSE PARENT_SCOPE)
  set(${displaced} "" PARENT_SCOPE)
  set(${objects} "" PARENT_SCOPE)
  foreach(library IN LISTS libraries)
    if(library MATCHES "[ :]")
      return()
    endif()
  endforeach()
  list(JOIN libraries ":" preload)
  cmake_parse_arguments(PARSE_ARGV 5 arg "ANY_STATUS" "" "ENV")
  set(status "")
  if(arg_ANY_STATUS)
    set(status ANY_STATUS)
  endif()
  get_filename_component(name ${program} NAME)
  _ulvaro_trace(alone ${name}-alone ${program} BIND_NOW ${status} ENV ${arg_ENV})
  _ulvaro_trace(ahead ${name}-preloaded ${program} BIND_NOW ${status} ENV ${arg_ENV} LD_PRELOAD=${preload})
  _ulvaro_read_trace(before map "${alone}" ${program})
  _ulvaro_read_trace(after map "${ahead}" ${program})
  _ulvaro_read_trace(loaded objects "${alone}" ${program})
  _ulvaro_read_trace(preloaded objects "${ahead}" ${program})
  set(${objects} "${loaded}" PARENT_SCOPE)
  if(before STREQUAL "" OR after STREQUAL "" OR NOT loaded STREQUAL preloaded)
    return()
  endif()
  if(before STREQUAL after)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  _ulvaro_read_trace(lost displaced "${alone}" ${program} "${ahead}")
  string(STRIP "${lost}" lost)
  string(REPLACE "\n" ";" lost "${lost}")
  set(${displaced} "${lost}" PARENT_SCOPE)
endfunction()
