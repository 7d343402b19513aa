# The voice changer's background sounds: synthesized by our own generator and encoded as MP3.
add_executable(make_background_sounds ${CMAKE_CURRENT_LIST_DIR}/make_background_sounds.cpp)
target_link_libraries(make_background_sounds PRIVATE mp3lame Threads::Threads)
# A build tool: optimized in every configuration and not instrumented, so that making the
# sounds stays a matter of seconds in debug and sanitizer builds too.
target_compile_options(make_background_sounds PRIVATE -O2)
if(SONDRIFT_SANITIZE)
    target_compile_options(make_background_sounds PRIVATE -fno-sanitize=all)
    target_link_options(make_background_sounds PRIVATE -fno-sanitize=all)
endif()

set(_background_sound_names Applause City Crowds Jungle Radio Rain Windy RainAndCity Horror)
set(_background_sounds)
foreach(_name ${_background_sound_names})
    list(APPEND _background_sounds ${SONDRIFT_RESOURCES_DIR}/${_name}.mp3)
endforeach()
add_custom_command(OUTPUT ${_background_sounds}
    COMMAND make_background_sounds ${SONDRIFT_RESOURCES_DIR}
    DEPENDS make_background_sounds
    COMMENT "Synthesizing the background sounds"
    VERBATIM)
add_custom_target(sondrift_background_sounds DEPENDS ${_background_sounds})
add_dependencies(sondrift_resources sondrift_background_sounds)
