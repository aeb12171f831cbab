# Compiler flags, set per target. Each function knows the compilers the
# project builds with; another compiler is another branch here.

# Warnings for every target the project builds.
function(tolvek_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  endif()
endfunction()

# Floating point exactly as written: no fused multiply-add, never fast-math.
# Public, so code that inlines the target's headers computes the same figures.
function(tolvek_exact_floating_point target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PUBLIC -ffp-contract=off)
  elseif(MSVC)
    target_compile_options(${target} PUBLIC /fp:precise)
  endif()
endfunction()

# Failure places in the log name files relative to the checkout.
function(tolvek_relative_file_names target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  endif()
endfunction()

# Sanitizers apply to the whole build: every object and every link.
function(tolvek_sanitizers sanitizers)
  if(NOT sanitizers)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${sanitizers})
  else()
    message(FATAL_ERROR "Sanitizers are set up for GCC and Clang only")
  endif()
endfunction()

# Test programs' own code, unoptimised: it is glue around the code under test
# (which keeps the build's optimisation), and optimising GoogleTest's and
# GoogleMock's templates under the sanitizers costs about twice the compile
# time of the rest for no test the faster for it. Linked at a fixed address:
# CTest starts a test program once per test, and a position-independent one
# under the sanitizers spends about a fifth of each start applying relocations.
function(tolvek_test_code target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -O0)
    if(NOT WIN32)
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
endfunction()
