# Desktop integration of the shell: single-instance socket and tray icon.
add_library(kova_single_instance STATIC ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp)
target_link_libraries(kova_single_instance PUBLIC kova_lib PkgConfig::GIO)

kova_add_test(single_instance_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp
  LIBS kova_single_instance)
