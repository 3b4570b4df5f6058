# Build helpers shared by every folder.

# zv_add_library(<name> [DEPS <targets...>] [EXCLUDE <subfolders...>])
# One static library per source folder: every .c/.cpp below the calling folder belongs to it,
# except those below the EXCLUDE subfolders (which build libraries of their own).
# The project root is on the include path, so headers are included as "common/zv_timer/zv_timer.h".
function(zv_add_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    foreach(sub ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    else()
        # A folder whose code is not written yet still gives its dependants a target.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# zv_add_tests(<folder> LIBS <targets...>)
# Every *_test.cpp below <folder> becomes one test program registered with ctest.
# A test file may name ctest labels on a line of its own:  // test-labels: threads network
function(zv_add_tests folder)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
    foreach(src ${tests})
        get_filename_component(base ${src} NAME_WE)
        file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
        get_filename_component(reldir ${rel} DIRECTORY)
        string(REPLACE "/" "_" prefix "${reldir}")
        set(target "${prefix}_${base}")
        add_executable(${target} ${src})
        target_link_libraries(${target} PRIVATE ${ARG_LIBS} zv_test_support GTest::gtest GTest::gmock Threads::Threads)
        # GoogleTest's headers dominate a test's compile time: parse them once for all tests.
        target_precompile_headers(${target} REUSE_FROM zv_test_support)
        # Test bodies build unoptimised (a third of the compile time); the code under test
        # keeps the build's own optimisation.
        target_compile_options(${target} PRIVATE -O0)
        file(STRINGS ${src} label_lines REGEX "^// test-labels:")
        set(labels "")
        foreach(line ${label_lines})
            string(REGEX REPLACE "^// test-labels:[ ]*" "" line "${line}")
            separate_arguments(more UNIX_COMMAND "${line}")
            list(APPEND labels ${more})
        endforeach()
        add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
        set_tests_properties(${target} PROPERTIES
            WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
            ENVIRONMENT "ZV_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZV_BINARY_DIR=${PROJECT_BINARY_DIR}"
            TIMEOUT 600)
        if(labels)
            set_tests_properties(${target} PROPERTIES LABELS "${labels}")
        endif()
    endforeach()
endfunction()

# zv_add_benchmarks(): every .cpp in the calling folder becomes one benchmark program.
function(zv_add_benchmarks)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(src ${benches})
        get_filename_component(base ${src} NAME_WE)
        add_executable(bench_${base} ${src})
        target_link_libraries(bench_${base} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
    endforeach()
endfunction()

# zv_add_fuzzers(): every <name>_fuzz.cpp in the calling folder defines LLVMFuzzerTestOneInput.
# With ZV_LIBFUZZER the program is a libFuzzer binary; otherwise it is linked with a small
# driver that replays the files of corpus/<name>/ and is run by ctest, so every build
# exercises the readers with their seed inputs under the sanitizers.
function(zv_add_fuzzers)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
    foreach(src ${fuzzers})
        get_filename_component(base ${src} NAME_WE)
        string(REGEX REPLACE "_fuzz$" "" name ${base})
        add_executable(fuzz_${name} ${src})
        target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
        if(ZV_LIBFUZZER)
            target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        else()
            target_sources(fuzz_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
            add_test(NAME fuzz_${name}_corpus
                COMMAND fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
            set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS fuzz TIMEOUT 300)
        endif()
    endforeach()
endfunction()
