# cmake -DDIR=dir -P print-epoch.cmake: prints "EPOCH (FROM)" for a build of DIR.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SourceDateEpoch.cmake)
glyphane_source_date_epoch(${DIR} epoch from head_log)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${epoch} (${from})")
