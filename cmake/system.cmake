# The system's own code built for the host, as one object in which the
# runtime routines (memcpy, snprintf, rand, ...) are renamed so that they do
# not replace the host C library's, on which the sanitizers, GoogleTest and
# Google Benchmark rely. Test and benchmark programs reach them under their
# new names (tests/host/runtime.h).
get_filename_component(VOSTIL_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(vostil_system_object name)
    file(GLOB_RECURSE kernel_sources CONFIGURE_DEPENDS ${VOSTIL_ROOT}/kernel/*.cpp)
    file(GLOB sources CONFIGURE_DEPENDS
        ${VOSTIL_ROOT}/lib/*.cpp ${VOSTIL_ROOT}/gui/*.cpp
        ${VOSTIL_ROOT}/apps/*.cpp ${VOSTIL_ROOT}/data/*.cpp)
    list(APPEND sources ${kernel_sources})
    # The real processor primitives: the host programs link a fake instead.
    list(FILTER sources EXCLUDE REGEX "/lib/cpu\\.cpp$")
    add_library(${name}_objects OBJECT ${sources})
    target_include_directories(${name}_objects PRIVATE ${VOSTIL_ROOT})
    # Freestanding as in the kernel, so the compiler does not turn our
    # memset loop into a call to memset; and without vector code, which the
    # kernel cannot use, so that benchmarks measure what the kernel runs. An
    # empty format is how the status line is cleared. (The fuzz targets
    # build it with clang, which has its own names for GCC's loop options.)
    target_compile_options(${name}_objects PRIVATE
        -ffreestanding -fno-builtin
        "$<IF:$<CXX_COMPILER_ID:GNU>,-fno-tree-loop-distribute-patterns;-fno-tree-vectorize,-fno-vectorize;-fno-slp-vectorize>"
        -Wall -Wextra -Werror -Wno-format-zero-length)

    set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
    set(syms ${VOSTIL_ROOT}/tests/host/runtime.syms)
    add_custom_command(
        OUTPUT ${object}
        COMMAND ld -r -o ${name}_linked.o $<TARGET_OBJECTS:${name}_objects>
        COMMAND objcopy --redefine-syms=${syms} ${name}_linked.o ${object}
        DEPENDS $<TARGET_OBJECTS:${name}_objects> ${syms}
        COMMAND_EXPAND_LISTS
        VERBATIM)
    add_custom_target(${name} DEPENDS ${object})
    set(${name}_OBJECT ${object} PARENT_SCOPE)
endfunction()
