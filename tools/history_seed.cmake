# The history store's seed copy ("History.sqlite" in the bundle), written from the store's own
# model so that the seed and the application can never disagree about the tables.
add_executable(make_history_seed ${CMAKE_CURRENT_LIST_DIR}/make_history_seed.cpp)
target_link_libraries(make_history_seed PRIVATE sondrift_platform_services)
add_custom_command(
    OUTPUT ${SONDRIFT_RESOURCES_DIR}/History.sqlite
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SONDRIFT_RESOURCES_DIR}
    COMMAND make_history_seed ${SONDRIFT_RESOURCES_DIR}/History.sqlite
    DEPENDS make_history_seed
    COMMENT "Writing the history store's seed"
    VERBATIM)
add_custom_target(history_seed DEPENDS ${SONDRIFT_RESOURCES_DIR}/History.sqlite)
add_dependencies(sondrift_resources history_seed)
