# Makes DEST the pages' resource folder of a build: a link to every entry of
# the renderer folder SRC, and `renderer` linking SRC itself, so request paths
# such as renderer/index.html and abertura/index.html both resolve.
file(MAKE_DIRECTORY "${DEST}")
file(GLOB entries RELATIVE "${SRC}" "${SRC}/*")
list(APPEND entries renderer)
foreach(entry ${entries})
  if(entry STREQUAL "renderer")
    set(target "${SRC}")
  else()
    set(target "${SRC}/${entry}")
  endif()
  if(NOT EXISTS "${DEST}/${entry}" AND NOT IS_SYMLINK "${DEST}/${entry}")
    file(CREATE_LINK "${target}" "${DEST}/${entry}" SYMBOLIC)
  endif()
endforeach()
