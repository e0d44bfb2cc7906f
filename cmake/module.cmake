# The module: one object library per subsystem, the same sources in every
# build. Host builds link them into tests and tools; the freestanding build
# links them into one relocatable i386 object.

set(LINKINIT_MODULE_FLAGS
  -Wall -Wextra -Wshadow -Werror=return-type -Werror=switch
  -fno-exceptions -fno-rtti -fno-threadsafe-statics)

# Freestanding: -Os, and callee-pops-arguments (-mrtd) for the module's
# internal calls: on i386 every call site pushes its arguments, and the callee
# popping them with `ret N` saves the caller's stack adjustment at each of
# hundreds of call sites. The entry and the platform primitives keep the
# documented stack-argument convention through LINKINIT_CALL (linkinit.h).
# The first argument of an internal call goes in a register (-mregparm=1):
# measured against two and three registers, one gives the smallest code
# (re-measure with `make report` when the shape of the calls changes). The
# compiler's own calls to memset/memcpy would follow these conventions, not
# their provider's, so the module object check refuses them.
# Link-time optimisation with one function or datum per section: the module
# object is optimised as a whole when it is linked (firmware/module), and what
# the entry does not reach is dropped there. Debug information only names
# the source of each function for the per-file figures; it adds no code.
if(LINKINIT_FREESTANDING)
  list(APPEND LINKINIT_MODULE_FLAGS
    -ffreestanding -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic
    -fno-stack-protector -fno-builtin -fomit-frame-pointer -Os -fstack-usage -mrtd -mregparm=1
    -flto -ffunction-sections -fdata-sections -g ${LINKINIT_PREFIX_MAP_FLAGS})
  # clang 14 writes DWARF 5 forms that valgrind 3.19 cannot read (callgrind,
  # for the instructions-per-access figure, gives up on the object).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND LINKINIT_MODULE_FLAGS -gdwarf-4)
  endif()
endif()

set(LINKINIT_SUBSYSTEMS core topology linkparams linksettings routing hubconfig entry)

# src/core is the shared bottom (register access and the register map, the
# context, progress, outcome and node predicates); each phase has its folder
# above it; src/entry holds only the entry, on top.
function(linkinit_module_sources out subsystem)
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${subsystem}/*.cpp)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The module's private headers, for its own objects and for the module tests;
# nothing else that links the module sees them.
add_library(linkinit_private_headers INTERFACE)
target_include_directories(linkinit_private_headers INTERFACE ${PROJECT_SOURCE_DIR}/src)

foreach(sub IN LISTS LINKINIT_SUBSYSTEMS)
  linkinit_module_sources(srcs ${sub})
  if(NOT srcs)
    continue()
  endif()
  add_library(linkinit_${sub} OBJECT ${srcs})
  target_include_directories(linkinit_${sub} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(linkinit_${sub} PRIVATE linkinit_private_headers)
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
  target_include_directories(linkinit PUBLIC ${PROJECT_SOURCE_DIR}/include)
endif()
