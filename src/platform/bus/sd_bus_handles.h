#pragma once

#include <systemd/sd-bus.h>

#include <memory>

// Owners of sd-bus's reference-counted objects, each given up when it goes.

struct SdBusClose {
  /// Closes without flushing: what was not sent is not waited for.
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct SdBusSlotUnref {
  /// A pending call's slot given up cancels the call; a match's removes it.
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct SdBusMessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

using SdBus = std::unique_ptr<sd_bus, SdBusClose>;
using SdBusSlot = std::unique_ptr<sd_bus_slot, SdBusSlotUnref>;
using SdBusMessage = std::unique_ptr<sd_bus_message, SdBusMessageUnref>;
