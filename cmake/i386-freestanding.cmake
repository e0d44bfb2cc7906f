# i386, 32-bit flat mode, no operating system, no C or C++ library.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# 4-byte stack alignment: nothing here uses SSE, and the boot stack is small.
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686 -mpreferred-stack-boundary=2 -ffreestanding -nostdlib")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686 -mpreferred-stack-boundary=2 -ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -nostdlib -static")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
