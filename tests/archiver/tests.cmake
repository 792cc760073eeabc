# The archiver's tests also run the packer, the payload generator and the MZ wrapper.
add_dependencies(${name}_tests tv4pack make_payload mzwrap)
target_compile_definitions(${name}_tests PRIVATE TV4PACK_PATH="$<TARGET_FILE:tv4pack>"
  MAKE_PAYLOAD_PATH="$<TARGET_FILE:make_payload>" MZWRAP_PATH="$<TARGET_FILE:mzwrap>")
