# Building genuine DOS programs with g++ -m16: tiny model, flat real-mode images.
#
#   add_dos_program(NAME <target> OUTPUT <file> [EXE] SOURCES <files...>)
#
# compiles the sources (with the platform's DOS backend) for the 386 in 16-bit mode, links them
# into a flat image loaded at 100h, and writes OUTPUT: the image itself for a .COM, or the image
# behind an MZ header for an .EXE (CS = SS = the program segment prefix, as for a .COM).
#
# For size (bench/RESULTS.md has what each bought): no data is aligned beyond what the ABI asks
# (GCC would align each array of 32 bytes or more to 32 for vector loads, which 16-bit code for the
# 386 never makes), and the stack to 4 bytes rather than 16 (the same reason: no vectors, no
# floating point); arguments are passed in EAX, EDX and ECX (the routines written in assembler
# say so with TV4_REGISTER_ARGS, platform.h), and a result of up to 8 bytes (DosStatus) comes back
# in EAX and EDX rather than through memory the caller provides.
set(TV4_DOS_FLAGS -m16 -march=i386 -Os -ffreestanding -fno-pic -fno-pie -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics
    -fno-builtin -nostdlib -fno-jump-tables -fomit-frame-pointer -ffunction-sections -fdata-sections
    -malign-data=abi -mpreferred-stack-boundary=2 -mregparm=3 -freg-struct-return -Wall -Wextra)
set(TV4_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/src/platform/dos.ld)
set(TV4_DOS_KEEP_SCRIPT ${CMAKE_SOURCE_DIR}/src/platform/dos_gather.ld)

function(add_dos_program)
  cmake_parse_arguments(P "EXE" "NAME;OUTPUT" "SOURCES" ${ARGN})
  set(obj ${P_NAME}_objects)
  add_library(${obj} OBJECT ${P_SOURCES} ${CMAKE_SOURCE_DIR}/src/platform/dos.cpp
              ${CMAKE_SOURCE_DIR}/src/platform/program.cpp ${CMAKE_SOURCE_DIR}/src/platform/int86_dos.cpp)
  target_compile_options(${obj} PRIVATE ${TV4_DOS_FLAGS})
  target_compile_definitions(${obj} PRIVATE TV4_DOS=1)
  target_include_directories(${obj} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set(image ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.bin)
  set(gathered ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.o)
  # First a relocatable link that drops every routine the program never reaches (the flat binary
  # output cannot collect sections itself), then the flat image by the linker script.
  add_custom_command(
    OUTPUT ${image}
    COMMAND ld -m elf_i386 -r --gc-sections -e _start -T ${TV4_DOS_KEEP_SCRIPT} -o ${gathered} $<TARGET_OBJECTS:${obj}>
    COMMAND ld -m elf_i386 -nostdlib --no-warn-rwx-segments -T ${TV4_DOS_LINKER_SCRIPT} -o ${image} ${gathered}
    DEPENDS ${obj} $<TARGET_OBJECTS:${obj}> ${TV4_DOS_LINKER_SCRIPT} ${TV4_DOS_KEEP_SCRIPT}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking DOS image ${P_NAME}")
  if(P_EXE)
    add_custom_command(
      OUTPUT ${P_OUTPUT}
      COMMAND mzwrap ${image} ${P_OUTPUT}
      DEPENDS ${image} mzwrap
      COMMENT "Writing ${P_OUTPUT}")
  else()
    add_custom_command(
      OUTPUT ${P_OUTPUT}
      COMMAND ${CMAKE_COMMAND} -E copy ${image} ${P_OUTPUT}
      DEPENDS ${image}
      COMMENT "Writing ${P_OUTPUT}")
  endif()
  add_custom_target(${P_NAME} ALL DEPENDS ${P_OUTPUT})
endfunction()
