# The archiver's tests compare with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(${name}_tests PRIVATE ZLIB::ZLIB)
