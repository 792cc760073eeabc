# The archiver's tests compare with zlib, run the built TV4DEMLZ.EXE, the packer, the payload
# generator and look into the floppy image.
find_package(ZLIB REQUIRED)
target_link_libraries(${name}_tests PRIVATE ZLIB::ZLIB)
if(TARGET tv4demlz_exe)
  add_dependencies(${name}_tests tv4demlz_exe floppy_image tv4pack make_payload mzwrap)
  target_compile_definitions(${name}_tests PRIVATE TV4PACK_PATH="$<TARGET_FILE:tv4pack>"
    MAKE_PAYLOAD_PATH="$<TARGET_FILE:make_payload>" MZWRAP_PATH="$<TARGET_FILE:mzwrap>"
    TV4DEMLZ_IMAGE="${TV4DEMLZ_IMAGE}" TV4_DEMO_DIR="${TV4_DEMO_DIR}"
    TV4_FLOPPY_IMAGE="${CMAKE_BINARY_DIR}/tv4demo.img")
endif()
if(TARGET install_com)
  add_dependencies(${name}_tests install_com)
endif()
