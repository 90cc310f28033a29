# Each library shows the libraries that link it its own folder's headers and
# nothing else of the source tree, so an include of a folder that a library
# does not link fails to compile: the build holds the layers of
# docs/ARCHITECTURE.md. A folder's headers are reached as "folder/name.h"
# through a link to the folder, alone under an include root of its own.
function(expose_headers target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
