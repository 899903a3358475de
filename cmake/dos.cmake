# The MS-DOS build (cmake/dos-i386.cmake, scripts/build-dos): the run's own
# files as every host builds them, the DOS host in platform/dos/, and the
# program's freestanding runtime in dosruntime/, linked into one MZ program,
# MERIDOX.EXE. Link-time optimisation keeps the code in one 64 KiB segment.
enable_language(ASM)
set(MERIDOX_HOST dos)
set(MERIDOX_TESTS OFF)

# The assembler is not told of C++ macros (-DNDEBUG) and warnings.
set(CMAKE_ASM_FLAGS_RELEASE "" CACHE STRING "" FORCE)
# Optimised for size: the code must fit its one segment.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "" FORCE)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wpedantic>)
if(MERIDOX_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()

# The run and its host, optimised at the link as one.
add_library(meridox_logic STATIC)
target_include_directories(meridox_logic PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/dos)
target_compile_options(meridox_logic PRIVATE -flto)
add_library(meridox_host STATIC
  platform/dos/dos_calls.cc
  platform/dos/dos_errors.cc
  platform/dos/dos_files.cc
  platform/dos/dos_interpreter.cc
  platform/dos/dos_platform.cc
  platform/dos/dos_terminal.cc
)
target_include_directories(meridox_host PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(meridox_host PRIVATE -flto)

# The runtime without link-time optimisation: the calls to it (the
# exception runtime's, memcpy) are made only by the link's code generation.
add_subdirectory(dosruntime)

add_executable(meridox platform/dos/dos_interrupts.s)
target_link_libraries(meridox PRIVATE meridox_logic meridox_host dosruntime)
set_target_properties(meridox PROPERTIES OUTPUT_NAME meridox.elf LINK_DEPENDS
                      ${PROJECT_SOURCE_DIR}/dosruntime/mz.ld)
target_link_options(meridox PRIVATE -nostdlib -static -fuse-ld=lld -flto
  # The link's code generation must make set-jump/long-jump exceptions too.
  -Wl,-mllvm,-exception-model=sjlj
  -Wl,--gc-sections -Wl,--no-check-sections
  -Wl,-T,${PROJECT_SOURCE_DIR}/dosruntime/mz.ld
  -Wl,-Map,${PROJECT_BINARY_DIR}/meridox.map)
add_custom_command(TARGET meridox POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:meridox> ${PROJECT_BINARY_DIR}/MERIDOX.EXE
  COMMENT "MERIDOX.EXE")

add_subdirectory(start)
target_compile_options(meridox_start PRIVATE -flto)
add_subdirectory(ground)
add_subdirectory(intake)
add_subdirectory(forward)
add_subdirectory(fail)
add_subdirectory(console)
add_subdirectory(run)
add_subdirectory(testing/dos)
