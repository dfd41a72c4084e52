# Desktop integration of the shell: single-instance socket and tray icon.
add_library(kova_single_instance STATIC ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp)
target_link_libraries(kova_single_instance PUBLIC kova_lib PkgConfig::GIO)

kova_add_test(single_instance_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp
  LIBS kova_single_instance)

add_library(kova_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray.cpp ${CMAKE_CURRENT_LIST_DIR}/icon_png.cpp)
target_link_libraries(kova_tray PUBLIC kova_single_instance kova_lib
  PkgConfig::GTK3 PkgConfig::DBUSMENU PkgConfig::GIO)

# Runs its own Xvfb, session bus and fake StatusNotifierWatcher.
kova_add_test(tray_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_test.cpp LIBS kova_tray)
target_compile_definitions(tray_test PRIVATE
  KOVA_FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/../../../testing/fixtures")
