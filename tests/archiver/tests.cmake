# The archiver's tests compare with zlib, run the built TV4DEMLZ.EXE and the packer.
find_package(ZLIB REQUIRED)
target_link_libraries(${name}_tests PRIVATE ZLIB::ZLIB)
if(TARGET tv4demlz_exe)
  add_dependencies(${name}_tests tv4demlz_exe tv4pack)
  target_compile_definitions(${name}_tests PRIVATE TV4PACK_PATH="$<TARGET_FILE:tv4pack>"
    TV4DEMLZ_IMAGE="${TV4DEMLZ_IMAGE}" TV4_DEMO_DIR="${TV4_DEMO_DIR}")
endif()
if(TARGET install_com)
  add_dependencies(${name}_tests install_com)
endif()
