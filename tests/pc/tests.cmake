# The fixture tables fill their rows with designated initializers, leaving the rest at the defaults.
target_compile_options(${name}_tests PRIVATE -Wno-missing-field-initializers)
