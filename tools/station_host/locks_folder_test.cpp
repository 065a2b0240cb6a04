// The station host program on a shared machine: without XDG_RUNTIME_DIR
// (a service, cron, su) the folder of its locks is /tmp/station-<uid>, and
// another account may have made that first. The host
// records all the same, in a private folder of its user's own, and says so
// once.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/testing.h"
#include "tools/station_host/rig_testing.h"

namespace station_host {
namespace {

using testing::StationRig;

// An environment variable set (or unset, for nullptr) for the programs a
// test starts, put back after.
class EnvFor {
public:
    EnvFor(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvFor() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvFor(const EnvFor&) = delete;
    EnvFor& operator=(const EnvFor&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The number written just before " what" in a line; -1 for none.
long count_before(const std::string& line, const std::string& what) {
    const std::size_t at = line.find(" " + what);
    if (at == std::string::npos) return -1;
    std::size_t begin = at;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(line[begin - 1]))) --begin;
    return begin < at ? std::stol(line.substr(begin, at - begin)) : -1;
}

TEST(StationHostLocksFolder, ALocksFolderAnotherAccountMadeFirstStopsNoRecording) {
    if (::geteuid() != 0) STATION_SKIP_UNLESS_CI("only root can make a folder that another account owns");
    StationRig rig;
    rig.write_script(
        "t   hook_load block_pos spp annulus_p torque pump1 pump2 pump3 gas methane flow_in flow_out\n"
        "0   100       20        12  0.5       6.5    60    61    0     2   1.5     32      31\n"
        "100 100       10        12  0.5       6.5    60    61    0     2   1.5     32      31\n");
    ASSERT_TRUE(rig.start_simulator({"--period", "200", "--seconds", "600"}));
    // Another account's folder stands where the host looks, in a mount
    // namespace of the host's own: the machine's own folder stays as it is.
    if (::access("/usr/bin/unshare", X_OK) != 0) STATION_SKIP_UNLESS_CI("no /usr/bin/unshare");
    const std::string planted = (rig.root() / "planted").string();
    ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
    ASSERT_EQ(::chown(planted.c_str(), 64999, 64999), 0);
    const std::string target = "/tmp/station-" + std::to_string(::geteuid());
    std::vector<std::string> args = {"--mount",
                                     "--propagation",
                                     "private",
                                     "sh",
                                     "-c",
                                     "p=$1; t=$2; shift 2; [ -d \"$t\" ] || mkdir -m 0700 \"$t\"; "
                                     "mount --bind \"$p\" \"$t\" && exec \"$@\"",
                                     "sh",
                                     planted,
                                     target,
                                     StationRig::bin() + "station_host",
                                     "--port",
                                     rig.port(),
                                     "--well",
                                     rig.well().string(),
                                     "--plugins",
                                     rig.plugins().string(),
                                     "--trip",
                                     "7",
                                     "--seconds",
                                     "4",
                                     "--time-step",
                                     "1",
                                     "--depth",
                                     "1000"};
    std::optional<int> code;
    std::vector<std::string> lines;
    std::string output;
    {
        EnvFor runtime("XDG_RUNTIME_DIR", nullptr);
        testing::ChildProgram host("/usr/bin/unshare", args);
        code = host.finish(false);
        lines = host.lines();
        output = host.output();
    }
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << output;
    long said = 0;
    for (const auto& l : lines) said += l.find("using this user's own folder") != std::string::npos;
    EXPECT_EQ(said, 1) << output;
    long recorded = -1;
    for (const auto& l : lines)
        if (l.rfind("summary: ", 0) == 0) recorded = count_before(l, "time,");
    EXPECT_GE(recorded, 2) << output;
    // The planted folder holds nothing of the station's.
    EXPECT_TRUE(std::filesystem::is_empty(planted)) << output;
}

}  // namespace
}  // namespace station_host
