// Sizes every layer agrees on: no reader, fit or table goes beyond them,
// whatever a file claims.
#pragma once

namespace ge {

// Largest spectrum held; channels are numbered from 1.
inline constexpr int kMaxChannels = 30000;
// Last index of the region table, the peak table and the ana line tables.
inline constexpr int kMaxRecords = 100;
// Capacity of the solver's point arrays: one region holds at most this many channels.
inline constexpr int kMaxFitPoints = 9000;

}  // namespace ge
