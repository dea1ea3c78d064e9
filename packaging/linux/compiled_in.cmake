# zuna_compiled_in(<target> <archives-var> <headers-var>): what others' code
# <target> compiles in, read from the libraries it links (the same graph
# CMake writes its link line from), for the copyright file to name.
#
# <archives-var>: the paths of the static archives linked in: the static
# libraries (as generator expressions) and the .a files named directly.
# <headers-var>: the header packages, by target name: interface libraries
# that link nothing (header-only), and libraries whose headers come from the
# source tree rather than from Debian (their inline code ends up in the
# program).
#
# Shared libraries from Debian are left out: they are dependencies of the
# package, not part of it. So are our own libraries (built from src/).
function(zuna_compiled_in target archives_var headers_var)
  set(archives "")
  set(headers "")
  set(seen "")
  set(own_sources ${CMAKE_SOURCE_DIR}/src)
  get_target_property(pending ${target} LINK_LIBRARIES)
  while(pending)
    list(POP_FRONT pending item)
    # A private dependency of a static library still reaches the link line.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" item "${item}")
    if(item MATCHES "\\$<")
      message(FATAL_ERROR "cannot tell what the link item ${item} of ${target} compiles in")
    endif()
    # CMake marks the items one folder links to a target of another with
    # "::@(folder)" ... "::@"; the names between are resolved as usual.
    if(item MATCHES "^::@")
      continue()
    endif()
    if(NOT TARGET ${item} AND item MATCHES "::")
      # An imported target is seen only below the folder that found it.
      message(FATAL_ERROR "${item}, which ${target} links, cannot be seen from here: "
                          "find its package in cmake/ThirdParty.cmake")
    endif()
    if(NOT TARGET ${item})
      # A file or a linker flag. An archive of no members adds nothing (glibc
      # keeps libpthread.a as one since its functions moved into libc).
      if(item MATCHES "\\.a$")
        file(SIZE ${item} size)
        if(size GREATER 8)
          list(APPEND archives ${item})
        endif()
      endif()
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})

    get_target_property(type ${item} TYPE)
    get_target_property(imported ${item} IMPORTED)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${item} LINK_LIBRARIES)
    endif()
    if(links)
      list(APPEND pending ${links})
    endif()

    get_target_property(source_dir ${item} SOURCE_DIR)
    cmake_path(IS_PREFIX own_sources "${source_dir}" ours)
    if(ours AND NOT imported)
      continue()
    endif()

    get_target_property(includes ${item} INTERFACE_INCLUDE_DIRECTORIES)
    set(headers_in_tree OFF)
    foreach(dir IN LISTS includes)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${dir}" inside)
      if(inside)
        set(headers_in_tree ON)
      endif()
    endforeach()
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND archives "$<TARGET_FILE:${item}>")
    elseif((type STREQUAL "INTERFACE_LIBRARY" AND includes AND NOT links) OR headers_in_tree)
      list(APPEND headers ${item})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES archives)
  set(${archives_var} ${archives} PARENT_SCOPE)
  set(${headers_var} ${headers} PARENT_SCOPE)
endfunction()
