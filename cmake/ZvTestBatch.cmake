# cmake -DOUTPUT=<file> -DSOURCES=<a.cpp;b.cpp;...> [-DFUZZ_ENTRIES=ON] -P ZvTestBatch.cmake
# Writes one translation unit that compiles several test files (or fuzz targets) together. Each
# file is included inside a namespace of its own (and an unnamed one), so file-local helpers of
# different files never collide; every
# header the files include is included first, at global scope, so that the files' own #include
# lines find it already included and nothing from a header lands inside those namespaces.
cmake_minimum_required(VERSION 3.20)

set(headers "")
set(bodies "")
set(index 0)
foreach(src IN LISTS SOURCES)
    get_filename_component(dir ${src} DIRECTORY)
    # Include lines, and the extern "C" blocks around some of them (a C library's headers), so
    # that those keep their C linkage when included first.
    file(STRINGS ${src} include_lines
        REGEX "^[ \t]*(#[ \t]*include[ \t]*[<\"]|extern \"C\"[ \t]*{[ \t]*$|})")
    set(in_c_block OFF)
    foreach(line IN LISTS include_lines)
        string(STRIP "${line}" line)
        if(line MATCHES "^extern \"C\"")
            set(in_c_block ON)
            continue()
        elseif(line MATCHES "^}")
            set(in_c_block OFF)
            continue()
        endif()
        if(line MATCHES "^#[ \t]*include[ \t]*\"([^\"]+)\"")
            # A header beside the test file: name it by its full path, as the batch lives elsewhere.
            if(EXISTS "${dir}/${CMAKE_MATCH_1}")
                get_filename_component(full "${dir}/${CMAKE_MATCH_1}" ABSOLUTE)
                set(line "#include \"${full}\"")
            endif()
        endif()
        if(in_c_block)
            set(line "extern \"C\" {\n${line}\n}")
        endif()
        list(FIND headers "${line}" found)
        if(found EQUAL -1)
            list(APPEND headers "${line}")
        endif()
    endforeach()
    if(FUZZ_ENTRIES)
        # <name>_fuzz.cpp defines LLVMFuzzerTestOneInput: renamed zv_fuzz_entry_<name> (C linkage,
        # so the namespace around it does not change the symbol).
        get_filename_component(base ${src} NAME_WE)
        string(REGEX REPLACE "_fuzz$" "" name ${base})
        string(APPEND bodies "#define LLVMFuzzerTestOneInput zv_fuzz_entry_${name}\n")
    endif()
    # The unnamed namespace keeps the file's own names (fixtures, the test classes deriving from
    # them) as local to the batch as they are to a file compiled alone.
    string(APPEND bodies
        "namespace zv_test_file_${index} {\nnamespace {\n#include \"${src}\"\n}\n}\n")
    if(FUZZ_ENTRIES)
        string(APPEND bodies "#undef LLVMFuzzerTestOneInput\n")
    endif()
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
