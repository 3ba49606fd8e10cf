#pragma once

#include <QColor>

// The alarm window's background: red at first, then alternating with yellow while it
// blinks.
inline const QColor AlarmRed(255, 0, 0);
inline const QColor AlarmYellow(255, 255, 0);
