// The packing run with the real 7za: what each mode puts into the package,
// the data read back through the data-file table, and the failures (a file
// that cannot be read or copied, a failing or missing archiver) that leave
// no package behind. The temporary folder goes in every case.

#include "programs/vargel2/compress_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "library/storage/testdata/varied_trip_testing.h"
#include "programs/vargel2/testdata/trip_testing.h"

namespace vargel2 {
namespace {

using namespace testing;

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

class PackRun : public ::testing::Test {
protected:
    void SetUp() override {
        data = folder / "5/";
        tmp = folder / "tmp";
        std::filesystem::create_directories(tmp);
        options.program_folder = folder.path();
        options.tolvane_directory = "Tolvane/";
        state.well_name = "5";
        state.data_folder = data;
        state.package_path = folder / "out/pack.7z_reg";
    }

    // Runs the packing on this thread; the lines it posted.
    std::vector<std::string> pack(const std::string& archiver = "") {
        std::vector<std::string> lines;
        TCompressThread t(state, options, [&](const std::string& l) { lines.push_back(l); });
        if (!archiver.empty()) t.archiver = archiver;
        if (idle_limit_ms > 0) t.archiver_idle_limit_ms = idle_limit_ms;
        t.temp_parent = tmp;
        t.Execute();
        error = t.error_text();
        failed = t.failed_files();
        left_out = t.left_out();
        EXPECT_TRUE(file_names(tmp).empty()) << "the temporary folder stays";
        return lines;
    }

    std::vector<std::string> unpacked() {
        const std::string out = folder / "x";
        std::filesystem::remove_all(out);
        EXPECT_TRUE(extract(state.package_path, out));
        return file_names(out);
    }

    ProgramFolder folder;
    std::string data, tmp;
    RunState state;
    ConfigValues options;
    std::string error;
    int failed = 0;
    std::vector<std::string> left_out;
    int idle_limit_ms = 0;  // 0: the run's own
};

// A file whose name is exactly `name`, separators and all, holding a copy of
// `source` (the library's writers would take the name as a path).
void plant(const std::string& folder, const std::string& name, const std::string& source) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(source, std::filesystem::path(folder) / std::filesystem::path(name));
}

const std::vector<std::string> kParts = {".params",    ".text",      ".time",      ".depth_z",
                                         ".depth_cur", ".lag_depth", ".operation", ".values"};

TEST_F(PackRun, AllDataTakesEveryDataFileTheAuxiliaryFilesAndTheWellsLasFiles) {
    write_trip(data + "0003.realtim", 100000, 600);
    write_trip(data + "0003.realdep", 100000, 300);
    write_trip(data + "0004.reallag", 200000, 50, 5);
    for (const char* aux : {"sys.bin", "inpgti.ini", "x.rem", "a.log", "b.nbl", "notes.txt", "0003.rac"}) {
        write_text(data + aux, aux);
    }
    write_text(folder / "Tolvane/A/5/log1.las", "~V");
    write_text(folder / "Tolvane/B/5/LOG2.LAS", "~V");
    write_text(folder / "Tolvane/B/6/other.las", "~V");
    write_text(folder / "Tolvane/B/5/readme.txt", "");
    write_text(state.package_path, "an older package");
    state.range_start = 0;
    state.range_end = -1;
    state.trips = {4};  // all data wins

    // Each method's worst relative error over the trips' smooth series, and
    // the column coding it must have chosen (the export's ".values" file
    // holds, after the record count, a column's two flags and its coding).
    struct Method {
        int method;
        double tolerance;
        int coding;
    };
    for (const Method& m : {Method{0, 0.0, 1}, Method{1, 1e-3, 2}, Method{2, 1e-3, 3}}) {
        const int method = m.method;
        options.compress_method = method;
        const auto lines = pack();
        ASSERT_EQ(error, "") << method;
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(lines.front(), "Идёт поиск файлов...");
        EXPECT_TRUE(has(lines, "#Выполнено 100%"));
        EXPECT_EQ(lines[lines.size() - 2], "Сжимаю файлы...");
        EXPECT_EQ(lines.back(), "Готово!");
        EXPECT_EQ(run("7za l " + shell_quoted(state.package_path) + " | grep -q 0003.realtim.values"), 0);
        const auto names = unpacked();
        for (const char* f : {"0003.realtim", "0003.realdep", "0004.reallag"}) {
            for (const auto& part : kParts) EXPECT_TRUE(has(names, f + part)) << f << part;
        }
        for (const char* f : {"sys.bin", "inpgti.ini", "x.rem", "a.log", "b.nbl", "log1.las", "LOG2.LAS"}) {
            EXPECT_TRUE(has(names, f)) << f;
        }
        for (const char* f : {"notes.txt", "0003.rac", "other.las", "readme.txt"}) EXPECT_FALSE(has(names, f)) << f;
        expect_trip_read_back(folder / "x/0003.realtim", 100000, 600, 1, 4, m.tolerance);
        expect_trip_read_back(folder / "x/0004.reallag", 200000, 50, 5, 4, m.tolerance);
        const std::string values = read_text(folder / "x/0003.realtim.values");
        ASSERT_GE(values.size(), 10u);
        std::int32_t coding = 0;
        std::memcpy(&coding, values.data() + 6, 4);
        EXPECT_EQ(coding, m.coding) << method;
    }
}

TEST_F(PackRun, TimeWindowCutsTheFilesAndLeavesOutThoseWithNothingInIt) {
    write_trip(data + "0003.realtim", 100000, 100);
    write_trip(data + "0004.realtim", 200000, 100);
    write_text(data + "sys.bin", "x");
    write_text(folder / "Tolvane/A/5/log1.las", "~V");
    state.range_start = 100050;
    state.range_end = 100060;
    const auto lines = pack();
    ASSERT_EQ(error, "");
    for (const auto& l : lines) EXPECT_EQ(l.find("0004"), std::string::npos) << l;
    const auto names = unpacked();
    EXPECT_TRUE(has(names, "0003.realtim.values"));
    EXPECT_FALSE(has(names, "0004.realtim.values"));
    EXPECT_TRUE(has(names, "sys.bin"));
    EXPECT_TRUE(has(names, "log1.las"));
    FileStorage r;
    r.load_compr_rt(folder / "x/0003.realtim");
    ASSERT_EQ(r.get_data_size(), 11);
    EXPECT_EQ(r.get_record(0)->time.get_value(), 100050u);
}

TEST_F(PackRun, TripsArePaddedToFourDigitsAndTakeNoLasFiles) {
    write_trip(data + "0007.realtim", 100000, 20);
    write_trip(data + "0007.reallag", 100000, 20);
    write_trip(data + "12345.realtim", 100000, 20);
    write_trip(data + "0070.realtim", 100000, 20);
    // Beside the trip's data: what a one-file run leaves, and a backup.
    write_text(data + "0007.realtim.7z_reg", "an earlier package");
    write_text(data + "0007.realtim.bak", "a backup");
    write_text(data + "inpgti.ini", "[скважина]");
    write_text(folder / "Tolvane/A/5/log1.las", "~V");
    state.trips = {7, 12345};
    state.range_start = 5;  // a window chosen too: the trips win
    state.range_end = 6;
    const auto lines = pack();
    ASSERT_EQ(error, "");
    EXPECT_EQ(lines.front(), "Подготавливаю файлы...");
    const auto names = unpacked();
    EXPECT_TRUE(has(names, "0007.realtim.values"));
    EXPECT_TRUE(has(names, "0007.reallag.values"));
    EXPECT_TRUE(has(names, "12345.realtim.values"));
    EXPECT_FALSE(has(names, "0070.realtim.values"));
    EXPECT_TRUE(has(names, "inpgti.ini"));
    EXPECT_FALSE(has(names, "log1.las"));
    expect_trip_read_back(folder / "x/0007.realtim", 100000, 20);
}

TEST_F(PackRun, MasksTakeOnlyWhatTheyFind) {
    write_trip(data + "0003.realtim", 100000, 20);
    write_trip(data + "0003.realdep", 100000, 20);
    write_trip(data + "0004.reallag", 100000, 20);
    write_text(data + "sys.bin", "x");
    write_text(data + "0004.reallag.7z_reg", "an earlier package");
    state.masks = {data + "0003.realtim", data + "*.REALLAG*", data + "none*.realtim"};
    const auto lines = pack();
    ASSERT_EQ(error, "");
    // The mask that found nothing is what the package lacks.
    EXPECT_EQ(left_out, (std::vector<std::string>{data + "none*.realtim"}));
    EXPECT_TRUE(has(lines, "Не найдено ни одного файла по \"" + data + "none*.realtim\""))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(unpacked(),
              (std::vector<std::string>{
                  "0003.realtim.depth_cur", "0003.realtim.depth_z", "0003.realtim.lag_depth", "0003.realtim.operation",
                  "0003.realtim.params", "0003.realtim.text", "0003.realtim.time", "0003.realtim.values",
                  "0004.reallag.depth_cur", "0004.reallag.depth_z", "0004.reallag.lag_depth", "0004.reallag.operation",
                  "0004.reallag.params", "0004.reallag.text", "0004.reallag.time", "0004.reallag.values"}));
}

// The package is flat: two sources of one name would leave only the last
// in it. A file that two masks find is packed once.
TEST_F(PackRun, TwoFilesOfOneNameFailTheRunAndOneFileFoundTwiceIsPackedOnce) {
    write_trip(folder / "a/0001.realtim", 100000, 20);
    write_trip(folder / "b/0001.realtim", 200000, 20);
    write_trip(folder / "a/0002.realtim", 300000, 20);
    state.masks = {folder / "a/*.realtim", folder / "a/0002.realtim"};
    pack();
    ASSERT_EQ(error, "");
    unpacked();
    EXPECT_EQ(failed, 0);
    expect_trip_read_back(folder / "x/0002.realtim", 300000, 20);

    state.masks = {folder / "a/0001.realtim", folder / "b/0001.realtim"};
    const auto lines = pack();
    EXPECT_EQ(failed, 1);
    EXPECT_NE(error.find("не попали в архив файлов: 1"), std::string::npos) << error;
    EXPECT_TRUE(has(
        lines, "Ошибка во время обработки файла 0001.realtim: в архиве уже есть файл этого имени из " + folder / "a/"))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(std::filesystem::exists(state.package_path));

    // The viewer's folders of two areas may hold LAS files of one name.
    write_text(folder / "Tolvane/A/5/log.las", "~V A");
    write_text(folder / "Tolvane/B/5/log.las", "~V B");
    state.masks.clear();
    state.range_end = -1;
    const auto las_lines = pack();
    EXPECT_EQ(failed, 1);
    bool las_line = false;
    for (const auto& l : las_lines) las_line |= l.find("log.las") != std::string::npos;
    EXPECT_TRUE(las_line) << ::testing::PrintToString(las_lines);
    EXPECT_FALSE(std::filesystem::exists(state.package_path));
}

// A well whose name gives no folder: the current folder would stand in for
// the empty one.
TEST_F(PackRun, ARunWithoutADataFolderSearchesNothingElse) {
    state.data_folder.clear();
    state.range_end = -1;
    const auto lines = pack();
    EXPECT_NE(error.find("не задан каталог данных скважины \"5\""), std::string::npos) << error;
    EXPECT_FALSE(has(lines, "Готово!"));
    EXPECT_FALSE(std::filesystem::exists(state.package_path));
}

TEST_F(PackRun, TheReadersWarningsAreShownAndFilesItCannotReadAreLeftOutOfThePackage) {
    write_trip(data + "0003.realtim", 100000, 20);
    write_text(data + "0003.realtim", read_text(data + "0003.realtim") + std::string("\x01\x7f"));  // torn at the end
    state.masks = {data + "0003.realtim"};
    auto lines = pack();
    ASSERT_EQ(error, "");
    EXPECT_TRUE(left_out.empty());
    EXPECT_TRUE(has(lines,
                    "Файл 0003.realtim: Последний блок файла записан не полностью (запись была прервана), "
                    "он пропущен"));
    EXPECT_TRUE(has(unpacked(), "0003.realtim.values"));
    expect_trip_read_back(folder / "x/0003.realtim", 100000, 20);

    // An older-format file, a file of bytes that are no data, a folder's
    // other files that a mask meets: each is left out and said, the rest
    // is packed.
    write_text(data + "0009.tim", "records of the older format");
    write_text(data + "0010.realtim",
               std::string("\x13\x80\xff", 3) + " damaged beyond reading " + std::string("\0\1", 2));
    write_text(data + "sys.bin", "state");
    write_text(state.package_path, "an older package");
    state.masks = {data + "0003.realtim", data + "0009.tim", data + "*"};
    lines = pack();
    ASSERT_EQ(error, "");
    EXPECT_EQ(left_out, (std::vector<std::string>{"0009.tim", "0010.realtim", "sys.bin"}));
    EXPECT_EQ(failed, 3);
    EXPECT_TRUE(
        has(lines, "Ошибка во время обработки файла 0009.tim: формат файла не поддерживается, файл не прочитан"));
    for (const char* name : {"0010.realtim", "sys.bin"}) {
        bool said = false;
        for (const auto& l : lines)
            said |= l.rfind(std::string("Ошибка во время обработки файла ") + name + ": ", 0) == 0;
        EXPECT_TRUE(said) << name << ::testing::PrintToString(lines);
    }
    EXPECT_EQ(lines.back(), "Готово!");
    const auto names = unpacked();
    EXPECT_TRUE(has(names, "0003.realtim.values"));
    EXPECT_EQ(names.size(), 8u) << ::testing::PrintToString(names);
    expect_trip_read_back(folder / "x/0003.realtim", 100000, 20);

    // Nothing that could be packed: no package at all.
    state.masks = {data + "0009.tim", data + "0010.realtim"};
    lines = pack();
    EXPECT_NE(error.find("нет ни одного файла для архива, не попали в архив файлов: 2"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(state.package_path));
}

// A name is one path component: one holding a separator of either kind
// would be read and written as a path out of the well's and the temporary
// folders, so it is never used as one.
TEST_F(PackRun, ANameHoldingASeparatorIsLeftOutAndNeverTakenAsAPath) {
    // The well's folder as deep as the temporary one: a name leads from
    // either to the same place.
    data = folder / "w/5/";
    state.data_folder = data;
    write_trip(data + "0003.realtim", 100000, 20);
    // What the names lead to, which a reader would take instead and where
    // a writer would put the package's parts.
    write_trip(folder / "planted/X.realtim", 300000, 20);
    write_text(folder / "planted/a.log", "log");
    write_text(folder / "planted/l.las", "~V");
    const std::vector<std::string> planted = {"..\\..\\planted\\X.realtim", "..\\..\\planted\\a.log",
                                              "..\\..\\..\\planted\\l.las"};
    plant(data, planted[0], folder / "planted/X.realtim");
    plant(data, planted[1], folder / "planted/a.log");
    plant(folder / "Tolvane/A/5", planted[2], folder / "planted/l.las");
    state.range_end = -1;
    const auto lines = pack();
    EXPECT_EQ(error, "");
    EXPECT_EQ(left_out, planted);
    for (const auto& name : planted) {
        EXPECT_TRUE(has(lines, "Файл " + name + " пропущен: в его имени есть разделитель каталогов"))
            << name << ::testing::PrintToString(lines);
    }
    // Nothing was written where the names lead.
    EXPECT_EQ(file_names(folder / "planted"), (std::vector<std::string>{"X.realtim", "a.log", "l.las"}));
    EXPECT_EQ(read_text(folder / "planted/a.log"), "log");
    const auto names = unpacked();
    EXPECT_EQ(names.size(), 8u) << ::testing::PrintToString(names);
    expect_trip_read_back(folder / "x/0003.realtim", 100000, 20);
}

// Only the folder's own regular files go off the rig: a link may lead to
// another well's data, or to anything else on the station.
TEST_F(PackRun, SymbolicLinksAreLeftOutAndSaid) {
    write_trip(data + "0003.realtim", 100000, 20);
    write_trip(folder / "other/0001.realtim", 200000, 20);
    write_text(folder / "other/secret.ini", "[other well]");
    write_text(folder / "other/o.las", "~V other");
    write_text(data + "inpgti.ini", "[скважина]");
    std::filesystem::create_directories(folder / "Tolvane/A/5");
    ASSERT_EQ(::symlink((folder / "other/0001.realtim").c_str(), (data + "0001.realtim").c_str()), 0);
    ASSERT_EQ(::symlink("../other/secret.ini", (data + "secret.ini").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (data + "0004.realtim").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "other/o.las").c_str(), (folder / "Tolvane/A/5/o.las").c_str()), 0);
    state.range_end = -1;
    const auto lines = pack();
    ASSERT_EQ(error, "");
    EXPECT_EQ(left_out, (std::vector<std::string>{"0001.realtim", "0004.realtim", "secret.ini", "o.las"}));
    for (const auto& name : left_out) {
        EXPECT_TRUE(
            has(lines,
                "Файл " + name + " пропущен: это символическая ссылка, а в архив берутся только файлы самого каталога"))
            << name << ::testing::PrintToString(lines);
    }
    const auto names = unpacked();
    EXPECT_TRUE(has(names, "0003.realtim.values"));
    EXPECT_TRUE(has(names, "inpgti.ini"));
    for (const char* f : {"0001.realtim.values", "0004.realtim.values", "secret.ini", "o.las"}) {
        EXPECT_FALSE(has(names, f)) << f;
    }

    // A link the command line names is left out as well.
    state.range_end = 0;
    state.masks = {data + "0001.realtim"};
    pack();
    EXPECT_NE(error.find("нет ни одного файла для архива"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(state.package_path));
}

// The command line names nothing that is there: a mistyped name, a folder,
// a missing file.
TEST_F(PackRun, MasksThatFindNoFileFailTheRunWithoutAPackage) {
    write_trip(data + "0003.realtim", 100000, 20);
    std::filesystem::create_directories(data + "sub.realtim");
    state.package_path = folder / "none/deeper/x.realtim.7z_reg";
    state.masks = {folder / "none/deeper/x.realtim", data + "sub.realtim", data.substr(0, data.size() - 1)};
    const auto lines = pack();
    EXPECT_EQ(error, "Ошибка во время сжатия данных: не найдено ни одного файла по \"" + state.masks[0] + "\", \"" +
                         state.masks[1] + "\", \"" + state.masks[2] + "\"!");
    EXPECT_FALSE(has(lines, "Готово!"));
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
}

TEST_F(PackRun, AFailingOrMissingArchiverFailsTheRunWithItsCause) {
    write_trip(data + "0003.realtim", 100000, 20);
    const std::string stand_in = folder / "bin/7za";
    // 7-Zip says what failed under a header of its own.
    write_script(stand_in,
                 "echo 'ERROR: no space left on device' >&2\necho part > \"$4\"\n"
                 "printf '\\nSystem ERROR:\\nerrno=28 : No space left on device\\n\\n'\nexit 2\n");
    write_text(folder / "afile", "a file, not a folder");
    state.range_end = -1;
    struct Case {
        std::string archiver;  // empty: the real 7za
        std::string package;
        std::vector<std::string> causes;  // its standard output and error come in either order
    };
    const std::string package = state.package_path;
    for (const Case& c :
         {Case{stand_in,
               package,
               {"не создал архив \"" + package + "\" (код 2: неустранимая ошибка); сообщение архиватора: ",
                "ERROR: no space left on device", "System ERROR: errno=28 : No space left on device"}},
          Case{folder / "bin/none", package, {"не запущен"}},
          Case{"",
               folder / "afile/pack.7z_reg",
               {"нет каталога \"" + folder / "afile" + "\" для архива, и создать его не удалось"}}}) {
        state.package_path = c.package;
        if (c.package == package) write_text(state.package_path, "an older package");
        const auto lines = pack(c.archiver);
        for (const auto& cause : c.causes) EXPECT_NE(error.find(cause), std::string::npos) << cause << " / " << error;
        EXPECT_EQ(error.rfind("Ошибка во время сжатия данных: ", 0), 0u) << error;
        EXPECT_EQ(error.back(), '!');
        EXPECT_NE(lines.back(), "Готово!");
        EXPECT_FALSE(std::filesystem::exists(state.package_path)) << c.archiver;
    }
}

// An archiver that shows no sign of work for the bound is ended and the run
// fails; one whose package keeps growing may take longer than the bound.
TEST_F(PackRun, AnArchiverWithoutSignOfWorkIsEndedAtTheBound) {
    write_trip(data + "0003.realtim", 100000, 20);
    state.range_end = -1;
    idle_limit_ms = 1500;
    const std::string hung = folder / "bin/hung";
    write_script(hung, "echo $$ >" + shell_quoted(folder / "hung.pid") + "\nprintf x >\"$4\"\nexec sleep 600\n");
    pack(hung);
    EXPECT_NE(error.find("не подавал признаков работы"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(state.package_path));
    const pid_t pid = static_cast<pid_t>(std::atoi(read_text(folder / "hung.pid").c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the archiver still runs";

    const std::string slow = folder / "bin/slow";
    write_script(slow, "for i in $(seq 30); do printf x >>\"$4\"; sleep 0.1; done\n");
    pack(slow);
    EXPECT_EQ(error, "");
    EXPECT_EQ(read_text(state.package_path), std::string(30, 'x'));
}

TEST_F(PackRun, AnArchiverBesideTheProgramIsPreferred) {
    EXPECT_EQ(default_archiver(folder.path()), "7za");
    write_script(folder / "7za", "exit 0\n");
    EXPECT_EQ(default_archiver(folder.path()), folder / "7za");
}

TEST_F(PackRun, TheWorkerThreadEndsWithItsTerminateCall) {
    write_trip(data + "0003.realtim", 100000, 20);
    state.masks = {data + "*.realtim"};
    std::mutex m;
    std::vector<std::string> lines;
    std::atomic<bool> ended{false};
    TCompressThread t(state, options, [&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(l);
    });
    t.temp_parent = tmp;
    t.OnTerminate = [&] { ended = t.Finished(); };
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(ended);
    EXPECT_EQ(t.error_text(), "");
    EXPECT_EQ(lines.back(), "Готово!");
    EXPECT_TRUE(std::filesystem::exists(state.package_path));
}

// The files of the package are what the office reads: a long, varied trip
// packs to the very bytes it packed to before the export was read from the
// file in windows (the digests were taken then), by each coding and with a
// time window cutting the trip.
TEST_F(PackRun, AVariedTripPacksToTheSameBytesAsBefore) {
    std::filesystem::create_directories(data);
    ASSERT_TRUE(storage_testing::write_varied_trip(data + "0001.realtim", 40000));
    struct Case {
        int method;
        std::uint32_t from, to;  // the time window; to 0 for the whole trip
        std::uint64_t digests[8];
    };
    const Case cases[] = {
        {0,
         0,
         0,
         {0x3f88549735c6373full, 0x0064c347750552e1ull, 0x02740083ec67fa78ull, 0x2b51bc1054846c7full,
          0x272762608b3f0029ull, 0x56fbe985c9e45dafull, 0x69b293ac02be448full, 0x7c838bde57ec29feull}},
        {1,
         0,
         0,
         {0x3f88549735c6373full, 0x0064c347750552e1ull, 0x02740083ec67fa78ull, 0x2b51bc1054846c7full,
          0x272762608b3f0029ull, 0x56fbe985c9e45dafull, 0x69b293ac02be448full, 0xedfc904152f217b0ull}},
        {2,
         0,
         0,
         {0x3f88549735c6373full, 0x0064c347750552e1ull, 0x02740083ec67fa78ull, 0x2b51bc1054846c7full,
          0x272762608b3f0029ull, 0x56fbe985c9e45dafull, 0x69b293ac02be448full, 0x625cea6df881ef8aull}},
        {1,
         1700010000u,
         1700025000u,
         {0x3f88549735c6373full, 0x0064c347750552e1ull, 0xf290fba0d76d6f1eull, 0x63644ea96df963e9ull,
          0xc1707c45307c8873ull, 0x01df210ec856e0b5ull, 0x8096aa42a6f67498ull, 0x4d8bb33e8e25776aull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " from " + std::to_string(c.from));
        options.compress_method = c.method;
        state.masks.clear();
        state.range_start = state.range_end = 0;
        if (c.to != 0) {
            state.range_start = static_cast<std::int32_t>(c.from);
            state.range_end = static_cast<std::int32_t>(c.to);
        } else {
            state.masks = {data + "0001.realtim"};
        }
        const auto lines = pack();
        ASSERT_EQ(error, "");
        // The fixture meets the reader's damage: a record of another width, bytes skipped.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("Файл 0001.realtim: ", 0) == 0; }),
                  2);
        unpacked();
        std::string got;
        for (std::size_t k = 0; k < kParts.size(); ++k) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%016llxull",
                          static_cast<unsigned long long>(
                              storage_testing::fnv1a(read_text(folder / ("x/0001.realtim" + kParts[k])))));
            got += std::string(k ? ", " : "") + hex;
        }
        std::string want;
        for (std::size_t k = 0; k < kParts.size(); ++k) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(c.digests[k]));
            want += std::string(k ? ", " : "") + hex;
        }
        EXPECT_EQ(got, want);
    }
}

}  // namespace
}  // namespace vargel2
