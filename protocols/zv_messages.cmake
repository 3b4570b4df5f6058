# The server message sets: one static library, zv_messages, from every folder
# protocols/*_messages* (the sets and their shared helpers in zv_messages_common).
file(GLOB_RECURSE zv_messages_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/protocols/*_messages*/*.cpp)
add_library(zv_messages STATIC ${zv_messages_sources})
target_include_directories(zv_messages PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zv_messages PUBLIC zv_common)
zv_unity_build(zv_messages)
zv_sanitizer_optimisation(zv_messages protocols/)
# The response handlers derive from the XMPP stanza core's IQ response handler.
if(TARGET zv_xmpp)
    target_link_libraries(zv_messages PUBLIC zv_xmpp)
endif()
# The media message sets carry session descriptions in their Jingle form.
if(TARGET zv_jingle)
    target_link_libraries(zv_messages PUBLIC zv_jingle)
endif()
