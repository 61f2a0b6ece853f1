#pragma once

#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>
#include <array>

#include "watch/target_status.h"

/// The sizes the status icon is drawn at: the panels' usual 16, 22, 24 and
/// 32 pixels, and twice the smaller ones for panels at double scale.
inline constexpr std::array<int, 6> kStatusIconSizes = {16, 22, 24, 32, 44, 64};

/// The label of a target at rest, a moon: drawn as a crescent of its own,
/// not as a character of a font, which may lack it.
inline const QString kRestingLabel = QStringLiteral("\u263E");

/// The few characters the icon carries for `status`, at most three so that
/// they stay large at 16 pixels: empty when nothing is timed (the program's
/// own icon shows), "<1" in the last minute, then the whole minutes up to
/// 999, the whole hours up to "99h" and beyond that the whole days ("22d");
/// kRestingLabel during a rest.
[[nodiscard]] QString StatusIconLabel(const TargetStatus& status);

/// `label` drawn as large as it fits on a square plate of `size` pixels:
/// the palette's window colour on its window-text colour, so that it reads
/// on light and dark panels alike, whichever the palette is. kRestingLabel
/// is drawn as a crescent moon, unlike any number.
[[nodiscard]] QImage PaintStatusIcon(const QString& label, int size, const QPalette& palette);

/// The icon for `label` at every size of kStatusIconSizes.
[[nodiscard]] QIcon StatusIconFor(const QString& label, const QPalette& palette);
