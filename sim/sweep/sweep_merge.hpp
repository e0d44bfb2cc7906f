// The JSON Lines of a sweep's shards read back as one sweep, in bounded
// memory: each shard holds its configurations in index order (sweep writes
// them so), so a k-way merge by configuration number hands on every record
// in the order of the whole sweep while holding one record per shard. A
// million records (about 1 GB of text) merge in the memory of a few.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sweep/sweep.hpp"
#include "sweep/sweep_identity.hpp"

namespace linkinit::sim {

// The longest record a shard may hold; the longest a sweep writes (a loop
// explanation at the boot limit of 1000) is far shorter.
inline constexpr size_t kRecordLimit = size_t{16} << 20;

// Reads the files ("-": standard input, once): first each one's identity,
// which must be the same in all (IdentityDifference; the map too unless
// `compareMap` is false), handed to `begin`; then `consume` gets each
// record, parsed and as its line, in configuration order. Throws InputError
// for a file that cannot be read, a file without an identity or with a
// second one, shards of different sweeps (naming what differs), a
// malformed record (one without the sweep's size among them), a record
// whose number is not above the one before it in its file, a record of
// another sweep than its file's identity (dimension names or size), a
// configuration in more than one record, no records at all, and a
// configuration missing from 0 to the last of the sweep. After a missing one is found nothing more is handed
// on, but the files are read to the end so that the message can say how
// many are missing (a configuration twice anywhere is said first).
void MergeShards(const std::vector<std::string>& files, bool compareMap,
                 const std::function<void(const SweepIdentity&)>& begin,
                 const std::function<void(const ConfigResult&, const std::string& line)>& consume);

}  // namespace linkinit::sim
