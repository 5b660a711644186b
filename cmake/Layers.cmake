# Each library's headers are reachable only through an include folder of its own, made in the build
# tree with links to the headers the library lists. A file can therefore include "layer/File.h" only
# when its target links that library, and code that reaches into a layer above its own, or beside it,
# does not compile.
#
#   nqv_public_headers(target folder Header.h ...)
#     folder: where the headers sit below the top of the source tree, which is also the prefix they
#     are included with ("link", "link/linux", ...).
function(nqv_public_headers target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS ARGN)
    set(source ${PROJECT_SOURCE_DIR}/${folder}/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${target}: no header ${folder}/${header}")
    endif()
    get_filename_component(linkFolder ${root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${linkFolder})
    file(CREATE_LINK ${source} ${root}/${folder}/${header} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
