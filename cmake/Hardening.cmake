# The hardening a Debian package gets from dpkg-buildflags, for everything
# this build compiles: our own code and ggml and whisper.cpp, which are added
# after this file and so inherit it. The flags are written out rather than
# read from dpkg-buildflags, so the build does not change with the machine's
# environment. Optimisation stays where each build type puts it.

# Stack canaries in functions with arrays or address-taken locals; the
# relocations read-only once resolved, all of them at start-up; the program
# loaded at a random address. -fPIE rather than CMake's position-independent
# property, which would compile the static libraries with -fPIC: they only
# ever go into programs, and under -fPIC every call between ggml's global
# functions may be interposed, so fewer of them are inlined.
add_compile_options(-fstack-protector-strong -fPIE)
add_link_options(LINKER:-z,relro LINKER:-z,now -pie)

# 1 for the optimised builds that releases and packages come from; 0 for
# Debug and sanitizer builds, which are for finding faults.
if(ZUNA_SANITIZE)
  set(ZUNA_RELEASE_HARDENING 0)
else()
  set(ZUNA_RELEASE_HARDENING $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
endif()

# glibc's checked string and memory functions need the optimiser to know
# object sizes: at -O0 they do nothing but warn. Under the sanitizers they
# would hide calls from the interceptors that check those calls better.
add_compile_definitions($<${ZUNA_RELEASE_HARDENING}:_FORTIFY_SOURCE=2>)

# No folder of the build machine in the program: the file names that
# assertions print (ggml's and whisper.cpp's) and debug information name
# files from the source folder as "./src/...", "./third_party/...", and
# generated files as "build/..." (the later map wins where both match).
# Debug and sanitizer builds keep whole paths, so a debugger and the
# sanitizers' reports find the sources unaided.
add_compile_options(
  $<${ZUNA_RELEASE_HARDENING}:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>
  $<${ZUNA_RELEASE_HARDENING}:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>)
