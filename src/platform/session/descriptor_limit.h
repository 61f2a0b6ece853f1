#pragma once

#include <cstdint>

/// The limits on this process's open file descriptors: new descriptors get
/// numbers below `soft`, which the process may raise up to `hard`.
struct DescriptorLimit {
  std::uint64_t soft = 0;
  std::uint64_t hard = 0;
};

/// Raises the soft limit on open file descriptors to the hard limit, but no
/// higher than `most`; a soft limit already at or above that is left alone.
/// Returns the limits in force afterwards (unchanged where raising failed).
DescriptorLimit RaiseDescriptorLimit(std::uint64_t most);
