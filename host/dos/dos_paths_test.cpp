#include "host/dos/dos_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace host {
namespace {

constexpr std::int64_t tick = 4'000'000;  // a coarse clock of 250 Hz

// Times of a directory last changed at `modified`, read at `taken`.
fs::DirectoryTimes times_at(std::int64_t modified, std::int64_t taken) {
    fs::DirectoryTimes times;
    times.trusted = true;
    times.device = 1;
    times.identity = 2;
    times.modified = modified;
    times.changed = modified;
    times.taken = taken;
    times.granularity = tick;
    return times;
}

TEST(ListingStands, OnlyOnTimesOlderThanTheListingAndUnchanged) {
    struct Case {
        const char* name;
        fs::DirectoryTimes listed;
        fs::DirectoryTimes now;
        bool stands;
    };
    const fs::DirectoryTimes old = times_at(1000 * tick, 2000 * tick);
    fs::DirectoryTimes touched = old;
    touched.modified += 1;
    fs::DirectoryTimes changed = old;
    changed.changed += 1;
    fs::DirectoryTimes other_directory = old;
    other_directory.identity = 3;
    fs::DirectoryTimes other_device = old;
    other_device.device = 9;
    fs::DirectoryTimes untrusted = old;
    untrusted.trusted = false;
    fs::DirectoryTimes recent_change = old;
    recent_change.changed = old.taken - tick;  // exactly one granule old: not more
    const fs::DirectoryTimes same_tick = times_at(1000 * tick, 1000 * tick + 1);
    const fs::DirectoryTimes one_granule = times_at(1000 * tick, 1001 * tick);
    const fs::DirectoryTimes much_later = times_at(1000 * tick, 1500 * tick);
    // clang-format off
    const Case cases[] = {
        {"unchanged and old",                       old,           old,             true},
        {"modified since",                          old,           touched,         false},
        {"changed since (a rename in)",             old,           changed,         false},
        {"another directory there",                 old,           other_directory, false},
        {"another file system there",               old,           other_device,    false},
        {"untrusted when read",                     untrusted,     old,             false},
        {"untrusted now",                           old,           untrusted,       false},
        {"modified in the tick of the listing",     same_tick,     much_later,      false},
        {"modified one granule before the listing", one_granule,   much_later,      false},
        {"change time too recent",                  recent_change, recent_change,   false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stands, listing_stands(c.listed, c.now));
    }
}

// A directory whose names and times the test sets, and which counts how
// often it is read.
class ScriptedDirectory final : public HostDirectories {
public:
    std::vector<std::string> names;
    fs::DirectoryTimes times;
    int readings = 0;

    int read_directory(const std::string&, fs::EntrySink sink, void* context) override {
        ++readings;
        for (const std::string& name : names) {
            sink(context, fs::Listed{name});
        }
        return 0;
    }
    int stat_path(const char* path, fs::Status& status) override {
        status = fs::Status{};
        status.kind = fs::Kind::Regular;
        status.size = static_cast<std::int64_t>(std::string(path).size());
        return 0;
    }
    fs::DirectoryTimes directory_times(const std::string&) override { return times; }
};

bool finds(DosPaths& paths, const char* dos_name) {
    DosPaths::Resolved resolved;
    DosPaths::Located located;
    return paths.resolve(dos_name, resolved) == 0 && paths.locate(resolved, located) == 0;
}

TEST(Resolve, StripsPaddingUpperCasesAndRefusesWhatDosRefuses) {
    struct Case {
        const char* path;
        int error;
        const char* dos_name;
        const char* host_name;
    };
    // clang-format off
    const Case cases[] = {
        {"SONG1   .RCP",  0,      "SONG1.RCP",  "SONG1.RCP"},
        {"Song1   .rcp",  0,      "SONG1.RCP",  "Song1.rcp"},
        {"ABCDEFGH.MID",  0,      "ABCDEFGH.MID", "ABCDEFGH.MID"},
        {"readme",        0,      "README",     "readme"},
        {"SONG1   ",      0,      "SONG1",      "SONG1"},
        {".",             0,      ".",          "."},
        {"..",            0,      "..",         ".."},
        {"\x82\x61\x83\x5C.rcp", 0, "\x82\x61\x83\x5C.RCP", "\x82\x61\x83\x5C.rcp"},
        {"A B.TXT",       ENOENT, "",           ""},  // an inner blank is no padding
        {" A.TXT",        ENOENT, "",           ""},
        {"SONG1.RCP ",    ENOENT, "",           ""},
        {"   .RCP",       ENOENT, "",           ""},
        {"SONG1.",        ENOENT, "",           ""},
        {"A.B.C",         ENOENT, "",           ""},
        {"NINECHARS.RCP", ENOENT, "",           ""},
        {"SONG.RCPX",     ENOENT, "",           ""},
        {"SO*G.RCP",      ENOENT, "",           ""},
        {"A:",            ENOENT, "",           ""},
        {"",              ENOENT, "",           ""},
        {"\x82.RCP",       ENOENT, "",           ""},  // a lead byte without its second byte
    };
    // clang-format on
    ScriptedDirectory directory;
    DosPaths paths(directory);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DosPaths::Resolved resolved;
        ASSERT_EQ(c.error, paths.resolve(c.path, resolved));
        if (c.error == 0) {
            EXPECT_EQ(".", resolved.directory);
            EXPECT_EQ(c.dos_name, resolved.dos_name);
            EXPECT_EQ(c.host_name, resolved.host_name);
        }
    }
}

// More names than the block a listing starts with holds: every one is still
// found after the block has grown, the first ones as the last.
TEST(Listing, FindsEveryNameOfALargeDirectory) {
    ScriptedDirectory directory;
    for (int i = 0; i < 8000; ++i) {
        directory.names.push_back("s" + std::to_string(100000 + i) + ".mid");
    }
    DosPaths paths(directory);
    for (const int i : {0, 1, 4000, 6552, 7999}) {
        SCOPED_TRACE(i);
        DosPaths::Resolved resolved;
        DosPaths::Located located;
        ASSERT_EQ(0, paths.resolve(("S" + std::to_string(100000 + i) + ".MID").c_str(), resolved));
        ASSERT_EQ(0, paths.locate(resolved, located));
        EXPECT_EQ(directory.names[static_cast<std::size_t>(i)], located.path);
    }
    EXPECT_FALSE(finds(paths, "S108000.MID"));
    EXPECT_EQ(1, directory.readings);
}

TEST(DoubtListings, KeepsAListingOnlyWhereTheTimesProveNoChange) {
    struct Case {
        const char* name;
        fs::DirectoryTimes first;  // when first listed
        fs::DirectoryTimes after;  // after the wait, with a song copied in meanwhile or not
        bool song_copied_in;
        int readings;
    };
    const fs::DirectoryTimes old = times_at(1000 * tick, 2000 * tick);
    fs::DirectoryTimes later = old;
    later.taken += 500 * tick;
    fs::DirectoryTimes moved = later;
    moved.modified = moved.changed = later.taken - tick / 2;
    // Copied in the same tick as the first listing: the directory's times
    // are those it had when it was listed, yet the listing misses the song.
    const fs::DirectoryTimes racy = times_at(2000 * tick, 2000 * tick + tick / 2);
    fs::DirectoryTimes racy_later = racy;
    racy_later.taken += 500 * tick;
    fs::DirectoryTimes network = old;
    network.trusted = false;
    const Case cases[] = {
        {                             "nothing changed",     old,      later, false, 1},
        {            "a song copied in during the wait",     old,      moved,  true, 2},
        {"a song copied in as the directory was listed",    racy, racy_later,  true, 2},
        {          "times that prove nothing (network)", network,    network,  true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDirectory directory;
        directory.names = {"SONG1.RCP"};
        directory.times = c.first;
        DosPaths paths(directory);
        ASSERT_TRUE(finds(paths, "SONG1.RCP"));
        EXPECT_FALSE(finds(paths, "ADDED.MID"));
        if (c.song_copied_in) {
            directory.names.push_back("added.mid");
        }
        directory.times = c.after;
        paths.doubt_listings();
        EXPECT_TRUE(finds(paths, "SONG1.RCP"));
        EXPECT_EQ(c.song_copied_in, finds(paths, "ADDED.MID"));
        EXPECT_EQ(c.readings, directory.readings);
    }
}

}  // namespace
}  // namespace host
