# cmake -DOUTPUT=<file> -DSOURCES=<a.cpp;b.cpp;...> -P ZvTestBatch.cmake
# Writes one translation unit that compiles several test files together. Each file is included
# inside a namespace of its own, so file-local helpers of different files never collide; every
# header the files include is included first, at global scope, so that the files' own #include
# lines find it already included and nothing from a header lands inside those namespaces.
cmake_minimum_required(VERSION 3.20)

set(headers "")
set(bodies "")
set(index 0)
foreach(src IN LISTS SOURCES)
    get_filename_component(dir ${src} DIRECTORY)
    file(STRINGS ${src} include_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS include_lines)
        string(STRIP "${line}" line)
        if(line MATCHES "^#[ \t]*include[ \t]*\"([^\"]+)\"")
            # A header beside the test file: name it by its full path, as the batch lives elsewhere.
            if(EXISTS "${dir}/${CMAKE_MATCH_1}")
                get_filename_component(full "${dir}/${CMAKE_MATCH_1}" ABSOLUTE)
                set(line "#include \"${full}\"")
            endif()
        endif()
        list(FIND headers "${line}" found)
        if(found EQUAL -1)
            list(APPEND headers "${line}")
        endif()
    endforeach()
    string(APPEND bodies "namespace zv_test_file_${index} {\n#include \"${src}\"\n}\n")
    math(EXPR index "${index} + 1")
endforeach()

string(REPLACE ";" "\n" header_text "${headers}")
set(text "// Generated: test files compiled as one translation unit.\n${header_text}\n${bodies}")
# Rewrite only on change, so an unchanged batch is not recompiled.
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE ${OUTPUT} "${text}")
