# The tests run COMMAND.COM from the system drive.
if(TARGET command_com)
  add_dependencies(${name}_tests command_com)
endif()
