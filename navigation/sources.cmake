# Sources of the navigator base, compiled into zot_prsexport_objects.
target_sources(zot_prsexport_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProdNav.cpp)
