# Sources of the module boundary, compiled into zot_prsexport_objects.
target_sources(zot_prsexport_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ModuleMarker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NavigatorState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeTreeState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TypeTags.cpp)
