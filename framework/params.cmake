# Host parameter objects, the parameter setter and the parameter-set interface.
target_sources(drovmere_framework PRIVATE
  params/range.cpp
  params/param.cpp
  params/param_setter.cpp)

drovmere_add_test(params_objects_test
  SOURCES tests/params_range_test.cpp tests/params_param_test.cpp
  LIBS drovmere_framework)
drovmere_add_test(params_setter_test
  SOURCES tests/params_setter_test.cpp
  LIBS drovmere_framework
  LABELS tsan)
