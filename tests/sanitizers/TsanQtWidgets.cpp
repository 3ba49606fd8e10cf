// The receiving side of TsanQtCore.cpp for our widgets, whose vtables lead to
// QWidget::event() rather than QObject::event(). A file of its own, so that only programs
// that use Qt Widgets pull it in (and need libQt6Widgets for __real_).
#include <sanitizer/tsan_interface.h>

extern "C" {

// bool QWidget::event(QEvent*)
bool __real__ZN7QWidget5eventEP6QEvent(void* self, void* event);
bool __wrap__ZN7QWidget5eventEP6QEvent(void* self, void* event)
{
    __tsan_acquire(self);
    return __real__ZN7QWidget5eventEP6QEvent(self, event);
}

} // extern "C"
