# i386, 32-bit flat mode, no operating system, no C or C++ library.
# LINKINIT_I386_COMPILER picks the compiler: gcc (the default, the one the
# budgets are measured with) or clang (the second compiler's build).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(LINKINIT_I386_COMPILER gcc CACHE STRING "compiler of the freestanding build: gcc or clang")
# 4-byte stack alignment: nothing here uses SSE, and the boot stack is small.
if(LINKINIT_I386_COMPILER STREQUAL "gcc")
  set(CMAKE_C_COMPILER gcc)
  set(CMAKE_CXX_COMPILER g++)
  set(stack_alignment -mpreferred-stack-boundary=2)
elseif(LINKINIT_I386_COMPILER STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(stack_alignment -mstack-alignment=4)
else()
  message(FATAL_ERROR "LINKINIT_I386_COMPILER is '${LINKINIT_I386_COMPILER}': gcc or clang")
endif()
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686 ${stack_alignment} -ffreestanding -nostdlib")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686 ${stack_alignment} -ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -nostdlib -static")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
