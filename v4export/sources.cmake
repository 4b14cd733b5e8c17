# Sources of the V4 export, compiled into zot_prsexport_objects.
target_sources(zot_prsexport_objects PRIVATE)
