# The fault tests run the installer through the scenario tests' support, with the real
# TV4DEMLZ.EXE on the distribution disk and COMMAND.COM on the system drive.
target_sources(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/scenario/scenario_support.cpp)
target_compile_options(${name}_tests PRIVATE -Wno-missing-field-initializers)
foreach(t install_com tv4demlz_exe command_com)
  if(TARGET ${t})
    add_dependencies(${name}_tests ${t})
  endif()
endforeach()
# The archive program's own fault cases run it through the archiver tests' support: archives
# made by the test (compressed with zlib), runs natively and as TV4DEMLZ.EXE.
find_package(ZLIB REQUIRED)
target_sources(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/archiver/archiver_support.cpp)
target_link_libraries(${name}_tests PRIVATE ZLIB::ZLIB)
# The installation from the distribution floppy's image.
if(TARGET floppy_image)
  add_dependencies(${name}_tests floppy_image)
  target_compile_definitions(${name}_tests PRIVATE TV4_FLOPPY_IMAGE="${CMAKE_BINARY_DIR}/tv4demo.img")
endif()
