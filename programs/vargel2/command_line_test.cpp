// The program itself in command-line mode, without a desktop: a trip's files
// named by a mask are packed beside them, listed with 7za, extracted and
// read back; a failing archiver ends the program with status 1 and no
// package; the options file is written after the run; a trip the station
// host recorded without drilling is packed whole; an ending signal at any
// moment of the run leaves neither the temporary folder nor a package.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/process.h"
#include "programs/vargel2/testdata/trip_testing.h"

namespace vargel2 {
namespace {

using namespace testing;

class CommandLineRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(STATION_BINARY_DIR "/bin/Vargel2", program.path() + "/Vargel2");
        ::chmod((program.path() + "/Vargel2").c_str(), 0755);
        write_trip(work / "w5/0003.realtim", 100000, 3600);
        write_trip(work / "w5/0003.realdep", 100000, 500, 7);
        write_trip(work / "w5/0003.reallag", 100000, 400, 9);
        write_trip(work / "w5/0002.realtim", 50000, 10);
        write_text(work / "w5/sys.bin", "state");
        std::filesystem::create_directories(work / "tmp");
    }

    // The shell's command that runs the program in the work folder.
    std::string command(const std::string& arguments) {
        return "cd " + shell_quoted(work.path()) + " && exec env -u DISPLAY -u WAYLAND_DISPLAY " +
               // Under the sanitizer build the program measures text too:
               // fontconfig's process-lifetime caches are no leaks of ours.
               "LSAN_OPTIONS=suppressions=" +
               STATION_SOURCE_DIR "/platform/ui/testdata/lsan.supp:print_suppressions=0" +
               " TMPDIR=" + shell_quoted(work / "tmp") + " " + shell_quoted(program.path() + "/Vargel2") + " " +
               arguments + " >" + shell_quoted(work / "out.txt") + " 2>" + shell_quoted(work / "err.txt");
    }

    // Runs the program; its exit status.
    int vargel2(const std::string& arguments) { return run(command(arguments)); }

    // Records a trip of the simulated console from the scenario into the
    // folder with the station host; false (the cause in the test's output)
    // when it could not.
    bool record(const std::string& scenario, const std::string& well, int trip, int seconds) {
        const std::string bin = STATION_BINARY_DIR "/bin/";
        const std::string log = work / "sim.log";
        const std::string pid_file = work / "sim.pid";
        if (run(shell_quoted(bin + "device_simulator") + " --device console --pty --seconds 60 --scenario " +
                shell_quoted(scenario) + " >" + shell_quoted(log) + " 2>&1 & echo $! >" + shell_quoted(pid_file)) != 0)
            return false;
        // The simulator names its line once it is up (a loaded machine may
        // take many seconds to start it).
        std::string line;
        os::testing::wait_until([&] {
            const std::string text = read_text(log);
            const auto at = text.find("line: ");
            if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
            line = text.substr(at + 6, text.find('\n', at) - at - 6);
            return true;
        });
        const int host =
            line.empty() ? -1
                         : run(shell_quoted(bin + "station_host") + " --port " + shell_quoted(line) + " --well " +
                               shell_quoted(well) + " --trip " + std::to_string(trip) + " --seconds " +
                               std::to_string(seconds) + " --depth 1500 >" + shell_quoted(work / "host.txt") + " 2>&1");
        const pid_t sim = static_cast<pid_t>(std::atoi(read_text(pid_file).c_str()));
        if (sim > 0) ::kill(sim, SIGTERM);
        EXPECT_FALSE(line.empty()) << read_text(log);
        EXPECT_EQ(host, 0) << read_text(work / "host.txt");
        return !line.empty() && host == 0;
    }

    bool recorders_built() {
        const std::string bin = STATION_BINARY_DIR "/bin/";
        return std::filesystem::exists(bin + "station_host") && std::filesystem::exists(bin + "device_simulator");
    }

    os::testing::TempDir program;
    os::testing::TempDir work;
};

TEST_F(CommandLineRun, PacksTheFilesOfAMaskBesideThem) {
    ASSERT_EQ(vargel2("'w5/0003.*real*'"), 0) << read_text(work / "err.txt");
    EXPECT_NE(read_text(work / "out.txt").find("Готово!"), std::string::npos);
    const std::string package = work / "w5/w5.7z_reg";
    ASSERT_TRUE(std::filesystem::exists(package));
    EXPECT_EQ(run("7za l " + shell_quoted(package) + " | grep -q 0003.reallag.values"), 0);
    ASSERT_TRUE(extract(package, work / "x"));
    expect_trip_read_back(work / "x/0003.realtim", 100000, 3600);
    expect_trip_read_back(work / "x/0003.realdep", 100000, 500, 7);
    expect_trip_read_back(work / "x/0003.reallag", 100000, 400, 9);
    const auto names = file_names(work / "x");
    EXPECT_EQ(names.size(), 24u);  // three files of eight parts, nothing else
    EXPECT_TRUE(file_names(work / "tmp").empty());
    // The options are written at the end of a command-line run too.
    EXPECT_TRUE(std::filesystem::exists(program.path() + "/vargel2.ini"));

    // One file: the package is named after it.
    ASSERT_EQ(vargel2("w5/0002.realtim"), 0) << read_text(work / "err.txt");
    EXPECT_TRUE(std::filesystem::exists(work / "w5/0002.realtim.7z_reg"));
}

// The trip a station host records from the simulated unit, packed as the
// station's main job packs it.
TEST_F(CommandLineRun, PacksATripTheStationHostRecorded) {
    if (!recorders_built()) STATION_SKIP_UNLESS_CI("station_host and device_simulator are not built");
    ASSERT_TRUE(record(STATION_SOURCE_DIR "/tools/station_host/session.scenario", work / "well", 3, 4));

    ASSERT_EQ(vargel2("'well/0003.*real*'"), 0) << read_text(work / "err.txt");
    ASSERT_TRUE(extract(work / "well/well.7z_reg", work / "x"));
    int files = 0;
    for (const char* f : {"0003.realtim", "0003.realdep", "0003.reallag", "0003.fast.realtim"}) {
        if (!std::filesystem::exists(work / ("x/" + std::string(f) + ".values"))) continue;
        ++files;
        expect_same_as_original(work / ("x/" + std::string(f)), work / ("well/" + std::string(f)));
    }
    EXPECT_GE(files, 2);
}

// A trip in which the bit went no deeper (here: circulating off bottom) has
// depth and lag files of nothing but their header; they are packed as they
// stand, with the time file.
TEST_F(CommandLineRun, PacksATripThatNeverDrilledWhole) {
    if (!recorders_built()) STATION_SKIP_UNLESS_CI("station_host and device_simulator are not built");
    ASSERT_TRUE(record(STATION_SOURCE_DIR "/programs/vargel2/testdata/circulating.scenario", work / "well", 4, 4));
    FileStorage depth;
    ASSERT_TRUE(depth.add_file(work / "well/0004.realdep", false));
    ASSERT_EQ(depth.get_data_size(), 0) << "the scenario drilled";

    ASSERT_EQ(vargel2("'well/0004.*real*'"), 0) << read_text(work / "err.txt") << read_text(work / "out.txt");
    EXPECT_EQ(read_text(work / "out.txt").find("Ошибка"), std::string::npos) << read_text(work / "out.txt");
    ASSERT_TRUE(extract(work / "well/well.7z_reg", work / "x"));
    for (const char* f : {"0004.realtim", "0004.realdep", "0004.reallag"}) {
        expect_same_as_original(work / ("x/" + std::string(f)), work / ("well/" + std::string(f)));
        // The trip's text (its files, its start and end) comes along.
        FileStorage original, packed;
        original.add_file(work / ("well/" + std::string(f)), false);
        packed.load_compr_rt(work / ("x/" + std::string(f)));
        ASSERT_GT(original.text_values().count(), 0) << f;
        ASSERT_EQ(packed.text_values().count(), original.text_values().count()) << f;
        for (int i = 0; i < original.text_values().count(); ++i) {
            AnsiString name, value, packed_name, packed_value;
            original.text_values().get_text_by_index(i, name, value);
            packed.text_values().get_text_by_index(i, packed_name, packed_value);
            EXPECT_EQ(packed_name + "=" + packed_value, name + "=" + value) << f;
        }
    }
}

// Told to end while it rewrites the trip's files or while the archiver runs,
// the program stops the run and ends with 128 + the signal: no package, an
// empty temporary folder, the archiver ended with it.
TEST_F(CommandLineRun, AnEndingSignalStopsTheRunAndLeavesNothingBehind) {
    // An archiver that begins the package, says who it is, and hangs.
    const std::string archiver_pid = work / "7za.pid";
    write_script(program.path() + "/7za",
                 "echo $$ >" + shell_quoted(archiver_pid) + "\nprintf partial >\"$4\"\nexec sleep 600\n");
    // Enough files that the run is still rewriting them when told to end.
    for (int i = 10; i < 50; ++i) write_trip(work / ("w5/00" + std::to_string(i) + ".realtim"), 100000, 20000);
    struct Moment {
        bool archiving;
        int signal;
        const char* name;
    };
    for (const Moment m :
         {Moment{false, SIGTERM, "SIGTERM"}, Moment{false, SIGHUP, "SIGHUP"}, Moment{true, SIGTERM, "SIGTERM"},
          Moment{true, SIGINT, "SIGINT"}, Moment{true, SIGHUP, "SIGHUP"}}) {
        const std::string at = std::string(m.archiving ? "archiving, " : "rewriting, ") + m.name;
        std::filesystem::remove(archiver_pid);
        os::Process p;
        ASSERT_TRUE(p.start({"/bin/sh", {"-c", command("'w5/*.realtim'")}, "", true, false, false}));
        if (m.archiving) {
            ASSERT_TRUE(os::testing::wait_until([&] { return !read_text(archiver_pid).empty(); })) << at;
        } else {
            // The first rewritten file stands in the run's temporary folder.
            ASSERT_TRUE(os::testing::wait_until([&] {
                for (const auto& d : file_names(work / "tmp"))
                    if (!file_names(work / ("tmp/" + d)).empty()) return true;
                return false;
            })) << at;
        }
        ASSERT_EQ(::kill(p.pid(), m.signal), 0);
        const auto code = p.read_lines({}, 120000);
        EXPECT_EQ(code, 128 + m.signal) << at << ": " << read_text(work / "err.txt");
        EXPECT_EQ(file_names(work / "tmp"), std::vector<std::string>{}) << at;
        EXPECT_FALSE(std::filesystem::exists(work / "w5/w5.7z_reg")) << at;
        EXPECT_NE(read_text(work / "err.txt").find(std::string("прервано сигналом ") + m.name), std::string::npos)
            << at << ": " << read_text(work / "err.txt");
        const pid_t archiver = static_cast<pid_t>(std::atoi(read_text(archiver_pid).c_str()));
        EXPECT_EQ(archiver > 0, m.archiving) << at << ": the archiver was started or not, as meant";
        if (archiver > 0) {
            EXPECT_NE(::kill(archiver, 0), 0) << at << ": the archiver still runs";
        }
    }
}

// Told to end twice in quick succession while the real 7za packs: the
// program ends at once with 128 + the signal, says why, and the archiver
// ends with it; neither the temporary folder nor a part of the package
// stays.
TEST_F(CommandLineRun, TwoQuickSignalsEndTheArchiverAndSayWhy) {
    std::string why;
    if (!os::testing::tool_runs("7za", {"i"}, &why)) STATION_SKIP_UNLESS_CI("7za: " << why);
    // Enough data that 7za is still at work when told.
    for (int i = 10; i < 18; ++i) write_trip(work / ("w5/00" + std::to_string(i) + ".realtim"), 100000, 150000, 1, 24);
    const auto before = file_names(work / "w5");
    for (const bool same_moment : {true, false}) {
        SCOPED_TRACE(same_moment ? "both at once" : "a few ms apart");
        os::Process p;
        ASSERT_TRUE(p.start({"/bin/sh", {"-c", command("'w5/*.realtim'")}, "", true, false, false}));
        int archiver = 0;
        ASSERT_TRUE(os::testing::wait_until(
            [&] {
                for (const auto& q : os::testing::processes())
                    if (q.parent == p.pid() && q.command.find("7za") != std::string::npos) archiver = q.pid;
                return archiver > 0 || !p.running();
            },
            120000, 5));
        ASSERT_GT(archiver, 0) << "7za never ran: " << read_text(work / "err.txt");
        ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
        if (!same_moment) ::usleep(3000);
        ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
        const auto code = p.read_lines({}, 120000);
        EXPECT_EQ(code, 143) << read_text(work / "err.txt");
        const std::string err = read_text(work / "err.txt");
        EXPECT_NE(err.find("прервано сигналом SIGTERM"), std::string::npos) << err;
        EXPECT_NE(err.find("архив не создан"), std::string::npos) << err;
        // Ended by now: gone, or dead and waiting to be reaped by whoever
        // took it over.
        bool runs = false;
        for (const auto& q : os::testing::processes())
            if (q.pid == archiver && q.state != 'Z') runs = true;
        EXPECT_FALSE(runs) << "7za still runs after the program ended";
        EXPECT_EQ(file_names(work / "tmp"), std::vector<std::string>{});
        EXPECT_EQ(file_names(work / "w5"), before) << "a package or a part of one stays";
        if (runs) ::kill(archiver, SIGKILL);
    }
}

// Killed outright while its archiver packs, the program alone or its whole
// process group: no package stands under its name at any moment (the
// archiver writes a part beside it), the archiver dies with the program,
// and the next run removes the temporary folder and the part the killed
// one could not, and packs a whole package with the real 7za. The archiver
// killed is a stand-in that begins the part and then waits without a word:
// a real one of the test's size would end by itself within the wait, or die
// of a broken pipe when it next prints, either way as if killed.
TEST_F(CommandLineRun, AKilledRunLeavesNoBrokenPackageAndTheNextRunClearsItsRemains) {
    std::string why;
    if (!os::testing::tool_runs("7za", {"i"}, &why)) STATION_SKIP_UNLESS_CI("7za: " << why);
    const std::string package = work / "w5/w5.7z_reg";
    const std::string archiver_pid = work / "7za.pid";
    auto parts = [&] {
        std::vector<std::string> found;
        for (const auto& n : file_names(work / "w5"))
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0) found.push_back(n);
        return found;
    };
    auto alive = [](int pid) {
        for (const auto& q : os::testing::processes())
            if (q.pid == pid && q.state != 'Z') return true;
        return false;
    };
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "SIGKILL to the process group" : "SIGKILL to the program alone");
        std::filesystem::remove(archiver_pid);
        write_script(program.path() + "/7za",
                     "echo $$ >" + shell_quoted(archiver_pid) + ".new && mv " + shell_quoted(archiver_pid + ".new") +
                         " " + shell_quoted(archiver_pid) + "\nprintf partial >\"$4\"\nexec sleep 600\n");
        const std::string line = command("'w5/*.realtim'");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        int archiver = 0;
        // The archiver has begun writing the package.
        ASSERT_TRUE(os::testing::wait_until(
            [&] {
                archiver = std::atoi(read_text(archiver_pid).c_str());
                return (archiver > 0 && !parts().empty()) || !alive(pid);
            },
            120000, 5))
            << read_text(work / "err.txt");
        ASSERT_GT(archiver, 0) << "the archiver never ran: " << read_text(work / "err.txt");
        ASSERT_EQ(::kill(group ? -pid : pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_FALSE(std::filesystem::exists(package)) << "a package under its name before it was whole";
        EXPECT_TRUE(os::testing::wait_until([&] { return !alive(archiver); }, 20000))
            << "the archiver outlives the program killed";
        if (alive(archiver)) ::kill(archiver, SIGKILL);
        ASSERT_EQ(file_names(work / "tmp").size(), 1u) << "the killed run's folder";
        ASSERT_EQ(parts().size(), 1u) << "the killed run's part of the package";
        const std::string part = work / ("w5/" + parts()[0]);

        std::filesystem::remove(program.path() + "/7za");
        EXPECT_EQ(vargel2("'w5/*.realtim'"), 0) << read_text(work / "err.txt");
        EXPECT_EQ(file_names(work / "tmp"), std::vector<std::string>{});
        EXPECT_EQ(parts(), std::vector<std::string>{});
        EXPECT_NE(read_text(work / "out.txt").find("Удалено оставшееся от прерванной упаковки: " + part),
                  std::string::npos)
            << read_text(work / "out.txt");
        EXPECT_EQ(run("7za t " + shell_quoted(package) + " >/dev/null"), 0) << "the package is broken";
        std::filesystem::remove(package);
    }
}

// What is not a killed run's is never taken for one: a folder of the name
// that a living run holds, a link of the name, and a note that names a file
// other than the run's own part all stay.
TEST_F(CommandLineRun, OnlyTheRemainsOfAKilledRunAreRemoved) {
    const std::string tmp = work / "tmp";
    // A killed run's folder whose note names another file.
    std::filesystem::create_directories(tmp + "/vargel2-run-aaaaaa/files");
    write_text(tmp + "/vargel2-run-aaaaaa/hold", "");
    write_text(work / "w5/keep.me", "not ours");
    write_text(tmp + "/vargel2-run-aaaaaa/package", work / "w5/keep.me");
    // A folder of the name without the hold and the note.
    std::filesystem::create_directories(tmp + "/vargel2-run-bbbbbb");
    // A link of the name to a folder elsewhere.
    std::filesystem::create_directories(work / "elsewhere/inside");
    write_text(work / "elsewhere/hold", "");
    write_text(work / "elsewhere/package", "");
    std::filesystem::create_directory_symlink(work / "elsewhere", tmp + "/vargel2-run-cccccc");
    // A living run's folder: held by a process that stays.
    std::filesystem::create_directories(tmp + "/vargel2-run-dddddd");
    write_text(tmp + "/vargel2-run-dddddd/package", work / "w5/w5.7z_reg.vargel2-run-dddddd.part");
    write_text(work / "w5/w5.7z_reg.vargel2-run-dddddd.part", "being written");
    os::Process holder;
    os::testing::KillAtEnd end_holder(holder);
    // Without a fork of its own: the holder killed at the end is the one
    // that holds, and leaves no sleep behind.
    ASSERT_TRUE(holder.start(
        {"/usr/bin/flock", {"--no-fork", tmp + "/vargel2-run-dddddd/hold", "sleep", "600"}, "", false, true}));
    // Held once a lock of our own on it is refused (ours, when it is
    // taken first, is let go at once for the holder's).
    ASSERT_TRUE(os::testing::wait_until([&] {
        const int fd = ::open((tmp + "/vargel2-run-dddddd/hold").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }));
    write_script(program.path() + "/7za", "printf package >\"$4\"\n");
    EXPECT_EQ(vargel2("w5/0002.realtim"), 0) << read_text(work / "err.txt");
    EXPECT_FALSE(std::filesystem::exists(tmp + "/vargel2-run-aaaaaa")) << "the orphan stays";
    EXPECT_EQ(read_text(work / "w5/keep.me"), "not ours");
    EXPECT_TRUE(std::filesystem::exists(tmp + "/vargel2-run-bbbbbb"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp + "/vargel2-run-cccccc"));
    EXPECT_TRUE(std::filesystem::exists(work / "elsewhere/inside"));
    EXPECT_TRUE(std::filesystem::exists(tmp + "/vargel2-run-dddddd/package")) << "a living run's folder was taken";
    EXPECT_EQ(read_text(work / "w5/w5.7z_reg.vargel2-run-dddddd.part"), "being written");
    EXPECT_EQ(read_text(work / "w5/0002.realtim.7z_reg"), "package");
}

// A damaged help alias file beside the program (200,000 lines, NUL bytes,
// pages out of the help folder) is read at the start as fast as its size
// allows and said once in the error log; the run goes on.
TEST_F(CommandLineRun, ADamagedHelpAliasFileIsSaidOnceAndTheRunGoesOn) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "topic_" + std::to_string(i) + "=page_" + std::to_string(i) + ".htm\r\n";
    text += std::string("bad=page\0tail\r\n", 15) + "shadow=../../../../../../../../etc/shadow\r\n" +
            std::string("\0\0\0\r\n", 5);
    std::filesystem::create_directories(program.path() + "/help");
    write_text(program.path() + "/help/aliases.txt", text);
    write_script(program.path() + "/7za", "printf package >\"$4\"\n");
    EXPECT_EQ(vargel2("w5/0002.realtim"), 0) << read_text(work / "err.txt");
    const std::string err = read_text(work / "err.txt");
    std::size_t said = 0;
    for (std::size_t at = err.find("help topics:"); at != std::string::npos; at = err.find("help topics:", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << err;
    EXPECT_NE(err.find("help topics: файл " + program.path() +
                       "/help/aliases.txt повреждён, пропущено строк с байтом NUL: 2 (первая — строка 200001), "
                       "страниц вне папки справки: 1 (первая — строка 200002)"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_text(work / "w5/0002.realtim.7z_reg"), "package");
}

TEST_F(CommandLineRun, AFailingArchiverEndsWithStatusOneAndNoPackage) {
    write_script(program.path() + "/7za", "echo 'ERROR: broken' >&2\nexit 2\n");
    EXPECT_EQ(vargel2("w5/0003.realtim w5/0003.realdep"), 1);
    // Said in Russian, the archiver's own words after.
    EXPECT_NE(read_text(work / "err.txt")
                  .find("архиватор \"" + program.path() + "/7za\" не создал архив \"" + work.path() +
                        "/w5/w5.7z_reg\" (код 2: неустранимая ошибка); сообщение архиватора: ERROR: broken"),
              std::string::npos)
        << read_text(work / "err.txt");
    EXPECT_FALSE(std::filesystem::exists(work / "w5/w5.7z_reg"));
    EXPECT_TRUE(file_names(work / "tmp").empty());
}

// A whole folder named by its mask meets the folder's other files and one
// the reader cannot take: the run packs the rest and says what it lacks.
TEST_F(CommandLineRun, FilesThatCannotBePackedAreNamedAndTheRestIsPackedWithStatusThree) {
    write_text(work / "w5/0009.realtim", "bytes that are no recorded data");
    write_trip(work / "elsewhere/0001.realtim", 100000, 10);
    ASSERT_EQ(::symlink((work / "elsewhere/0001.realtim").c_str(), (work / "w5/0001.realtim").c_str()), 0);
    ASSERT_EQ(vargel2("'w5/*'"), 3) << read_text(work / "err.txt");
    const std::string out = read_text(work / "out.txt"), err = read_text(work / "err.txt");
    for (const char* name : {"sys.bin", "0009.realtim", "0001.realtim"}) {
        EXPECT_NE(err.find(name), std::string::npos) << err;
    }
    EXPECT_NE(out.find("Ошибка во время обработки файла sys.bin: "), std::string::npos) << out;
    EXPECT_NE(out.find("Ошибка во время обработки файла 0009.realtim: "), std::string::npos) << out;
    EXPECT_NE(out.find("Файл 0001.realtim пропущен: это символическая ссылка"), std::string::npos) << out;
    EXPECT_NE(out.find("Не попали в архив файлов: 3"), std::string::npos) << out;
    // No button to send anyone to without a desktop, and what is said of the
    // log speaks its language.
    EXPECT_EQ(out.find("Нажмите кнопку"), std::string::npos) << out;
    EXPECT_NE(err.find("Vargel2: в архив " + work / "w5/w5.7z_reg" + " не попали файлы (3): "), std::string::npos)
        << err;
    ASSERT_TRUE(extract(work / "w5/w5.7z_reg", work / "x"));
    EXPECT_EQ(file_names(work / "x").size(), 32u);  // four data files of eight parts
    expect_trip_read_back(work / "x/0002.realtim", 50000, 10);
    expect_trip_read_back(work / "x/0003.realtim", 100000, 3600);
}

// A mistyped argument, a folder, a missing file: nothing is made.
TEST_F(CommandLineRun, AnArgumentThatNamesNoFileFailsWithoutAFolderOrAPackage) {
    struct Case {
        std::string argument, package;
    };
    for (const Case& c : {Case{"nonexist/deeper/x.realtim", "nonexist"}, Case{"w5", "w5.7z_reg"},
                          Case{"w5/0099.realtim", "w5/0099.realtim.7z_reg"}}) {
        EXPECT_EQ(vargel2(c.argument), 1) << c.argument;
        const std::string err = read_text(work / "err.txt");
        EXPECT_NE(err.find("не найдено ни одного файла по \"" + work / c.argument + "\""), std::string::npos)
            << c.argument << ": " << err;
        EXPECT_FALSE(std::filesystem::exists(work / c.package)) << c.argument;
    }
}

TEST_F(CommandLineRun, HelpAndBadOptions) {
    EXPECT_EQ(vargel2("--help"), 0);
    EXPECT_NE(read_text(work / "out.txt").find("Exit status"), std::string::npos);
    EXPECT_EQ(vargel2("--bogus"), 2);
    EXPECT_NE(read_text(work / "err.txt").find("--bogus"), std::string::npos);
    // The selection window needs a desktop.
    EXPECT_EQ(vargel2(""), 1);
}

}  // namespace
}  // namespace vargel2
