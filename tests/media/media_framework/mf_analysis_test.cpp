// The "analysis" kind on a bare instance: the delayed start, the report of numbered pictures
// on both inputs, the answers of an outside comparison program (score and latency, a failing
// program, no answer), refused program paths (a name with shell characters runs that file and
// nothing else), a stop without a measurement, and input indexes past the two inputs.
#include "media/media_framework/kinds/mf_analysis.h"

#include "media/media_framework/mf_objects.h"
#include "media/video/video_connection/video_connection.h"
#include "tests/media/media_framework/mf_status_checks.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/media/media_framework/mf_video_coding_support.h"
#include "tests/support/system_python.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace mftest;

namespace {

mf_global_context_t* analysisInstance()
{
    static mf_global_context_t* mf = bare_instance();
    return mf;
}

void send(mf_object_t* object, const std::string& text)
{
    object->call_table.process_message(analysisInstance(), object, text.c_str(),
                                       unsigned(text.size()), nullptr);
}

// An executable script in dir.
std::string script(const zvtest::TempDir& dir, const std::string& name, const std::string& body)
{
    // The system's interpreter by its path where there is one (see system_python.h).
    const std::string python = zvtest::python();
    const std::string interpreter = python[0] == '/' ? python : "/usr/bin/env " + python;
    dir.write(name, "#!" + interpreter + "\nimport os, sys\n" + body);
    const std::string path = dir.file(name);
    chmod(path.c_str(), 0755);
    return path;
}

class Analysis : public testing::Test
{
protected:
    void SetUp() override
    {
        static uint64_t s_handle = 0x9300;
        m_handle = ++s_handle;
        m_object = make_kind_object(analysisInstance(), mf_analysis_call_table, m_handle, "an");
        m_c = static_cast<mf_analysis_context*>(m_object->context);
        clear_recording();
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; i++)
            if (m_producers[i].output.connected_to != nullptr)
                video_disconnect(&m_producers[i].output);
        const std::string folder = m_c->folder;
        free_kind_object(analysisInstance(), m_object);
        struct stat st;
        EXPECT_NE(stat(folder.c_str(), &st), 0) << "the private folder goes with the object";
    }
    void periodic(unsigned ms)
    {
        advance_ms(ms);
        m_object->call_table.periodic_run(analysisInstance(), m_object, 0);
    }
    // Starts a measurement and waits for it to begin.
    void startNow()
    {
        const size_t before = reports_of(m_handle, "AnalysisStartReport").size();
        send(m_object, "start");
        periodic(10);
        ASSERT_EQ(reports_of(m_handle, "AnalysisStartReport").size(), before + 1);
    }
    std::string stopReport()
    {
        send(m_object, "stop");
        auto r = reports_of(m_handle, "AnalysisReport\n");
        return r.empty() ? std::string() : r.back();
    }

    uint64_t m_handle = 0;
    mf_object_t* m_object = nullptr;
    mf_analysis_context* m_c = nullptr;
    PictureProducer m_producers[2];
};

TEST_F(Analysis, StartsAfterItsDelay)
{
    send(m_object, "start\ndelay 2000");
    periodic(1000);
    periodic(1000); // exactly 2 s: not yet
    EXPECT_TRUE(reports_of(m_handle, "AnalysisStartReport").empty());
    EXPECT_FALSE(m_c->running);
    periodic(10);
    EXPECT_EQ(reports_of(m_handle, "AnalysisStartReport"),
              std::vector<std::string>{"AnalysisStartReport\n"});
    EXPECT_TRUE(m_c->running);
    periodic(10);
    EXPECT_EQ(reports_of(m_handle, "AnalysisStartReport").size(), 1u);
}

TEST_F(Analysis, ReportsPicturesOfBothInputs)
{
    for (int i = 0; i < 2; i++)
        video_connect(&m_producers[i].output,
                      static_cast<video_input*>(m_object->call_table.video_get_input(
                          analysisInstance(), m_object, uint16_t(i))));
    m_producers[0].push(176, 144, 1); // while idle: not recorded
    startNow();
    // Ten references; the path loses pictures 4 and 7.
    for (int n = 10; n < 20; n++) {
        advance_ms(33);
        m_producers[0].push(176, 144, n);
        if (n != 14 && n != 17)
            m_producers[1].push(176, 144, n);
    }
    const std::string r = stopReport();
    EXPECT_NE(r.find("VideoFrames 10\n"), std::string::npos) << r;
    EXPECT_NE(r.find("VideoNonSkippedFrames 8\n"), std::string::npos) << r;
    EXPECT_NE(r.find("VideoSkippedFrames 2\n"), std::string::npos) << r;
    EXPECT_NE(r.find("VideoReadErrors 0\n"), std::string::npos) << r;
    EXPECT_NE(r.find("VideoLatency 0.000000\n"), std::string::npos) << r;
    // The default program does not exist here: the audio part fails to run.
    EXPECT_NE(r.find("AudioFail 2\n"), std::string::npos) << r;
    EXPECT_FALSE(m_c->running);
    // Inputs 0 and 1 only: index 2 gives none, so the framework answers "No video input.".
    EXPECT_EQ(m_object->call_table.video_get_input(analysisInstance(), m_object, 2), nullptr);
    EXPECT_EQ(m_object->call_table.audio_get_input(analysisInstance(), m_object, 2), nullptr);
}

TEST_F(Analysis, OutsideProgramsAnswer)
{
    zvtest::TempDir dir;
    struct Case
    {
        const char* title;
        std::string body;
        std::string expected;
    } cases[] = {
        // The program sees both recordings as its arguments.
        {"score and latency",
         "if os.path.exists(sys.argv[1]) and os.path.exists(sys.argv[2]):\n"
         "    print('4.1 800')\n",
         "AudioMOS 4.100000\nAudioLatency 50.000000\n"},
        {"exit 1", "sys.exit(1)\n", "AudioFail 2\n"},
        {"no output", "pass\n", "AudioFail 1\n"},
        {"one number", "print('3.5')\n", "AudioFail 1\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string path = script(dir, "compare" + std::to_string(i++), c.body);
        send(m_object, "audio_analysis_exe " + path);
        EXPECT_EQ(std::string(m_c->program), path);
        startNow();
        const std::string r = stopReport();
        ASSERT_GE(r.size(), c.expected.size());
        EXPECT_EQ(r.substr(r.size() - c.expected.size()), c.expected) << r;
        clear_recording();
    }
}

TEST_F(Analysis, ProgramPathsAreRunWithoutAShell)
{
    zvtest::TempDir dir;
    // A real file whose name holds shell syntax: it runs, and nothing else does. A shell would
    // make the marker in the working folder.
    const std::string marker = "zv_analysis_shell_marker";
    unlink(marker.c_str());
    const std::string odd =
        script(dir, "cmp; touch " + marker + " $(touch " + marker + ")", "print('2.5 160')\n");
    send(m_object, "audio_analysis_exe " + odd);
    EXPECT_EQ(std::string(m_c->program), odd);
    startNow();
    const std::string r = stopReport();
    EXPECT_NE(r.find("AudioMOS 2.500000\nAudioLatency 10.000000\n"), std::string::npos) << r;
    EXPECT_NE(access(marker.c_str(), F_OK), 0);

    dir.write("plain.txt", "not a program");
    const std::string refused[] = {"python3",
                                   "../compare",
                                   "/bin/sh -c 'touch " + marker + "'",
                                   dir.file("plain.txt"),
                                   dir.path(),
                                   std::string(600, '/')};
    for (const std::string& path : refused) {
        SCOPED_TRACE(path.substr(0, 40));
        clear_recording();
        send(m_object, "audio_analysis_exe " + path);
        EXPECT_TRUE(error_seen(m_handle, "Audio analysis program refused"));
        EXPECT_EQ(std::string(m_c->program), odd); // unchanged
    }
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(Analysis, PrivateFilesStopWithoutMeasurementAndUnknownMessages)
{
    struct stat st;
    ASSERT_EQ(stat(m_c->folder, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::string(m_c->reference_path).rfind(std::string(m_c->folder) + "/temp", 0), 0u);
    // A second object takes the next number, in a folder of its own.
    mf_object_t* other = make_kind_object(analysisInstance(), mf_analysis_call_table, 0x93ff, "b");
    auto* oc = static_cast<mf_analysis_context*>(other->context);
    unsigned mine = 0, theirs = 0;
    sscanf(strrchr(m_c->reference_path, '/'), "/temp%u_ref.wav", &mine);
    sscanf(strrchr(oc->reference_path, '/'), "/temp%u_ref.wav", &theirs);
    EXPECT_EQ(theirs, mine + 1);
    EXPECT_STRNE(m_c->folder, oc->folder);
    free_kind_object(analysisInstance(), other);

    send(m_object, "stop");
    EXPECT_TRUE(error_seen(m_handle, "Analysis stop without a measurement."));
    EXPECT_TRUE(reports_of(m_handle, "AnalysisReport").empty());
    send(m_object, "measure");
    EXPECT_TRUE(error_seen(m_handle, "Unrecognised message measure to analysis."));
    EXPECT_TRUE(error_seen(m_handle, "Unrecognised analysis message."));
    // A second start after a stop measures again with new recordings.
    startNow();
    EXPECT_FALSE(stopReport().empty());
    startNow();
    EXPECT_FALSE(stopReport().empty());
}

} // namespace
