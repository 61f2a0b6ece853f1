#pragma once

/// Moves the calling process into a user namespace of its own in which it
/// is root, as `unshare -r` does. False where that is not permitted.
[[nodiscard]] bool EnterUserNamespace();
