// The host's side of the real-time writer: names, accumulation by store
// mode, records and their parameter lists, lag lines, trip texts, the
// module stream. What reaches the files is checked in
// real_time_file_write_test.cpp.

#include "gti/registr_old/real_time_file.h"

#include "gti/registr_old/real_time_file_testing.h"
#include "library/serial/serial_list.h"
#include "platform/os/testing.h"
#include "platform/rtl/string_list.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using rt_testing::RecordingHub;
using rt_testing::ScriptedFrame;

// What a file's signal delivered.
struct Seen {
    // Set to the provider's size, or -1 when the signal passes no provider; the bit-depth test
    // reads the count of parameters a record carries from here.
    int params = 0;
    // The three depths in the order the signal hands them over, so a record's own depth, the bit
    // depth and the lag depth can be checked apart.
    float value_depth = 0, bit_depth = 0, lag_depth = 0;
    char operation = 0;
    // A copy of the signal's vector, taken when the signal fires.
    std::vector<float> values;
};

// Each test gets a fresh temporary directory, a scripted frame, a hub that records what is logged
// and set, and a writer over both, with what each of the three signals delivers gathered in its
// own vector.
class RealTimeFileTest : public ::testing::Test {
protected:
    RealTimeFileTest() {
        // Trip 1 under the temporary directory, so whatever the save thread writes stays there.
        writer.calculate_file_names(dir / "w1_", 1);
        // One lambda serves all three signals; it captures the signal's address to tell them
        // apart.
        for (auto* signal : {&writer.time_signal, &writer.depth_signal, &writer.lag_signal})
            RealTimeFile::connect(*signal, [this, signal](const ParamsProvider* p, float vd, float bd, float ld,
                                                          char op, std::vector<float>* values) {
                // Chooses the vector by comparing the captured signal with each member signal;
                // anything not time or depth counts as lag.
                auto& out = signal == &writer.time_signal ? time : signal == &writer.depth_signal ? depth : lag;
                out.push_back(Seen{p ? p->size() : -1, vd, bd, ld, op, *values});
            });
    }

    os::testing::TempDir dir;
    ScriptedFrame frame;
    RecordingHub hub;
    // Members are built in declaration order, so the frame and hub exist before the writer is
    // given them.
    RealTimeFile writer{frame, &hub};
    std::vector<Seen> time, depth, lag;
};

// The trip number is padded with zeros to four digits, and a longer number is kept whole (12345);
// the used-file name comes from the prefix alone.
TEST_F(RealTimeFileTest, FileNamesFromThePrefixAndTheTripNumber) {
    struct Case {
        int number;
        const char* digits;
    } cases[] = {{7, "0007"}, {12, "0012"}, {12345, "12345"}, {0, "0000"}};
    for (const auto& c : cases) {
        writer.calculate_file_names("D:\\data\\w1_", c.number);
        const std::string base = std::string("D:\\data\\w1_") + c.digits;
        EXPECT_EQ(writer.get_time_file_name(), base + ".realtim");
        EXPECT_EQ(writer.get_depth_file_name(), base + ".realdep");
        EXPECT_EQ(writer.get_lag_file_name(), base + ".reallag");
        EXPECT_EQ(writer.get_fast_file_name(), base + ".fast.realtim");
        EXPECT_EQ(writer.get_used_file_name(), "D:\\data\\w1_.used");
    }
    // Publishes the names from the last case computed, trip 0, as the hub's variables.
    writer.set_filenames_to_values();
    EXPECT_EQ(hub.variables["rtf.time_file_name"], "D:\\data\\w1_0000.realtim");
    EXPECT_EQ(hub.variables["rtf.depth_file_name"], "D:\\data\\w1_0000.realdep");
    EXPECT_EQ(hub.variables["rtf.lag_file_name"], "D:\\data\\w1_0000.reallag");
}

// Store modes 0, 1 and 2 are passed to `add`; three samples of each are accumulated, then one
// record is saved.
TEST_F(RealTimeFileTest, EachStoreModeGivesItsIntervalValue) {
    const auto names = rt_testing::registry_names(5);
    const int avg = frame.add(names[0], 0), last = frame.add(names[1], 1), max = frame.add(names[2], 2),
              neg = frame.add(names[3], 2);
    // An unregistered name, the fifth added, so its index is 4.
    frame.add("не_зарегистрирован", 0);
    const int unknown = 4;
    const double samples[][4] = {{1, 10, 5, -3}, {2, 30, 9, -1}, {3, 20, 7, -2}};
    for (const auto& s : samples) {
        frame.set(avg, s[0]);
        frame.set(last, s[1]);
        frame.set(max, s[2]);
        frame.set(neg, s[3]);
        frame.set(unknown, 77);
        writer.store_values_for_file();
    }
    writer.save_time_values();
    ASSERT_EQ(time.size(), 1u);
    // Traced per column: mean of 1, 2, 3 is 2; the last of 10, 30, 20 is 20; the largest of 5, 9,
    // 7 is 9; mode 2 over -3, -1, -2 is expected as 0; the unregistered column gives 0 though it
    // was set to 77.
    EXPECT_EQ(time[0].values, (std::vector<float>{2, 20, 9, 0, 0}));
    // An interval without samples repeats the values last written.
    writer.save_time_values();
    ASSERT_EQ(time.size(), 2u);
    EXPECT_EQ(time[1].values, time[0].values);
    // Each save queues one record, the repeated one as well.
    EXPECT_EQ(writer.get_queue_size(), 2);
}

// The first store finds the sum 0 below the current 6 and replaces it with the averaged 4; the
// second finds 4 not below the current 3 and keeps it, so the record holds 4 and not 6 or 3.
TEST_F(RealTimeFileTest, MaximumComparesTheSumWithTheCurrentValue) {
    const auto names = rt_testing::registry_names(1);
    const int p = frame.add(names[0], 2);
    // The averaged sample replaces the sum while the sum is below the raw
    // current value.
    frame.average[p] = 4;
    frame.current[p] = 6;
    writer.store_values_for_file();
    frame.average[p] = 3;
    frame.current[p] = 3;
    writer.store_values_for_file();
    writer.save_time_values();
    ASSERT_EQ(time.size(), 1u);
    EXPECT_EQ(time[0].values, std::vector<float>{4});
}

TEST_F(RealTimeFileTest, RecordsCarryTheFrameDepthsAndItsOperationByte) {
    const auto names = rt_testing::registry_names(1);
    frame.add(names[0]);
    frame.by_depth = true;
    frame.z = 1234.5;
    frame.cur = 1200.25;
    frame.lag = 1100.125;
    frame.op = 0x1207;  // truncated to one byte
    writer.store_values_for_file();
    writer.save_time_values();
    // The depth record takes its own depth from this argument, 1234.0, rather than the frame's
    // 1234.5; the second argument becomes a lag line's delay.
    writer.save_depth_values(1234.0f, 0);
    ASSERT_EQ(time.size(), 1u);
    ASSERT_EQ(depth.size(), 1u);
    EXPECT_EQ(time[0].value_depth, 1234.5f);
    EXPECT_EQ(time[0].bit_depth, 1200.25f);
    EXPECT_EQ(time[0].lag_depth, 1100.125f);
    // Only the low byte of 0x1207 survives.
    EXPECT_EQ(time[0].operation, 0x07);
    EXPECT_EQ(depth[0].value_depth, 1234.0f);
    EXPECT_EQ(depth[0].bit_depth, 1200.25f);
    EXPECT_EQ(depth[0].lag_depth, 1100.125f);
}

// Before any accumulation, none of the three saves queues a record or makes a lag line.
TEST_F(RealTimeFileTest, NoSaveBeforeTheFirstSampleQueuesAnything) {
    frame.add(rt_testing::registry_names(1)[0]);
    writer.save_time_values();
    writer.save_fast_file();
    writer.save_depth_values(10.0f, 0);
    EXPECT_EQ(writer.get_queue_size(), 0);
    EXPECT_TRUE(writer.lag_lines().empty());
    // Accumulating without depth recording leaves the depth file out.
    writer.store_values_for_file();
    // With `by_depth` left false, a depth save after accumulating still queues nothing and makes
    // no line.
    writer.save_depth_values(10.0f, 0);
    EXPECT_EQ(writer.get_queue_size(), 0);
    EXPECT_TRUE(writer.lag_lines().empty());
    writer.save_time_values();
    writer.save_fast_file();
    // Time and fast saves queue one record each.
    EXPECT_EQ(writer.get_queue_size(), 2);
}

TEST_F(RealTimeFileTest, AParameterRegisteredLaterOrMissingFromTheStateReadsAsUnknown) {
    const auto names = rt_testing::registry_names(2);
    frame.add(names[0]);
    frame.set(0, 5);
    writer.store_values_for_file();
    // Registered after the last accumulation: beyond the accumulators.
    get_all_params().register_param("Поздний", "позд", "ед", "поздний_параметр_записи", -1, 1, 0, 0, 0, 0, 100, 0);
    frame.add("поздний_параметр_записи");
    frame.set(1, 9);
    writer.save_time_values();
    ASSERT_EQ(time.size(), 1u);
    EXPECT_EQ(time[0].values, (std::vector<float>{5, 0}));

    // Accumulators of three entries from a state file, against a table whose
    // parameters are numbered far beyond them.
    lib::SerialOutputBuffer out;
    {
        // Only the first of the three entries gets a last value, 1.
        std::vector<FileStoredValue> three(3);
        three[0].last = 1;
        std::vector<int> no_lines;
        // Four lists of three accumulator entries, then an empty list standing for no lag lines,
        // as the full stream is read back by `get_serial_list(in, 1)`.
        out | three | three | three | three | no_lines;
    }
    lib::SerialInputBuffer in;
    in.copy_from(out);
    writer.get_serial_list(in, 1);
    ASSERT_EQ(writer.time_values().size(), 3u);
    writer.save_time_values();
    ASSERT_EQ(time.size(), 2u);
    // The first parameter's entry is among the three: its restored last
    // value; the late one's is not.
    EXPECT_EQ(time[1].values, (std::vector<float>{1, 0}));
}

// A parameter nothing has fed holds a 0 nobody measured: the trip's start
// names it (so it is a column of the trip), the records leave it out until
// something feeds it, and from then on carry it, a real 0 as much as any
// value, without the interval's unfed samples thinning its first value.
TEST_F(RealTimeFileTest, AParameterNothingFedIsNamedAtTheStartAndLeftOutOfTheRecords) {
    const auto names = rt_testing::registry_names(3);
    for (const auto& n : names) frame.add(n);
    frame.by_depth = true;
    // Index 1 is unfed until it is cleared before the second interval.
    frame.unfed = {1};
    frame.set(0, 0);  // fed, and a real 0
    frame.set(2, 4);
    // The trip start names the whole table, the unfed parameter among them.
    writer.save_start_values(false);
    writer.store_values_for_file();
    writer.save_time_values();
    writer.save_depth_values(10.0f, 0);
    writer.store_values_for_file();
    frame.unfed.clear();
    frame.set(1, 7);
    writer.store_values_for_file();
    // The second interval had two stores, only the second with parameter 1 fed, so its value is 7
    // rather than a mean over both.
    writer.save_time_values();
    writer.save_depth_values(11.0f, 0);
    ASSERT_EQ(time.size(), 2u);
    EXPECT_EQ(time[0].params, 2);
    EXPECT_EQ(time[0].values, (std::vector<float>{0, 4}));
    EXPECT_EQ(time[1].params, 3);
    EXPECT_EQ(time[1].values, (std::vector<float>{0, 7, 4}));
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_EQ(depth[0].params, 2);
    EXPECT_EQ(depth[1].params, 3);
    ASSERT_EQ(writer.lag_lines().size(), 2u);
    // The line made at depth 10 keeps the two-parameter list it was made with.
    EXPECT_EQ(writer.lag_lines()[0].params->size(), 2);
    // Starting and then stopping the save thread writes the queued blocks to the files.
    writer.start_save_thread();
    writer.stop_save_thread();
    for (const std::string& file : {writer.get_time_file_name(), writer.get_depth_file_name()}) {
        // The trip text, the whole table, the fed two and their record, then
        // the three once the third is fed.
        EXPECT_EQ(rt_testing::block_types(file), (std::vector<int>{3, 2, 2, 1, 2, 1})) << file;
        FileStorage t;
        t.add_file(file, false);
        ASSERT_EQ(t.get_params_count(), 3) << file;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t.get_param(i)->global_name, names[std::size_t(i)]) << file;
    }
    // The lag and fast files name their whole lists though nothing was
    // recorded in them.
    EXPECT_EQ(rt_testing::block_types(writer.get_lag_file_name()), (std::vector<int>{3, 2}));
    EXPECT_EQ(rt_testing::block_types(writer.get_fast_file_name()), (std::vector<int>{3, 2}));
}

// A line made before a parameter of the names was first fed: what comes up
// at its release is measured, and the record carries it.
TEST_F(RealTimeFileTest, ALagLineCarriesANamedParameterFedSinceItWasMade) {
    const auto names = rt_testing::registry_names(3);
    for (const auto& n : names) frame.add(n);
    frame.by_depth = true;
    // When the line at 50 is made only parameter 0 is fed.
    frame.unfed = {1, 2};
    frame.set(0, 1);
    writer.store_values_for_file();
    writer.save_depth_values(50.0f, 0);
    frame.unfed.clear();
    frame.set(1, 30);
    frame.set(2, 40);
    writer.store_values_for_file();
    // A lag depth equal to the line's depth of 50 brings it out at once; `names[1]` names the
    // parameter taken from the lag accumulation.
    writer.save_lag_depth_values(names[1], 50.0f);
    ASSERT_EQ(lag.size(), 1u);
    // The third is not among the names: its value at the line's depth was
    // never measured.
    EXPECT_EQ(lag[0].params, 2);
    // Parameter 0 keeps the 1 stored when the line was made; the named one gives 30, fed since
    // then.
    EXPECT_EQ(lag[0].values, (std::vector<float>{1, 30}));
}

TEST_F(RealTimeFileTest, LagLinesRiseWithTheLiftThenCountTheirDelay) {
    const auto names = rt_testing::registry_names(1);
    frame.add(names[0]);
    frame.by_depth = true;
    frame.set(0, 42);
    writer.store_values_for_file();
    // One line at depth 100 with a delay of 2.
    writer.save_depth_values(100.0f, 2);
    ASSERT_EQ(writer.lag_lines().size(), 1u);
    // Each call takes the lag depth 40 off the lift: 100 - 40 = 60, then 20, then -20; from then
    // the lift stays and the delay counts down by one a call, 2 to 1 on the fourth, and the fifth
    // call writes the line.
    const double lifts[] = {60, 20, -20, -20, -20};
    const int delays[] = {2, 2, 2, 1, 0};
    for (int call = 0; call < 5; ++call) {
        writer.save_lag_depth_values("", 40.0f);
        if (call < 4) {
            ASSERT_EQ(writer.lag_lines().size(), 1u) << "call " << call + 1;
            EXPECT_EQ(writer.lag_lines().front().lift, lifts[call]);
            EXPECT_EQ(writer.lag_lines().front().delay, delays[call]);
            EXPECT_TRUE(lag.empty());
        }
    }
    EXPECT_TRUE(writer.lag_lines().empty());
    ASSERT_EQ(lag.size(), 1u);
    // The released record carries the line's depth both as its own depth and as its lag depth.
    EXPECT_EQ(lag[0].value_depth, 100.0f);
    EXPECT_EQ(lag[0].lag_depth, 100.0f);
    EXPECT_EQ(lag[0].values, std::vector<float>{42});
}

TEST_F(RealTimeFileTest, StandingMudReleasesOnlyLinesAlreadyOut) {
    frame.add(rt_testing::registry_names(1)[0]);
    frame.by_depth = true;
    // The mud is standing: with it, three calls at a lag depth of 100 move neither of the two
    // lines, at 5 and at 0.
    frame.moving = false;
    writer.store_values_for_file();
    writer.save_depth_values(5.0f, 0);
    writer.save_depth_values(0.0f, 0);
    for (int i = 0; i < 3; ++i) writer.save_lag_depth_values("", 100.0f);
    EXPECT_EQ(writer.lag_lines().size(), 2u);
    EXPECT_TRUE(lag.empty());

    // A second writer over the same standing frame, under its own prefix so it leaves the first
    // writer's files alone; its line at depth 0 comes out on a call at lag depth 0.
    RealTimeFile second(frame, &hub);
    second.calculate_file_names(dir / "w2_", 1);
    second.store_values_for_file();
    second.save_depth_values(0.0f, 0);
    second.save_lag_depth_values("", 0.0f);
    EXPECT_TRUE(second.lag_lines().empty());
}

TEST_F(RealTimeFileTest, LinesDueTogetherComeOutOnSuccessiveCalls) {
    frame.add(rt_testing::registry_names(1)[0]);
    frame.by_depth = true;
    writer.store_values_for_file();
    // Two lines, at 10 and 10.5, both shallower than the lag depth of 20 used next.
    writer.save_depth_values(10.0f, 0);
    writer.save_depth_values(10.5f, 0);
    writer.save_lag_depth_values("", 20.0f);
    ASSERT_EQ(lag.size(), 1u);
    EXPECT_EQ(lag[0].value_depth, 10.0f);
    // The second line comes out on the next call, even with a lag depth of 0.
    writer.save_lag_depth_values("", 0.0f);
    ASSERT_EQ(lag.size(), 2u);
    EXPECT_EQ(lag[1].value_depth, 10.5f);
}

TEST_F(RealTimeFileTest, NamedParametersTakeTheLagAccumulationOthersTheStoredValue) {
    const auto names = rt_testing::registry_names(2);
    frame.add(names[0]);
    frame.add(names[1]);
    frame.by_depth = true;
    frame.set(0, 1);
    frame.set(1, 2);
    writer.store_values_for_file();
    writer.save_depth_values(50.0f, 0);
    // The gas arriving at the surface now, while the line comes out.
    frame.set(0, 100);
    frame.set(1, 200);
    writer.store_values_for_file();
    writer.save_lag_depth_values(names[1], 50.0f);
    ASSERT_EQ(lag.size(), 1u);
    // The named one: the mean of what the lag accumulators gathered since
    // the last lag record (2 and 200).
    EXPECT_EQ(lag[0].values, (std::vector<float>{1, 101}));
}

TEST_F(RealTimeFileTest, FlushWritesEveryLineAsOneBatchWithOperationTwo) {
    frame.add(rt_testing::registry_names(1)[0]);
    frame.by_depth = true;
    frame.op = 5;
    writer.store_values_for_file();
    // Three lines with delay 4, made while the frame's operation is 5.
    for (float d : {1.0f, 2.0f, 3.0f}) writer.save_depth_values(d, 4);
    const int before = writer.get_queue_size();
    writer.flash_lag_data();
    EXPECT_TRUE(writer.lag_lines().empty());
    EXPECT_TRUE(lag.empty());  // no signal
    // The three lines go into the queue as a single entry.
    EXPECT_EQ(writer.get_queue_size(), before + 1);
    writer.start_save_thread();
    writer.stop_save_thread();
    FileStorage t;
    t.add_file(writer.get_lag_file_name(), false);
    ASSERT_EQ(t.get_data_size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each flushed record is written with operation 2 instead of the frame's 5, and with the
        // line's depth both as its depth and as its lag depth.
        EXPECT_EQ(t.get_record(i)->operation, 2);
        EXPECT_EQ(t.get_record(i)->depth_z, static_cast<float>(i + 1));
        EXPECT_EQ(t.get_record(i)->lag_depth, static_cast<float>(i + 1));
    }
}

TEST_F(RealTimeFileTest, TheFastFileTakesTheRegistrysFastList) {
    const rtl::StringList& fast = get_all_params().fast_params();
    ASSERT_GT(fast.Count(), 0);
    for (int i = 0; i < fast.Count(); ++i) frame.add(fast[i]);
    // Each fast parameter gets 10 plus its index, checked below against the record read back from
    // the file.
    for (int i = 0; i < fast.Count(); ++i) frame.set(i, 10 + i);
    writer.store_values_for_file();
    writer.save_fast_file();
    writer.start_save_thread();
    writer.stop_save_thread();
    FileStorage t;
    t.add_file(writer.get_fast_file_name(), false);
    ASSERT_EQ(t.get_params_count(), fast.Count());
    ASSERT_EQ(t.get_data_size(), 1);
    for (int i = 0; i < fast.Count(); ++i) {
        EXPECT_EQ(t.get_param(i)->global_name, fast[i]);
        EXPECT_EQ(t.get_record(0)->values[static_cast<std::size_t>(i)], static_cast<float>(10 + i));
    }
}

TEST_F(RealTimeFileTest, AnEmptyFastListGivesTheFiveFixedNames) {
    rtl::StringList& fast = get_all_params().fast_params();
    // The registry's fast list is shared, so it is copied here and put back before the file is
    // written.
    const rtl::StringList saved = fast;
    fast.Clear();
    writer.clear_all_file_values();
    frame.add("тальблок");
    frame.set(0, 12);
    writer.save_begin_race_data(writer.get_fast_file_name(), false);
    writer.store_values_for_file();
    writer.save_fast_file();
    // Put back before the save thread runs; the record already queued still writes with the
    // five-name list.
    fast = saved;
    writer.start_save_thread();
    writer.stop_save_thread();
    // The five are named at the start; the record carries the one the frame
    // holds, the others have nothing to give.
    EXPECT_EQ(rt_testing::block_types(writer.get_fast_file_name()), (std::vector<int>{3, 2, 2, 1}));
    FileStorage t;
    t.add_file(writer.get_fast_file_name(), false);
    ASSERT_EQ(t.get_params_count(), 5);
    const char* fixed[] = {"вес_на_крюке", "давление_на_входе", "момент_ротора", "нагрузка", "тальблок"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.get_param(i)->global_name, fixed[i]);
    ASSERT_EQ(t.get_data_size(), 1);
    // "тальблок" is the fifth fixed name, so 12 lands last and the other four read 0.
    EXPECT_EQ(t.get_record(0)->values, (FileStorageValues{0, 0, 0, 0, 12}));
}

TEST_F(RealTimeFileTest, ARecordKeepsTheParameterListItWasMadeWith) {
    const auto names = rt_testing::registry_names(3);
    frame.add(names[0]);
    frame.add(names[1]);
    writer.store_values_for_file();
    writer.save_time_values();
    // The host edits its table while the record waits in the queue.
    frame.table[0].global_name = names[2];
    frame.table.add(Param());
    frame.table[1].max_value = 555;
    writer.store_values_for_file();
    writer.save_time_values();
    writer.start_save_thread();
    writer.stop_save_thread();
    const auto types = rt_testing::block_types(writer.get_time_file_name());
    // Each record is written after its own parameter header, since the list changed between them.
    EXPECT_EQ(types, (std::vector<int>{2, 1, 2, 1}));
    FileStorage t;
    t.add_file(writer.get_time_file_name(), false);
    std::vector<std::string> warnings;
    t.get_warnings(warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(t.get_data_size(), 2);
}

// 200 parameters valued by their index; a file carries at most 128 of them.
TEST_F(RealTimeFileTest, AFileCarriesAtMost128ParametersWithOneWarning) {
    const auto names = rt_testing::registry_names(200);
    for (int i = 0; i < 200; ++i) {
        frame.add(names[static_cast<std::size_t>(i)]);
        frame.set(i, i);
    }
    for (int k = 0; k < 3; ++k) {
        writer.store_values_for_file();
        writer.save_time_values();
    }
    // Three saves over the limit log the warning only once.
    EXPECT_EQ(hub.count("слишком много параметров"), 1);
    ASSERT_EQ(time.size(), 3u);
    EXPECT_EQ(time[0].params, 128);
    writer.start_save_thread();
    writer.stop_save_thread();
    FileStorage t;
    t.add_file(writer.get_time_file_name(), false);
    ASSERT_EQ(t.get_params_count(), 128);
    ASSERT_EQ(t.get_data_size(), 3);
    // The last kept column is parameter 127, set to 127.
    EXPECT_EQ(t.get_record(2)->values[127], 127.0f);
}

TEST_F(RealTimeFileTest, AHeaderThatWouldNotFitABlockCarriesFewerParameters) {
    const auto names = rt_testing::registry_names(100);
    for (int i = 0; i < 100; ++i) {
        const int n = frame.add(names[static_cast<std::size_t>(i)]);
        // Names of over 150 characters make a header of all 100 too large for a block, so fewer
        // are written.
        frame.table[n].name = std::string(150, 'x') + std::to_string(i);
        frame.table[n].short_name = std::string(150, 'y');
        frame.set(n, i);
    }
    writer.store_values_for_file();
    writer.save_time_values();
    ASSERT_EQ(time.size(), 1u);
    EXPECT_LT(time[0].params, 100);
    EXPECT_GT(time[0].params, 50);
    EXPECT_EQ(hub.count("слишком много параметров"), 1);
    writer.start_save_thread();
    writer.stop_save_thread();
    FileStorage t;
    t.add_file(writer.get_time_file_name(), false);
    EXPECT_EQ(t.get_params_count(), time[0].params);
    ASSERT_EQ(t.get_data_size(), 1);
    // Values equal indices, so the last kept value is the count less one.
    EXPECT_EQ(t.get_record(0)->values.back(), static_cast<float>(time[0].params - 1));
}

TEST_F(RealTimeFileTest, ATextLineTooLongForABlockIsRefusedAndLogged) {
    rtl::StringList list;
    // A value of 40000 characters is too long for one block.
    list.SetValue("примечание", std::string(40000, 'z'));
    writer.save_text_values(writer.get_time_file_name(), &list);
    EXPECT_EQ(writer.get_queue_size(), 0);
    EXPECT_EQ(hub.count("текст не записан"), 1);
}

TEST_F(RealTimeFileTest, TheTripHeaderListsTheWellAndTrip) {
    hub.trip.oil_field = "Самотлор";
    hub.trip.well = "1234";
    hub.trip.race_number = 7;
    hub.trip.well_diameter = 215.9;
    hub.trip.depth_step = 0.2;
    hub.trip.time_step = 5;
    hub.trip.pad = "12";
    frame.z = 2500.5;
    frame.time = 123456789;
    writer.calculate_file_names(dir / "w1_", 7);
    writer.save_begin_race_data(writer.get_time_file_name(), false);
    writer.save_begin_race_data(writer.get_depth_file_name(), true);
    writer.start_save_thread();
    writer.stop_save_thread();
    FileStorage t;
    t.add_file(writer.get_time_file_name(), false);
    // Numbers are written with a decimal comma (215,9 and 0,2), and the file names without their
    // directory.
    EXPECT_EQ(t.text_values().get_full_text(),
              "месторождение=Самотлор\r\nскважина=1234\r\nглубинный_файл=w1_0007.realdep\r\n"
              "временной_файл=w1_0007.realtim\r\nреальн_глубинный_файл=w1_0007.reallag\r\n"
              "номер_рейса=7\r\nдиаметр_скважины=215,9\r\nшаг_записи_по_глубине=0,2\r\n"
              "шаг_записи_по_времени=5\r\nкуст=12\r\nнач_глубина=2500,5\r\nнач_время=123456789\r\n");
    FileStorage d;
    d.add_file(writer.get_depth_file_name(), false);
    // The depth file, begun with the flag true, has no start depth but does get the pad.
    EXPECT_EQ(d.text_values().get_text("нач_глубина"), "");
    EXPECT_EQ(d.text_values().get_text("куст"), "12");
}

TEST_F(RealTimeFileTest, TheTripEndGoesOnlyToFilesThatExistOrAreOnTheirWay) {
    frame.add(rt_testing::registry_names(1)[0]);
    writer.store_values_for_file();
    writer.save_time_values();  // queued, not yet written
    frame.z = 3000;
    writer.save_end_values();
    // The time record and the trip end for the time file; no end is queued for files that neither
    // exist nor wait in the queue.
    EXPECT_EQ(writer.get_queue_size(), 2);
    writer.start_save_thread();
    writer.stop_save_thread();
    FileStorage t;
    t.add_file(writer.get_time_file_name(), false);
    EXPECT_EQ(t.text_values().get_text("конеч_глубина"), "3000");
    EXPECT_FALSE(std::filesystem::exists(writer.get_depth_file_name()));
    EXPECT_FALSE(std::filesystem::exists(writer.get_lag_file_name()));
}

TEST_F(RealTimeFileTest, ASubscriberThatThrowsIsLoggedAndTheRecordStaysQueued) {
    frame.add(rt_testing::registry_names(1)[0]);
    frame.by_depth = true;
    // Added beside the fixture's subscriber, not in its place.
    RealTimeFile::connect(writer.time_signal, [](const ParamsProvider*, float, float, float, char,
                                                 std::vector<float>*) { throw std::runtime_error("сбой"); });
    RealTimeFile::connect(writer.depth_signal,
                          [](const ParamsProvider*, float, float, float, char, std::vector<float>*) { throw 1; });
    writer.store_values_for_file();
    writer.save_time_values();
    writer.save_depth_values(1.0f, 0);
    // Both records stay in the queue in spite of the throws.
    EXPECT_EQ(writer.get_queue_size(), 2);
    // A std::exception is logged with its message; a thrown int is logged by the handler's name
    // alone.
    EXPECT_EQ(hub.count("Ошибка в on_save_time_data : сбой"), 1);
    EXPECT_EQ(hub.count("Ошибка в on_save_depth_data"), 1);
}

TEST_F(RealTimeFileTest, WithoutFileNamesNothingIsQueuedAndThatIsLoggedOnce) {
    RealTimeFile unnamed(frame, &hub);
    frame.add(rt_testing::registry_names(1)[0]);
    for (int i = 0; i < 3; ++i) {
        unnamed.store_values_for_file();
        unnamed.save_time_values();
        unnamed.save_fast_file();
    }
    EXPECT_EQ(unnamed.get_queue_size(), 0);
    // Three rounds of time and fast saves without names queue nothing and log the missing names
    // only once.
    EXPECT_EQ(hub.count("имена файлов не заданы"), 1);
}

TEST_F(RealTimeFileTest, TheFullModuleStreamCarriesAccumulatorsAndLagLines) {
    const auto names = rt_testing::registry_names(2);
    frame.add(names[0]);
    frame.add(names[1]);
    frame.by_depth = true;
    frame.set(0, 3);
    frame.set(1, 4);
    writer.store_values_for_file();
    writer.save_depth_values(20.0f, 1);
    // Lines at 20 and 21 with delays 1 and 2.
    writer.save_depth_values(21.0f, 2);
    writer.store_values_for_file();

    lib::SerialOutputBuffer brief;
    writer.get_serial_list(brief, 0);
    // Mode 0 writes nothing at all.
    EXPECT_EQ(brief.size(), 0);
    lib::SerialOutputBuffer full;
    writer.get_serial_list(full, 1);

    RealTimeFile restored(frame, &hub);
    restored.calculate_file_names(dir / "w3_", 1);
    lib::SerialInputBuffer in;
    in.copy_from(full);
    restored.get_serial_list(in, 1);
    ASSERT_EQ(restored.lag_lines().size(), 2u);
    EXPECT_EQ(restored.lag_lines()[1].depth, 21.0);
    EXPECT_EQ(restored.lag_lines()[1].delay, 2);
    EXPECT_EQ(restored.lag_lines()[1].values, (std::vector<double>{3, 4}));
    EXPECT_EQ(restored.lag_lines()[0].params, restored.lag_lines()[1].params) << "one list shared";
    EXPECT_EQ(restored.lag_lines()[0].params->names(), (std::vector<std::string>{names[0], names[1]}));
    ASSERT_EQ(restored.time_values().size(), writer.time_values().size());
    const int n = get_all_params().get_param_number(std::string_view(names[0]));
    // Two stores of 3 leave a sum of 6 over a count of 2.
    EXPECT_EQ(restored.time_values().find(n)->sum, 6.0L);
    EXPECT_EQ(restored.time_values().find(n)->count, 2);

    // A damaged stream leaves the writer as it was.
    lib::SerialInputBuffer cut;
    lib::SerialOutputBuffer half;
    // The first half of the full stream, so reading it must fail partway.
    half.process_binary(const_cast<char*>(full.bytes().data()), full.size() / 2);
    cut.copy_from(half);
    EXPECT_ANY_THROW(restored.get_serial_list(cut, 1));
    // The failed read leaves both restored lines in place.
    EXPECT_EQ(restored.lag_lines().size(), 2u);
}

// A trip continued from an older state: the saved line the lag file already
// holds is dropped, the one it lacks keeps its saved lift, and the depth
// records made after the save are in transit again with their values, their
// lift the metres from the lag depth given; a repeated depth counts twice.
TEST_F(RealTimeFileTest, ResumedLagLinesAgreeWithTheFiles) {
    frame.add(rt_testing::registry_names(1)[0]);
    frame.by_depth = true;
    writer.store_values_for_file();
    for (float d : {1.0f, 2.0f, 3.0f}) {
        frame.set(0, d * 10);
        writer.store_values_for_file();
        writer.save_depth_values(d, 0);
    }
    writer.save_lag_depth_values("", 100.0f);  // 1 comes out
    lib::SerialOutputBuffer saved;
    writer.get_serial_list(saved, 1);  // lines 2 and 3
    writer.save_lag_depth_values("", 0.0f);  // 2 comes out after the save
    for (float d : {4.0f, 5.0f, 5.0f}) {
        frame.set(0, d * 10);
        writer.store_values_for_file();
        writer.save_depth_values(d, 0);
    }
    writer.start_save_thread();
    writer.stop_save_thread();

    RealTimeFile resumed(frame, &hub);
    resumed.calculate_file_names(dir / "w1_", 1);
    lib::SerialInputBuffer in;
    in.copy_from(saved);
    resumed.get_serial_list(in, 1);
    const RealTimeFile::LagResume r = resumed.resume_lag_lines(2.0);
    EXPECT_EQ(r.dropped, 1);
    EXPECT_EQ(r.restored, 3);
    std::vector<std::tuple<double, double, std::vector<double>>> lines;
    for (const LagFileStoredLine& l : resumed.lag_lines()) lines.emplace_back(l.depth, l.lift, l.values);
    EXPECT_EQ(lines, (std::vector<std::tuple<double, double, std::vector<double>>>{
                         {3, -97, {30}}, {4, 2, {40}}, {5, 3, {50}}, {5, 3, {50}}}));
}

// Saved lines whose depth records a power cut took: the one above the depth
// the trip resumes at is still on its way, the one below it is drilled again
// and made anew.
TEST_F(RealTimeFileTest, ResumedLinesTheDiskLostStayUnlessDrilledAgain) {
    frame.add(rt_testing::registry_names(1)[0]);
    frame.by_depth = true;
    writer.store_values_for_file();
    writer.save_depth_values(7.0f, 0);
    writer.save_depth_values(9.0f, 0);
    lib::SerialOutputBuffer saved;
    // The state is saved but the save thread never runs, so no file holds these lines.
    writer.get_serial_list(saved, 1);

    RealTimeFile resumed(frame, &hub);
    // A fresh prefix, so neither file exists and every saved line counts as lost by the disk.
    resumed.calculate_file_names(dir / "lost_", 1);
    lib::SerialInputBuffer in;
    in.copy_from(saved);
    resumed.get_serial_list(in, 1);
    frame.z = 8;
    // With the frame at 8, the line at 9 lies deeper and will be drilled again, so it is counted
    // and dropped; the line at 7 stays.
    const RealTimeFile::LagResume r = resumed.resume_lag_lines(0.0);
    EXPECT_EQ(r.redrilled, 1);
    ASSERT_EQ(resumed.lag_lines().size(), 1u);
    EXPECT_EQ(resumed.lag_lines().front().depth, 7.0);
    // The line keeps the lift it was saved with; a lag depth of 0 is not applied to it.
    EXPECT_EQ(resumed.lag_lines().front().lift, 7.0);
}

}  // namespace
