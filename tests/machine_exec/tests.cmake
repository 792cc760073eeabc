# The tests run COMMAND.COM from the system drive, and the installer from the floppy and its image.
add_dependencies(${name}_tests command_com floppy_image)
