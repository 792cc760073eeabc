target_compile_options(scenario_tests PRIVATE -Wno-missing-field-initializers)
