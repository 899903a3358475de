# Every target is built as Debian builds its packages (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all): position-independent, a stack
# protector, fortified C library calls, checked format strings, and full
# RELRO with immediate binding. On Windows: ASLR (high-entropy on 64-bit) and
# DEP. The flags are stated here rather than read from dpkg-buildflags, so
# that a build without dpkg-dev (the README's Install) gets them as well;
# scripts/check-hardening compares them with dpkg-buildflags where it exists
# and checks the programs themselves.
#
# They are applied once the top directory is read, to every target it and
# its subdirectories define, so that a program added later gets them without
# anyone remembering. A plain -static link is turned into -static-pie: with
# -static alone the program would silently lose its position independence.
# A target with the property MERIDOX_UNHARDENED set is left as it is.

include(CheckCXXCompilerFlag)

# What scripts/check-hardening reads to see each compile command.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(meridox_hardening_compile)
set(meridox_hardening_link)
if(WIN32)
  # The MinGW linker sets these by default today; stated so that they stay.
  list(APPEND meridox_hardening_link -Wl,--dynamicbase -Wl,--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND meridox_hardening_link -Wl,--high-entropy-va)
  endif()
else()
  list(APPEND meridox_hardening_compile -fPIE -fstack-protector-strong -Wformat
       -Werror=format-security)
  # What newer dpkg-buildflags add (stackclash, branch), where the target has
  # them. Each branch protection is asked for on its own processor only:
  # clang takes the other one with no more than a warning.
  set(flags -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
    list(APPEND flags -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    list(APPEND flags -mbranch-protection=standard)
  endif()
  foreach(flag ${flags})
    string(MAKE_C_IDENTIFIER "MERIDOX_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      list(APPEND meridox_hardening_compile ${flag})
    endif()
  endforeach()
  list(APPEND meridox_hardening_link -Wl,-z,relro -Wl,-z,now)

  # A static-pie program relocates itself at start: some 1,900 pointers, most
  # of them in the C library's own tables. Packed (DT_RELR), the table shrinks
  # from 45 KB to under 1 KB and the start-up takes a quarter fewer
  # instructions. Only where the C library's start-up understands the packed
  # form (glibc 2.36 on), which only running such a program can tell.
  include(CheckCXXSourceRuns)
  set(CMAKE_REQUIRED_FLAGS "-fPIE")
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie -Wl,-z,pack-relative-relocs)
  check_cxx_source_runs([[
    static const char text[] = "relocated";
    static const char* const table[] = {text, text + 1, text + 2};
    int main() { return table[2][0] == 'l' && table[0] == text ? 0 : 1; }
  ]] MERIDOX_HAS_STATIC_PIE_RELR)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  # The segments keep the linker's 4 KiB alignment. Aligned to 64 KiB, the
  # peak resident set was the same in every run, but each start took some
  # 30 us longer and the load address lost 4 bits of its randomisation; with
  # one read buffer per file the peak stays under 0.9 MiB either way.
  set(meridox_static_pie_link)
  if(MERIDOX_HAS_STATIC_PIE_RELR)
    list(APPEND meridox_static_pie_link -Wl,-z,pack-relative-relocs)
  endif()
endif()

# The glibc checks need the optimiser (without it, a warning that -Werror
# turns fatal), are left to whoever defines the macro already, and stay out
# of sanitizer builds, whose interceptors do not know the checked calls.
set(meridox_fortify OFF)
if(NOT WIN32 AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${CMAKE_BUILD_TYPE}}" MATCHES
                 "_FORTIFY_SOURCE|-fsanitize")
  set(meridox_fortify ON)
endif()

# meridox_targets_in(DIR OUT): every target DIR and its subdirectories define.
function(meridox_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    meridox_targets_in(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(meridox_harden_all)
  meridox_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(unhardened ${target} MERIDOX_UNHARDENED)
    if(unhardened OR NOT type MATCHES "^(EXECUTABLE|(STATIC|OBJECT|SHARED|MODULE)_LIBRARY)$")
      continue()
    endif()
    set(compile ${meridox_hardening_compile})
    if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      list(REMOVE_ITEM compile -fPIE)
      set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    endif()
    target_compile_options(${target} PRIVATE ${compile})

    get_target_property(compile_options ${target} COMPILE_OPTIONS)
    get_target_property(link_options ${target} LINK_OPTIONS)
    if(meridox_fortify AND NOT "${compile_options};${link_options}" MATCHES "-fsanitize")
      target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()

    if(type MATCHES "LIBRARY$" AND NOT type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE" AND NOT WIN32)
      if(link_options)
        list(TRANSFORM link_options REPLACE "^-static$" "-static-pie")
        set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${link_options})
      endif()
      if("-static-pie" IN_LIST link_options)
        target_link_options(${target} PRIVATE ${meridox_static_pie_link})
      else()
        target_link_options(${target} PRIVATE -pie)
      endif()
    endif()
    target_link_options(${target} PRIVATE ${meridox_hardening_link})
  endforeach()
endfunction()

cmake_language(DEFER CALL meridox_harden_all)
