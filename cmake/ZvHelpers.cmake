# Build helpers shared by every folder.

# zv_add_library(<name> [NO_UNITY] [DEPS <targets...>] [EXCLUDE <subfolders...>]
#                [FOLDERS <subfolders...>])
# One static library per source folder: every .c/.cpp below the calling folder belongs to it,
# except those below the EXCLUDE subfolders (which build libraries of their own). With FOLDERS,
# only the sources below the named subfolders belong to it (a folder shared by several
# libraries).
# The project root is on the include path, so headers are included as "common/zv_timer/zv_timer.h".
# With ZV_UNITY_BUILD the library compiles its sources in batches (see zv_unity_build); NO_UNITY
# keeps a library whose sources cannot share a translation unit out of that.
function(zv_add_library name)
    cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;EXCLUDE;FOLDERS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    foreach(sub ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
    endforeach()
    if(ARG_FOLDERS)
        set(kept "")
        foreach(sub ${ARG_FOLDERS})
            set(part ${sources})
            list(FILTER part INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
            list(APPEND kept ${part})
        endforeach()
        set(sources ${kept})
    endif()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
        if(NOT ARG_NO_UNITY)
            zv_unity_build(${name})
        endif()
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        zv_sanitizer_optimisation(${name} ${folder})
    else()
        # A folder whose code is not written yet still gives its dependants a target.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# zv_sanitizer_optimisation(<target> <folder>)
# In the sanitizer build the protocols, the client core's models, control and sign-in layers and
# the desktop client compile without optimisation, as the tests' own code does: the tests spend
# their time in the media engine, the rendering and the sanitizers' own work, not there, and
# at -O0 such code, Qt's heavy with virtual calls, compiles a third faster. The media engine, the
# video display and everything below the protocols keep -O1.
function(zv_sanitizer_optimisation target folder)
    if(NOT ZV_SANITIZE)
        return()
    endif()
    if(folder MATCHES "^(protocols|clients)/"
       OR folder MATCHES "^client_core/(branding|models|os|xmpp|zv_control)(/|$)")
        # Unoptimised, GCC's flow analysis for possibly uninitialised values misreads its own
        # temporaries under the sanitizers; the optimised builds keep the warning.
        target_compile_options(${target} PRIVATE -O0 -Wno-maybe-uninitialized)
    endif()
endfunction()

# zv_unity_build(<target>)
# With ZV_UNITY_BUILD, the target's sources are compiled in batches of ZV_UNITY_BATCH_SIZE
# (sixteen), one translation unit each: a cold build parses the shared headers a sixteenth as
# often (a cold build does a few percent less work than with batches of eight). Names at file
# scope (anonymous namespaces, statics) must then differ between the sources of one library.
function(zv_unity_build target)
    if(ZV_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON
            UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_BATCH_SIZE})
    endif()
endfunction()

# zv_add_tests(<folder> [EXCLUDE <subfolders...>] LIBS <targets...>)
# The *_test.cpp files below <folder> (but not below an EXCLUDE subfolder, which has its own program) are linked into one test program per folder (two when some
# files are labelled "threads": those go into a program of their own, so the ThreadSanitizer build
# compiles and links only them). Each file stays one ctest test, named as before
# (<folder>_<file>, slashes as underscores), which runs the program filtered to that file's
# suites; a failing file runs alone with `ctest -R <name>` or `<program> --gtest_filter=...`.
# A test file may name ctest labels on a line of its own:  // test-labels: threads network
# Every test file must define at least one suite of its own: a suite defined in two files of one
# program, or a file without one, stops the configuration. The folder's other .cpp files (fakes,
# test doubles, fixtures shared by several test files) are built once and linked into each of
# its programs.
function(zv_add_tests folder)
    cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
    file(GLOB_RECURSE support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    foreach(sub ${ARG_EXCLUDE})
        list(FILTER tests EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${sub}/")
        list(FILTER support EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${sub}/")
    endforeach()
    list(REMOVE_ITEM support ${tests})
    list(SORT tests)
    string(REPLACE "/" "_" program "tests_${folder}")
    set(libs ${ARG_LIBS})
    if(support)
        add_library(${program}_support OBJECT ${support})
        target_link_libraries(${program}_support PRIVATE ${ARG_LIBS} zv_test_support)
        target_precompile_headers(${program}_support REUSE_FROM zv_test_support)
        target_compile_options(${program}_support PRIVATE ${ZV_TEST_CODE_OPTIONS})
        zv_unity_build(${program}_support)
        list(APPEND libs ${program}_support)
    endif()
    set(plain_sources "")
    set(threaded_sources "")
    foreach(src ${tests})
        zv_test_labels(${src} labels)
        if("threads" IN_LIST labels)
            list(APPEND threaded_sources ${src})
        else()
            list(APPEND plain_sources ${src})
        endif()
    endforeach()
    zv_add_test_program(${program} "${plain_sources}" "${libs}")
    zv_add_test_program(${program}_threads "${threaded_sources}" "${libs}")
    if(threaded_sources)
        add_dependencies(zv_threaded_tests ${program}_threads)
    endif()
endfunction()

# The labels named on a test file's "// test-labels:" lines.
function(zv_test_labels src out)
    file(STRINGS ${src} label_lines REGEX "^// test-labels:")
    set(labels "")
    foreach(line ${label_lines})
        string(REGEX REPLACE "^// test-labels:[ ]*" "" line "${line}")
        separate_arguments(more UNIX_COMMAND "${line}")
        list(APPEND labels ${more})
    endforeach()
    set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# zv_test_executable(<target>): a program that tests run, many times over (test programs, once per
# test file; test peers and replays, once per case). It links at a fixed address: a sanitized
# position-independent program spends most of a short run relocating itself at start.
# The shipped program stays position-independent.
function(zv_test_executable target)
    target_link_options(${target} PRIVATE -no-pie)
endfunction()

# The processor levels below this machine's own (ZV_CPU_LEVEL words) at which the test files
# labelled "cpu-levels" run a second time: the vector kernels chosen by capability are then the
# slower tiers', which the run at the machine's own level never reaches. Each level that picks
# other kernels: AVX2, SSE4.1 with SSSE3, SSSE3 alone, SSE2 (the plain forms of the rest). A file
# labelled "cpu-levels-to-ssse3" instead stops above SSE2.
set(ZV_TEST_CPU_LEVELS "")
if(EXISTS /proc/cpuinfo)
    file(STRINGS /proc/cpuinfo cpu_flags REGEX "^flags" LIMIT_COUNT 1)
    set(cpu_level_flags avx512bw:avx2 avx2:sse4 sse4_1:ssse3 ssse3:sse2)
    foreach(pair ${cpu_level_flags})
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 flag)
        list(GET pair 1 level)
        if(cpu_flags MATCHES " ${flag}( |$)")
            list(APPEND ZV_TEST_CPU_LEVELS ${level})
        endif()
    endforeach()
endif()

# One test program from <sources>, with one ctest test per source file.
function(zv_add_test_program program sources libs)
    if(NOT sources)
        return()
    endif()
    zv_test_batches(${program} "${sources}" compiled)
    add_executable(${program} ${compiled})
    zv_test_executable(${program})
    target_link_libraries(${program} PRIVATE ${libs} zv_test_support GTest::gtest GTest::gmock
        Threads::Threads)
    # GoogleTest's headers dominate a test's compile time: parse them once for all tests.
    target_precompile_headers(${program} REUSE_FROM zv_test_support)
    # Test bodies build unoptimised (a third of the compile time); the code under test keeps
    # the build's own optimisation.
    target_compile_options(${program} PRIVATE ${ZV_TEST_CODE_OPTIONS})
    set(seen_suites "")
    foreach(src ${sources})
        file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
        get_filename_component(reldir ${rel} DIRECTORY)
        get_filename_component(base ${src} NAME_WE)
        string(REPLACE "/" "_" prefix "${reldir}")
        set(name "${prefix}_${base}")
        file(STRINGS ${src} suite_lines
            REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
        set(filter "")
        set(suites "")
        foreach(line ${suite_lines})
            if(NOT line MATCHES "^[ \t]*[A-Z_]+\\([ \t]*[A-Za-z0-9_]+[ \t]*,")
                message(FATAL_ERROR "${rel}: write the suite name on the line of its TEST macro: "
                    "${line}")
            endif()
            string(REGEX REPLACE "^[ \t]*([A-Z_]+)\\([ \t]*([A-Za-z0-9_]+).*" "\\1;\\2"
                parts "${line}")
            list(GET parts 0 macro)
            list(GET parts 1 suite)
            if(suite IN_LIST suites)
                continue()
            endif()
            if(suite IN_LIST seen_suites)
                message(FATAL_ERROR "${rel}: test suite ${suite} is also defined in another "
                    "file of ${program}; give it a name of its own")
            endif()
            list(APPEND suites ${suite})
            string(APPEND filter "${suite}.*:")
            if(macro MATCHES "_P$")
                # Parameterised suites run under their instantiation's prefix.
                string(APPEND filter "*/${suite}.*:")
            endif()
        endforeach()
        if(NOT suites)
            message(FATAL_ERROR "${rel}: no TEST, TEST_F or TEST_P found")
        endif()
        list(APPEND seen_suites ${suites})
        string(REGEX REPLACE ":$" "" filter "${filter}")
        add_test(NAME ${name} COMMAND ${program} --gtest_brief=1 --gtest_filter=${filter})
        set_tests_properties(${name} PROPERTIES
            WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
            ENVIRONMENT "ZV_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZV_BINARY_DIR=${PROJECT_BINARY_DIR}"
            TIMEOUT 600)
        zv_test_labels(${src} labels)
        if(labels)
            set_tests_properties(${name} PROPERTIES LABELS "${labels}")
        endif()
        # "cpu-levels-to-ssse3": a file whose cases presuppose SSSE3 stops above SSE2.
        set(levels "")
        if("cpu-levels" IN_LIST labels)
            set(levels ${ZV_TEST_CPU_LEVELS})
        elseif("cpu-levels-to-ssse3" IN_LIST labels)
            set(levels ${ZV_TEST_CPU_LEVELS})
            list(REMOVE_ITEM levels sse2)
        endif()
        # "pixel-ratios": a file that draws runs again under the scale factors of HiDPI
        # desktops (Qt's QT_SCALE_FACTOR), fractional ones included.
        if("pixel-ratios" IN_LIST labels)
            foreach(ratio 1.25 1.5 2)
                string(REPLACE "." "_" tag ${ratio})
                add_test(NAME ${name}_at_ratio_${tag}
                    COMMAND ${program} --gtest_brief=1 --gtest_filter=${filter})
                set_tests_properties(${name}_at_ratio_${tag} PROPERTIES
                    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
                    ENVIRONMENT "ZV_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZV_BINARY_DIR=${PROJECT_BINARY_DIR};QT_SCALE_FACTOR=${ratio}"
                    LABELS "${labels}" TIMEOUT 600)
            endforeach()
        endif()
        if(levels)
            foreach(level ${levels})
                add_test(NAME ${name}_at_${level}
                    COMMAND ${program} --gtest_brief=1 --gtest_filter=${filter})
                set_tests_properties(${name}_at_${level} PROPERTIES
                    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
                    ENVIRONMENT "ZV_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZV_BINARY_DIR=${PROJECT_BINARY_DIR};ZV_CPU_LEVEL=${level}"
                    LABELS "${labels}" TIMEOUT 600)
            endforeach()
        endif()
    endforeach()
endfunction()

# With ZV_UNITY_BUILD, the test files of a program compile in batches of ZV_TEST_BATCH_SIZE: the
# translation units of zv_test_batches. Most of a test file's compile time is work that the files
# of one batch then share (GoogleTest's and the standard library's templates, instantiated and
# compiled once a batch, and the headers under test): one batch of sixteen files compiles in 60%
# of the time of two batches of eight. Each file
# keeps its own namespace inside the batch (see ZvTestBatch.cmake), so tests need no care for their
# file-local names. A file that cannot share a translation unit (one defining functions that other
# code declares, say) says so on a line of its own:  // test-build: alone
# Further arguments go to ZvTestBatch.cmake (-DFUZZ_ENTRIES=ON for fuzz targets).
function(zv_test_batches program sources out)
    set(script_args ${ARGN})
    if(NOT ZV_UNITY_BUILD)
        set(${out} "${sources}" PARENT_SCOPE)
        return()
    endif()
    set(compiled "")
    set(batch "")
    set(count 0)
    foreach(src ${sources} END)
        if(NOT src STREQUAL "END")
            file(STRINGS ${src} alone REGEX "^// test-build: alone")
            if(alone)
                list(APPEND compiled ${src})
                continue()
            endif()
            list(APPEND batch ${src})
            list(LENGTH batch size)
        endif()
        if(batch AND (src STREQUAL "END" OR size EQUAL ZV_TEST_BATCH_SIZE))
            set(unit ${CMAKE_CURRENT_BINARY_DIR}/${program}_batches/batch_${count}.cpp)
            add_custom_command(OUTPUT ${unit}
                COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${unit}" "-DSOURCES=${batch}" ${script_args}
                    -P ${PROJECT_SOURCE_DIR}/cmake/ZvTestBatch.cmake
                DEPENDS ${batch} ${PROJECT_SOURCE_DIR}/cmake/ZvTestBatch.cmake
                COMMENT "Batching test files into ${program}_batches/batch_${count}.cpp"
                VERBATIM)
            list(APPEND compiled ${unit})
            set(batch "")
            math(EXPR count "${count} + 1")
        endif()
    endforeach()
    set(${out} "${compiled}" PARENT_SCOPE)
endfunction()

# zv_add_benchmarks(): every .cpp in the calling folder becomes one benchmark program.
function(zv_add_benchmarks)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(src ${benches})
        get_filename_component(base ${src} NAME_WE)
        add_executable(bench_${base} ${src})
        target_link_libraries(bench_${base} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
        zv_benchmark_options(bench_${base})
    endforeach()
endfunction()

# zv_benchmark_options(<target>): how a benchmark's own files compile. A sanitizer build only
# proves that the benchmarks build and link; their figures come from a Release build. There
# their files compile plain, a third faster, and only when asked for (bench/'s zv_benchmarks
# target): CI builds them apart from the tests, at a lower priority.
function(zv_benchmark_options target)
    if(ZV_SANITIZE)
        target_compile_options(${target} PRIVATE -O0 -g0 -fno-sanitize=all)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()

# zv_add_fuzzers(): every <name>_fuzz.cpp in the calling folder defines LLVMFuzzerTestOneInput.
# Each fuzz_<name> is an object library whose entry point is renamed zv_fuzz_entry_<name>, and
# all of them link into one program that finds an entry by its name:
# - in ordinary builds, fuzz_replay replays the files of corpus/<name>/ through the entry it is
#   named (`fuzz_replay <name> <files or folders>`); ctest runs it once per target, so every build
#   exercises the readers with their seed inputs under the sanitizers at the cost of one link;
# - with ZV_LIBFUZZER, fuzz_all is a libFuzzer binary fuzzing the target named by the
#   environment (`ZV_FUZZ_TARGET=<name> fuzz_all [libFuzzer options] <corpus>`): one link
#   instead of one a target.
# A harness's own helpers must therefore be file-local (static or an anonymous namespace).
# Per-target additions (`target_link_libraries(fuzz_<name> PRIVATE ...)`, `target_sources`)
# work in both forms.
# With ZV_UNITY_BUILD the harness files compile in batches like the test files (fuzz_harnesses,
# each file in a namespace of its own, with the include paths and definitions of every fuzz_<name>
# target); fuzz_<name> keeps its harness as a listed, uncompiled source and compiles only the
# sources added to it. A harness that cannot share a translation unit says so on a line of its
# own:  // test-build: alone
function(zv_add_fuzzers)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
    set(declarations "")
    set(rows "")
    set(batched "")
    set(batched_targets "")
    foreach(src ${fuzzers})
        get_filename_component(base ${src} NAME_WE)
        string(REGEX REPLACE "_fuzz$" "" name ${base})
        file(STRINGS ${src} alone REGEX "^// test-build: alone")
        add_library(fuzz_${name} OBJECT ${src})
        if(ZV_UNITY_BUILD AND NOT alone)
            set_source_files_properties(${src} PROPERTIES HEADER_FILE_ONLY ON)
            list(APPEND batched ${src})
            list(APPEND batched_targets fuzz_${name})
        else()
            target_compile_definitions(fuzz_${name}
                PRIVATE LLVMFuzzerTestOneInput=zv_fuzz_entry_${name})
        endif()
        target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
        string(APPEND declarations
            "extern \"C\" int zv_fuzz_entry_${name}(const uint8_t*, size_t);\n")
        string(APPEND rows "    {\"${name}\", zv_fuzz_entry_${name}},\n")
        list(APPEND entry_libraries fuzz_${name})
        if(NOT ZV_LIBFUZZER)
            add_test(NAME fuzz_${name}_corpus
                COMMAND fuzz_replay ${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
            set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS fuzz TIMEOUT 300)
        endif()
    endforeach()
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fuzz_entries.cpp CONTENT
"// Generated from the fuzz targets of ${CMAKE_CURRENT_SOURCE_DIR}.
#include \"fuzz_entries.h\"

${declarations}
const ZvFuzzEntry zv_fuzz_entries[] = {
${rows}    {nullptr, nullptr},
};
")
    if(ZV_LIBFUZZER)
        set(program fuzz_all)
        set(main ${CMAKE_CURRENT_SOURCE_DIR}/libfuzzer_main.cpp)
    else()
        set(program fuzz_replay)
        set(main ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
    endif()
    add_executable(${program} ${main} ${CMAKE_CURRENT_BINARY_DIR}/fuzz_entries.cpp)
    zv_test_executable(${program})
    target_include_directories(${program} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${program} PRIVATE ${entry_libraries})
    if(batched)
        zv_test_batches(fuzz_harnesses "${batched}" units -DFUZZ_ENTRIES=ON)
        add_library(fuzz_harnesses OBJECT ${units})
        # Every target's include paths, definitions and options, evaluated once all of the
        # per-target additions are known; position-independent, as Qt asks of its users.
        foreach(target ${batched_targets})
            target_include_directories(fuzz_harnesses PRIVATE
                $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
            target_compile_definitions(fuzz_harnesses PRIVATE
                $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
            target_compile_options(fuzz_harnesses PRIVATE
                $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
        endforeach()
        target_include_directories(fuzz_harnesses PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
        set_target_properties(fuzz_harnesses PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_link_libraries(${program} PRIVATE fuzz_harnesses)
    endif()
    if(ZV_LIBFUZZER)
        target_link_options(${program} PRIVATE -fsanitize=fuzzer)
    endif()
endfunction()
