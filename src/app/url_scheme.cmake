# Per-user URL scheme registration (.desktop handler + mimeapps.list default).
add_library(kova_url_scheme STATIC ${CMAKE_CURRENT_LIST_DIR}/url_scheme.cpp)
target_link_libraries(kova_url_scheme PUBLIC kova_lib)

kova_add_test(url_scheme_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_scheme_test.cpp
  LIBS kova_url_scheme kova_test_support PkgConfig::GIO)
