# The module: one object library per subsystem, the same sources in every
# build. Host builds link them into tests and tools; the freestanding build
# links them into one relocatable i386 object.

set(LINKINIT_MODULE_FLAGS
  -Wall -Wextra -Wshadow -Werror=return-type
  -fno-exceptions -fno-rtti -fno-threadsafe-statics)

if(LINKINIT_FREESTANDING)
  list(APPEND LINKINIT_MODULE_FLAGS
    -ffreestanding -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic
    -fno-stack-protector -fno-builtin -fomit-frame-pointer -Os -fstack-usage)
endif()

set(LINKINIT_SUBSYSTEMS core topology linkparams linksettings routing hubconfig entry)

function(linkinit_module_sources out subsystem)
  set(root ${PROJECT_SOURCE_DIR}/src)
  if(subsystem STREQUAL "core")
    file(GLOB files CONFIGURE_DEPENDS ${root}/access/*.cpp)
    list(APPEND files ${root}/entry/context.cpp ${root}/entry/progress.cpp ${root}/entry/outcome.cpp
                      ${root}/topology/predicates.cpp)
  elseif(subsystem STREQUAL "entry")
    set(files ${root}/entry/entry.cpp)
  else()
    file(GLOB files CONFIGURE_DEPENDS ${root}/${subsystem}/*.cpp)
    list(FILTER files EXCLUDE REGEX "/topology/predicates\\.cpp$")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

foreach(sub IN LISTS LINKINIT_SUBSYSTEMS)
  linkinit_module_sources(srcs ${sub})
  if(NOT srcs)
    continue()
  endif()
  add_library(linkinit_${sub} OBJECT ${srcs})
  target_include_directories(linkinit_${sub} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(linkinit_${sub} PRIVATE ${LINKINIT_MODULE_FLAGS})
  if(LINKINIT_FREESTANDING)
    target_compile_definitions(linkinit_${sub} PUBLIC LINKINIT_FREESTANDING)
  endif()
  list(APPEND LINKINIT_MODULE_OBJECT_LIBS linkinit_${sub})
endforeach()

if(NOT LINKINIT_FREESTANDING)
  add_library(linkinit STATIC)
  foreach(lib IN LISTS LINKINIT_MODULE_OBJECT_LIBS)
    target_sources(linkinit PRIVATE $<TARGET_OBJECTS:${lib}>)
  endforeach()
  target_include_directories(linkinit PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
endif()
