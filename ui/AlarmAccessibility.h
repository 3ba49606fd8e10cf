#pragma once

// Screen readers and the alarm window. Zelvo starts with the desktop session, before any
// screen reader, and Qt joins the accessibility bus only if a screen reader is already
// on when the program starts: one that starts later would never hear an alarm. So the
// program is on the bus always, unless the user says otherwise through
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON. Called before the application object exists; it also
// installs what InstallAlarmAccessibility() does.
void EnableAccessibility();

// Tells screen readers what the window's parts are: the window an alert, as a message
// box is, so that its coming up is read whole; the self-painted labels texts with their
// words; the announcer a notification, which screen readers speak as it is shown.
void InstallAlarmAccessibility();
