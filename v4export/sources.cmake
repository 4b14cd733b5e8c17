# Sources of the V4 export, compiled into zot_prsexport_objects.
target_sources(zot_prsexport_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NodeTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RepresentationRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExportSequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ActiveObjectSequence.cpp)
