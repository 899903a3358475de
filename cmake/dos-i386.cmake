# MS-DOS on a 386 or later, in real mode, with Debian's clang and lld
# (scripts/build-dos). The compiler makes 16-bit code (-m16) for a 386 (no
# cmov, which DOSBox's processor lacks), against the 32-bit C++ library's
# headers (g++-multilib); the program brings its own runtime (dosruntime/).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(MERIDOX_DOS ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_CXX_COMPILER_TARGET i386-linux-gnu)
set(CMAKE_C_COMPILER_TARGET i386-linux-gnu)
set(CMAKE_ASM_COMPILER_TARGET i386-linux-gnu)
# Nothing here links a test program: there is no C library to link it with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-pic -fsjlj-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "-m16")
