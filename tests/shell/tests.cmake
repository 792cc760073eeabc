# The shell's tests use the process tests' helpers, and run the DOS tools both natively (their
# library) and as the programs on Z:.
target_sources(shell_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/machine_exec/exec_support.cpp)
target_link_libraries(shell_tests PRIVATE tv4_tools_native)
add_dependencies(shell_tests dos_tools)
