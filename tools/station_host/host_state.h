// What the station host keeps between its start-up and its cycles: shared by
// the files of the host, never by its users (they see host.h).

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "gti/registr_old/comm_protocols.h"
#include "library/snapshot_writer.h"
#include "platform/os/folder_lock.h"
#include "platform/rtl/numbers.h"
#include "tools/station_host/depth_marks.h"
#include "tools/station_host/host.h"
#include "tools/station_host/hub_calc.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/trip_files.h"
#include "tools/station_host/trip_requests.h"

class Config;
class DataStorage;
class RealTimeFile;
namespace calc {
class CalcValues;
}
namespace pore {
class PoreOpt;
}

namespace station_host {

namespace fs = std::filesystem;

namespace host_detail {

// How long a read of the port waits for its first byte while frames come,
// and while the line is silent (under half a second, so that a cycle and a
// stop are never later than that).
constexpr int kFrameWaitMs = 100;
constexpr int kSilentWaitMs = 450;

// Where the trip's files stood when the depths were last saved, beside the
// depths in the well's set-up: the trip, then for the time, fast and depth
// files their sizes and the records queued for them.
inline const char* const mark_section = "запись_при_сохранении";
inline const char* const mark_keys[TripFilesMark::files][2] = {
    {"байт_времени", "в_очереди_времени"},
    {"байт_быстрого", "в_очереди_быстрого"},
    {"байт_глубины", "в_очереди_глубины"},
};

// The lock file that keeps a second host out of a well folder.
inline const char* const well_lock_file = ".station_host.lock";

inline std::string fixed(double v, int digits) {
    return rtl::FormatFloat(digits == 0 ? "0" : "0." + std::string(std::size_t(digits), '0'), v);
}

// A folder as the operator typed it, resolved the way the hub resolves it.
std::string resolved_folder(const std::string& folder);

}  // namespace host_detail

struct Host::State {
    reg::System* sys = nullptr;
    DataStorage* ds = nullptr;
    RealTimeFile* writer = nullptr;
    CommProtocols* protocols = nullptr;
    Config* config = nullptr;
    calc::CalcValues* calc = nullptr;
    pore::PoreOpt* pore = nullptr;
    std::unique_ptr<DepthPulses> pulses;
    Settings settings;
    std::string settings_path;
    std::string well;  // with its trailing '/'
    std::string port;
    int time_step = 10;
    double depth_step = 0.2;
    bool save_fast = true;
    int hook_load = -1;  // table positions, -1 when not in the table
    int block = -1;
    int flow_in = -1;
    int pumps[3] = {-1, -1, -1};

    // Block position, m: the depth sensor counts its travel.
    double block_position = 0;

    // Between cycles.
    long frames_in_cycle = 0;
    long samples_since_time_record = 0;
    std::uint32_t last_time_record = 0;
    std::int64_t last_time_record_ms = 0;  // on the monotonic clock
    bool clock_still = false;              // the wall clock stands still
    std::uint32_t still_second = 0;        // the second it shows meanwhile
    std::int64_t still_since_ms = 0;       // on the monotonic clock, when it showed it
    DepthMarks depth_marks{0.2, 0.2};
    bool in_silence = false;
    long silence_start_cycle = 0;
    // Why the converter could not be reached, each cause said once a silence.
    std::vector<std::string> connect_failures_said;
    bool port_lost = false;
    std::uint32_t last_state_save = 0;
    // The depths in the well folder as they stood before this run: whether
    // they were saved at all, and where the trip's files stood at that save
    // (none when a station that keeps no such mark saved them).
    bool depths_saved = false;
    // Said once the hub's error log is up: the set-up was missing where the
    // well has been recorded.
    std::string set_up_missing;
    fs::file_time_type depths_saved_time{};
    std::optional<std::pair<int, TripFilesMark>> depths_mark;
    os::FolderHolderLock well_lock;
    std::vector<boost::signals2::scoped_connection> connections;

    // The main window the plug-ins' requests come to, the trip being
    // recorded (none between a stop request and the next start), the
    // protocol row the port is read with, and the operator's next press.
    std::unique_ptr<TripRequests> requests;
    bool recording = false;
    int trip = 0;
    int protocol = CommProtocols::console_protocol;
    std::size_t next_press = 0;
    // Between the plug-ins' init() and their finalize().
    bool plugins_initialized = false;

    // The console's configuration block a plug-in handed over, kept until
    // the console has it (a plug-in is asked for the next one only then).
    std::string console_header;
    std::vector<char> console_block;
    // The parameter table on disk and when it was last read: the operator
    // may recalibrate while the trip runs.
    std::string table_path;
    fs::file_time_type table_time{};

    // Writes the state saves off the cycle's thread; last, so that it ends
    // first and writes what waits while the rest still stands.
    std::unique_ptr<lib::SnapshotWriter> saver;
};

}  // namespace station_host
