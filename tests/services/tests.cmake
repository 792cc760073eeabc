# The services' hand-written guest programs: asm/NAME.asm becomes NAME.COM in build/services_asm,
# assembled by nasm (a .COM at 100h, bin format); the FAT images come from mtools.
find_program(TV4_NASM nasm REQUIRED)
set(services_asm_dir ${CMAKE_BINARY_DIR}/services_asm)
file(MAKE_DIRECTORY ${services_asm_dir})
file(GLOB services_asm_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/asm/*.asm)
set(services_asm_programs "")
foreach(src ${services_asm_sources})
  get_filename_component(stem ${src} NAME_WE)
  string(TOUPPER ${stem} upper)
  add_custom_command(OUTPUT ${services_asm_dir}/${upper}.COM
    COMMAND ${TV4_NASM} -f bin -w+all -o ${services_asm_dir}/${upper}.COM ${src}
    DEPENDS ${src} COMMENT "Assembling ${upper}.COM" VERBATIM)
  list(APPEND services_asm_programs ${services_asm_dir}/${upper}.COM)
endforeach()
add_custom_target(services_asm DEPENDS ${services_asm_programs})
add_dependencies(${name}_tests services_asm)
target_compile_definitions(${name}_tests PRIVATE SERVICES_ASM_DIR="${services_asm_dir}")
