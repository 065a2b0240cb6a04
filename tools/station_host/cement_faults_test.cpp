// The cementing job's files when the station fails under it: the host
// killed in the middle of an element and started again, the cement folder's
// disk full for the whole run. The station host with the cementing plug-in,
// the simulated cementing-control station on a pseudo-terminal.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "gti/registr_old/reg_plugin_manager.h"
#include "gti/registr_old/reg_system.h"
#include "gti/registr_old/root_testing.h"
#include "platform/os/testing.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/ini_file.h"
#include "platform/ui/stdctrls.h"
#include "plugins/cement/cement_data.h"
#include "plugins/cement/cement_files.h"
#include "plugins/cement/cement_form.h"
#include "plugins/cement/cement_plugin.h"
#include "plugins/cement/cement_points.h"
#include "plugins/cement/cement_report.h"
#include "plugins/cement/cement_testing.h"
#include "tools/station_host/child_testing.h"
#include "tools/station_host/rig_testing.h"
#include "tools/station_host/station_setup.h"

#ifdef STATION_CEMENT_PLUGIN

namespace station_host {
namespace {

namespace fs = std::filesystem;

const std::string bin = std::string(STATION_BINARY_DIR) + "/bin/";

using Child = station_host::testing::BuiltProgram;

using station_host::testing::has;

void prepare_station(const fs::path& root) {
    const std::string programme = prepare_cement_station((root / "station").string(), "101", {});
    rtl::IniFile(programme).WriteString("Main", "cem_planV", "0,04");
    fs::create_directories(root / "plugins");
    fs::copy_file(STATION_CEMENT_PLUGIN, root / "plugins" / "cement.so");
    std::ofstream(root / "job.txt") << "t pressure density temperature flow\n"
                                       "0 40 1.20 20 10\n"
                                       "1000 40 1.20 20 10\n";
}

std::vector<std::string> host_args(const fs::path& root, int trip, int seconds, const std::string& presses) {
    return {"--port",  "",          "--well",    (root / "well").string(),    "--station", (root / "station").string(),
            "--trip",  std::to_string(trip),     "--seconds", std::to_string(seconds), "--plugins",
            (root / "plugins").string(), "--protocol", "СКЦ", "--press", presses};
}

// Waits, bounded, until `done` holds; false when it never did.
template <class F>
bool wait_for(F done, int seconds = 60) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

int cycles(const std::vector<std::string>& lines) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind("cycle ", 0) == 0;
    return n;
}

// kill -9 in the middle of the cement slurry, then a new host run: the
// points saved lose at most a few seconds, the operator's buttons take the
// stage on, and it runs to its report.
TEST(CementFaults, AHostKilledMidElementLosesSecondsAndTheStageRunsOnAfterARestart) {
    os::testing::TempDir dir;
    const fs::path root = dir.path();
    prepare_station(root);
    Child sim("device_simulator",
              {"--device", "cement", "--pty", "--scenario", (root / "job.txt").string(), "--seconds", "180"}, true);
    ASSERT_EQ(sim.first_line().rfind("line: ", 0), 0u) << sim.first_line();
    const std::string port = sim.first_line().substr(6);
    const fs::path cement = root / "station" / "101" / "cement";
    const std::string programme = (cement / "cement_program_2.ini").string();
    const std::string points_file = (cement / "2.cem").string();

    ChartPoints saved;
    std::size_t saved_volume_points = 0;
    {
        auto args = host_args(root, 1, 120, "2:Начать программу,5:Следующий этап");
        args[1] = port;
        Child host("station_host", args);
        // The slurry runs 12 s or more, then a few seconds more go by.
        int at = 0;
        ASSERT_TRUE(wait_for([&] {
            CementData job;
            TReportOptions report;
            if (!cement::load_programme(programme, job, report) || job.element != 1) return false;
            ChartPoints p;
            if (cement::load_points_file(points_file, p) != cement::PointsRead::ok || p.points.empty()) return false;
            if ((p.points.back().time - job.program[1].start) * 86400 < 12) return false;
            at = cycles(host.lines());
            return true;
        })) << host.output();
        ASSERT_TRUE(wait_for([&] { return cycles(host.lines()) >= at + 3; })) << host.output();
        host.signal(SIGKILL);
        const double killed = rtl::Now();
        host.finish(false);
        ASSERT_EQ(cement::load_points_file(points_file, saved), cement::PointsRead::ok);
        ASSERT_FALSE(saved.points.empty());
        EXPECT_LE((killed - saved.points.back().time) * 86400, CementPlugin::points_save_interval + 2)
            << "seconds of points lost";
        saved_volume_points = saved.points.size();
    }

    auto args = host_args(root, 3, 20, "2:Следующий этап,5:Следующий этап,8:Завершить этап");
    args[1] = port;
    Child host("station_host", args);
    host.finish(false);
    const auto lines = host.lines();
    ASSERT_TRUE(host.code());
    EXPECT_EQ(*host.code(), 0) << host.output();
    EXPECT_TRUE(has(lines, "trip 3 stopped on a plug-in's request")) << host.output();

    CementData job;
    TReportOptions report;
    ASSERT_TRUE(cement::load_programme(programme, job, report));
    EXPECT_EQ(job.element, cement::element_finished);
    ChartPoints after;
    ASSERT_EQ(cement::load_points_file(points_file, after), cement::PointsRead::ok);
    ASSERT_GT(after.points.size(), saved_volume_points);
    // The points saved before the crash are the stage's first ones.
    EXPECT_EQ(after.points[saved_volume_points - 1].time, saved.points.back().time);
    const int v = saved.column_index("cem_V");
    ASSERT_GE(v, 0);
    const double before = saved.points.back().values[std::size_t(v)];
    rtl::IniFile ini(programme);
    // Nothing pumped before the crash is lost: the slurry's points after the
    // restart go on from its volume then (however soon the operator pressed
    // on), and its volume is that of its last point (written with two
    // decimals).
    const double slurry = ini.ReadFloat("Item1", "V_inc", -1);
    EXPECT_GE(slurry, before - 0.005) << host.output();
    // (The displacement's points begin its volume afresh: the programme
    // keeps its start to the second only, so the fall tells where.)
    double last_slurry = before;
    for (std::size_t k = saved_volume_points; k < after.points.size(); ++k) {
        const double now = after.points[k].values[std::size_t(v)];
        if (now < last_slurry) break;
        last_slurry = now;
    }
    EXPECT_NEAR(slurry, last_slurry, 0.0051) << host.output();
    EXPECT_GT(ini.ReadFloat("Item2", "V_inc", -1), 0.0);
    EXPECT_TRUE(fs::exists(cement / "cement_program_2.rpt"));
}

// The spans a label of the monitor lists, a line each ("from–to ...").
int spans_listed(const std::string& caption) {
    int n = 0;
    for (std::size_t at = caption.find("–"); at != std::string::npos; at = caption.find("–", at + 1)) ++n;
    return n;
}

// The cement slurry pumped at 10 l/s, the station killed a few seconds into
// each run and started again, the operator taking the element up again each
// time: what the killed runs did not leave on the disk, and the time the
// station was down, are spans without points. The monitor says that it
// does not record and which button takes the recording up again, and
// lists the spans; the stage's report data gives each span and says the
// element's volume is a lower bound; nothing is made up for them.
TEST(CementFaults, SpansWithoutPointsAcrossKillsAreSaidOnTheMonitorAndInTheReport) {
    root_testing::in_fresh_process([] {
        testing::StationRig rig;
        const std::string programme_ini = prepare_cement_station(rig.station().string(), "101", {});
        rtl::IniFile(programme_ini).WriteString("Main", "cem_planV", "0,04");
        // Shared with this process's loader: the monitor is read here.
        rig.add_plugin(STATION_CEMENT_PLUGIN, "cement.so", true);
        rig.write_script(
            "t pressure density temperature flow\n"
            "0 40 1.20 20 10\n"
            "1000 40 1.20 20 10\n");
        ASSERT_TRUE(rig.start_simulator({"--device", "cement", "--seconds", "240"}));
        const fs::path cement = rig.station() / "101" / "cement";
        const std::string programme = (cement / "cement_program_2.ini").string();
        const std::string points_file = (cement / "2.cem").string();
        auto slurry_points_after = [&](double t) {
            CementData job;
            TReportOptions report;
            if (!cement::load_programme(programme, job, report) || job.element != 1) return false;
            ChartPoints p;
            if (cement::load_points_file(points_file, p) != cement::PointsRead::ok || p.points.empty()) return false;
            return p.points.back().time > std::max(t, job.program[1].start);
        };

        // Two runs of the station killed while the slurry runs: the first
        // begins the programme and the slurry, the second takes it up.
        std::vector<double> killed, restarted;
        const std::vector<std::pair<int, std::string>> runs = {{1, "1:Начать программу,3:Следующий этап"},
                                                               {3, "1:Следующий этап"}};
        for (const auto& [trip, presses] : runs) {
            const double began = rtl::Now();
            if (!killed.empty()) restarted.push_back(began);
            testing::ChildProgram host = rig.host_program(
                {"--trip", std::to_string(trip), "--seconds", "120", "--protocol", "СКЦ", "--press", presses});
            // A point of this run saved: the slurry runs in it.
            ASSERT_TRUE(wait_for([&] { return slurry_points_after(began + 1.0 / 86400); })) << host.output();
            host.signal(SIGKILL);
            killed.push_back(rtl::Now());
            host.finish(false);
        }

        // The third run in this process, its monitor shown as the host's
        // window shows it.
        HostOptions o = rig.host_options();
        o.protocol = "СКЦ";
        o.trip = 4;
        o.duration_s = 12;
        restarted.push_back(rtl::Now());
        Host host(o, rig.progress(), rig.errors());
        const auto start = std::chrono::steady_clock::now();
        CementPlugin* plugin = nullptr;
        TCementForm* form = nullptr;
        int step = 0;
        std::string resume, gaps_before, gaps_after;
        bool resume_after = true;
        host.on_turn = [&] {
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!host.system() || host.system()->get_plugin_manager().get_size() == 0) return;
            if (!plugin) {
                plugin = dynamic_cast<CementPlugin*>(host.system()->get_plugin_manager().get_item(0));
                if (!plugin) return;
                plugin->show(true);
                form = dynamic_cast<TCementForm*>(plugin->get_form());
            }
            if (!form) return;
            const double at[] = {1, 2, 6, 8, 10};
            if (step >= int(std::size(at)) || t < at[step]) return;
            switch (step++) {
                case 0:
                    // Restarted: the element runs on the programme, nothing
                    // records it.
                    resume = form->lblResume->Visible() ? form->lblResume->Caption() : "";
                    form->SaveToPng(cement::testing::png_folder() + "cement_monitor_after_restart.png");
                    gaps_before = form->lblGaps->Visible() ? form->lblGaps->Caption() : "";
                    break;
                case 1: form->btnNextProgram->Click(); break;  // taken up again
                case 2:
                    resume_after = form->lblResume->Visible();
                    gaps_after = form->lblGaps->Visible() ? form->lblGaps->Caption() : "";
                    form->SaveToPng(cement::testing::png_folder() + "cement_monitor_taken_up.png");
                    form->btnNextProgram->Click();  // the displacement
                    break;
                case 3: break;
                case 4: form->btnNextProgram->Click(); break;  // finish: the host stops
            }
        };
        EXPECT_EQ(host.run(-1), 0) << rig.host_output();
        EXPECT_EQ(step, 5) << rig.host_output();

        EXPECT_NE(resume.find("Запись не идёт"), std::string::npos) << resume;
        EXPECT_NE(resume.find("Нажмите «Следующий этап»"), std::string::npos) << resume;
        EXPECT_NE(resume.find("«Закачка цемента»"), std::string::npos) << resume;
        EXPECT_FALSE(resume_after);
        // The span of the first kill before the slurry is taken up again,
        // that of the second too after (a loaded machine's late cycle may
        // add one of its own).
        EXPECT_GE(spans_listed(gaps_before), 1) << gaps_before;
        EXPECT_GT(spans_listed(gaps_after), spans_listed(gaps_before)) << gaps_after;
        EXPECT_NE(gaps_after.find("нижняя граница"), std::string::npos) << gaps_after;

        // The files: a span of the slurry covers each kill and the restart
        // after it.
        CementData job;
        TReportOptions report;
        ASSERT_TRUE(cement::load_programme(programme, job, report));
        EXPECT_EQ(job.element, cement::element_finished);
        ChartPoints points;
        ASSERT_EQ(cement::load_points_file(points_file, points), cement::PointsRead::ok);
        const std::vector<cement::PointsGap> gaps = cement::points_gaps(points, job.program);
        double unknown = 0;
        for (const cement::PointsGap& g : gaps) unknown += g.seconds();
        for (std::size_t k = 0; k < 2; ++k) {
            const auto covering = std::find_if(gaps.begin(), gaps.end(), [&](const cement::PointsGap& g) {
                return g.from <= killed[k] && g.to >= restarted[k];
            });
            ASSERT_NE(covering, gaps.end()) << k << rig.host_output();
            EXPECT_EQ(covering->element, 1) << k;
            if (k == 1) {
                EXPECT_NE(gaps_after.find(rtl::FormatDateTime("hh:mm:ss", covering->from - std::floor(covering->from))),
                          std::string::npos)
                    << gaps_after;
            }
        }
        // The report data says each span and the volume's bound.
        const auto rpt = cement::read_report_data((cement / "cement_program_2.rpt").string());
        std::map<std::string, std::string> r(rpt.begin(), rpt.end());
        EXPECT_EQ(r["no_points"], std::to_string(gaps.size()));
        for (std::size_t k = 0; k < gaps.size(); ++k) {
            const std::string said = r["no_points" + std::to_string(k + 1)];
            EXPECT_EQ(said, cement::gap_text(gaps[k], job.program)) << k;
            EXPECT_NE(said.find("нижняя граница"), std::string::npos) << said;
        }
        // What the slurry's points counted is what was pumped outside the
        // spans (a frame's hold counted at each end of a span, a cycle's
        // step at each press): nothing invented for the spans.
        const CementProgramElement& slurry = job.program[1];
        const double outside = (slurry.end - slurry.start) * 86400 - unknown;
        const double v = rtl::IniFile(programme).ReadFloat("Item1", "V_inc", -1);
        EXPECT_NEAR(v, outside * 10 * 0.001, 10 * 0.001 * (double(gaps.size()) * cement::gap_min_s + 2))
            << rig.host_output();
    });
}

// Report data grown to a hundred thousand damaged span keys (a fault of
// an older writer, a copy gone wrong): writing the stage's report again
// at its end reads none of them, so the host's cycles go on at once, and
// the report data holds only what the stage says.
TEST(CementFaults, DamagedReportDataOfAHundredThousandKeysDoesNotHoldTheCycle) {
    os::testing::TempDir dir;
    const fs::path root = dir.path();
    prepare_station(root);
    const fs::path rpt = root / "station" / "101" / "cement" / "cement_program_2.rpt";
    {
        std::string text = "[Report]\r\nversion=1.0\r\nno_points=100000\r\n";
        for (int k = 1; k <= 100000; ++k) {
            // Keys as the writer made them, with leading zeros, with a sign,
            // and values cut short.
            const std::string n = std::to_string(k);
            const std::string key = k % 3 == 0 ? "no_points" + n : k % 3 == 1 ? "no_points000" + n : "no_points-" + n;
            text += key + "=\xcd\xe5\xf2 \xf2\xee\xf7\xe5\xea \xf1 17:40:55 \xef\xee 17:4" + n + "\r\n";
        }
        std::ofstream(rpt, std::ios::binary) << text;
    }
    Child sim("device_simulator",
              {"--device", "cement", "--pty", "--scenario", (root / "job.txt").string(), "--seconds", "240"}, true);
    ASSERT_EQ(sim.first_line().rfind("line: ", 0), 0u) << sim.first_line();
    auto args = host_args(root, 1, 0, "1:Начать программу,3:Следующий этап,5:Следующий этап,7:Завершить этап");
    args[1] = sim.first_line().substr(6);
    Child host("station_host", args);
    ASSERT_TRUE(wait_for([&] { return has(host.lines(), "stopped on a plug-in's request"); }, 120)) << host.output();
    // The stage's report was written once the trip stopped; the cycles after
    // it come as they came before (a minute is only a hung host's bound: a
    // cycle runs each second).
    auto cycles_after_stop = [&] {
        const auto lines = host.lines();
        const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("stopped on a plug-in's request") != std::string::npos;
        });
        return cycles(std::vector<std::string>(at, lines.end()));
    };
    EXPECT_TRUE(wait_for([&] { return cycles_after_stop() >= 3; }, 60)) << host.output();
    host.signal(SIGTERM);
    host.finish(false);
    ASSERT_TRUE(host.code());
    EXPECT_EQ(*host.code(), 0) << host.output();

    rtl::IniFile ini(rpt.string());
    const std::vector<std::string> keys = ini.ReadSection("Report");
    EXPECT_LT(keys.size(), 100u) << keys.size();
    const int said = ini.ReadInteger("Report", "no_points", -1);
    EXPECT_GE(said, 0);
    EXPECT_LE(said, 3);
    for (const std::string& k : keys) {
        if (k.rfind("no_points", 0) == 0 && k != "no_points") {
            EXPECT_LE(std::stoi(k.substr(9)), said) << k;
        }
    }
    EXPECT_EQ(ini.ReadString("Report", "name", ""), "101");
    EXPECT_FALSE(fs::exists(rpt.string() + ".new"));
}

// The cement folder's disk full from start to end: the job runs, the files
// it could not write are named, and the host's status says so.
TEST(CementFaults, AFullDiskUnderTheCementFolderEndsTheHostWithStatusThree) {
    os::testing::TempDir dir;
    const fs::path root = dir.path();
    prepare_station(root);
    const fs::path cement = root / "station" / "101" / "cement";
    const fs::path kept = root / "kept";
    fs::rename(cement, kept);
    fs::create_directories(cement);
    if (::mount("tmpfs", cement.c_str(), "tmpfs", 0, "size=256k") != 0) {
        STATION_SKIP_UNLESS_CI("no tmpfs can be mounted here (needs CAP_SYS_ADMIN)");
    }
    struct Unmount {
        std::string folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{cement.string()};
    fs::copy(kept, cement, fs::copy_options::recursive);
    {
        std::ofstream out(cement / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {}
    }
    Child sim("device_simulator",
              {"--device", "cement", "--pty", "--scenario", (root / "job.txt").string(), "--seconds", "60"}, true);
    ASSERT_EQ(sim.first_line().rfind("line: ", 0), 0u) << sim.first_line();
    auto args = host_args(root, 1, 14, "2:Начать программу,5:Следующий этап,8:Следующий этап,11:Завершить этап");
    args[1] = sim.first_line().substr(6);
    Child host("station_host", args);
    host.finish(false);
    const auto lines = host.lines();
    ASSERT_TRUE(host.code());
    EXPECT_EQ(*host.code(), 3) << host.output();
    for (const char* f : {"cement_program_2.ini", "cement_program_2.rpt", "2.cem"})
        EXPECT_TRUE(has(lines, "a plug-in's file left unwritten: " + (cement / f).string())) << f << host.output();
}

}  // namespace
}  // namespace station_host

#endif
