# The launcher tests hand commands to COMMAND.COM on the system drive.
if(TARGET command_com)
  add_dependencies(${name}_tests command_com)
endif()
