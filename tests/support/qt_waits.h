#pragma once

#include <QtTest>

#include "support/child_process.h"

/// kEventBound in the milliseconds that Qt Test's waits take: their own
/// default of 5 s is a margin that a busy machine can outrun.
inline constexpr int kEventBoundMs =
    static_cast<int>(std::chrono::milliseconds(kEventBound).count());

/// QTRY_VERIFY and QTRY_COMPARE with the outer bound of a wait for an event
/// that is to come.
#define TARVOK_TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kEventBoundMs)
#define TARVOK_TRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kEventBoundMs)
