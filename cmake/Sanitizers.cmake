# -DZELVO_SANITIZE=address,undefined or -DZELVO_SANITIZE=thread builds everything with
# those sanitizers (a list for -fsanitize=, with commas or semicolons). The sanitizer
# tests in tests/sanitizers/ configure such sub-builds; an empty value is a normal build.
set(ZELVO_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")

if(ZELVO_SANITIZE)
  string(REPLACE ";" "," zelvo_sanitizers "${ZELVO_SANITIZE}")
  # Frame pointers keep the reports' stack traces complete at any optimisation level.
  add_compile_options(-fsanitize=${zelvo_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${zelvo_sanitizers})
  # The instrumentation misleads GCC's flow-based warnings (-Warray-bounds,
  # -Wmaybe-uninitialized, ...) into false positives, and GCC's manual advises against
  # -Werror with sanitizers. The normal build still treats every warning as an error.
  add_compile_options(-Wno-error)
  if(zelvo_sanitizers MATCHES "undefined")
    # Undefined behaviour ends the program at once instead of printing and going on, so
    # a test cannot pass over it.
    add_compile_options(-fno-sanitize-recover=all)
  endif()
  if(zelvo_sanitizers MATCHES "thread")
    # Tells ThreadSanitizer how Qt orders queued calls (see TsanQtCore.cpp). Linked to
    # every target made from here on; the linker takes a wrapper only into programs
    # that call the Qt function it wraps.
    set(wrapped
      _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv
      _ZN16QCoreApplication9postEventEP7QObjectP6QEventi
      _ZN7QObject11deleteLaterEv
      _ZN7QObject12moveToThreadEP7QThread
      _ZN7QObject5eventEP6QEvent
      _ZN7QWidget5eventEP6QEvent)
    list(TRANSFORM wrapped PREPEND "LINKER:--wrap=")
    add_link_options(${wrapped})
    add_library(zelvo_tsan_qt STATIC
      ${PROJECT_SOURCE_DIR}/tests/sanitizers/TsanQtCore.cpp
      ${PROJECT_SOURCE_DIR}/tests/sanitizers/TsanQtWidgets.cpp)
    link_libraries(zelvo_tsan_qt)
  endif()
  message(STATUS "Building with -fsanitize=${zelvo_sanitizers}")
endif()

# A sanitizer sub-build runs the project's plain Qt Test programs: every executable that
# links Qt6::Test (directly or through a library of ours) and has a CTest test of its own
# name, in any directory. Once the whole
# project is configured they are listed, one "test<TAB>directory" a line, in
# zelvo-qtests.txt for tests/sanitizers/RunSanitized.cmake, which builds and runs them.
# Whether a target links Qt's test library, itself or through the libraries it links.
function(zelvo_links_qttest target out)
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "^Qt6?::Test$")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${current} OR current MATCHES "^Qt6?::")
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    set(properties INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties LINK_LIBRARIES)
    endif()
    foreach(property IN LISTS properties)
      get_target_property(libraries ${current} ${property})
      foreach(library IN LISTS libraries)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
        if(library AND NOT library MATCHES "^\\$<")
          list(APPEND pending ${library})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(zelvo_collect_qtests directory out)
  set(found)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(tests DIRECTORY ${directory} PROPERTY TESTS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target IN_LIST tests)
      zelvo_links_qttest(${target} is_qtest)
      if(is_qtest)
        list(APPEND found "${target}\t${directory}")
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    zelvo_collect_qtests(${subdirectory} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(zelvo_write_qtests)
  zelvo_collect_qtests(${CMAKE_SOURCE_DIR} found)
  list(JOIN found "\n" lines)
  file(WRITE ${CMAKE_BINARY_DIR}/zelvo-qtests.txt "${lines}\n")
endfunction()

if(ZELVO_SANITIZE)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelvo_write_qtests)
endif()
